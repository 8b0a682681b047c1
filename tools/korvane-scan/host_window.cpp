#include "host_window.h"

namespace scan {

namespace {

const char kHostWindowClass[] = "KorvaneScanHost";

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

HostWindow::HostWindow(const char* title) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kHostWindowClass;
    if (RegisterClassA(&windowClass) == 0) {
        return;
    }
    // Without WS_VISIBLE and never shown: sources only need a parent.
    hwnd_ = CreateWindowExA(0, kHostWindowClass, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

HostWindow::~HostWindow() {
    if (hwnd_ != nullptr) {
        DestroyWindow(hwnd_);
    }
    UnregisterClassA(kHostWindowClass, GetModuleHandleA(nullptr));
}

}  // namespace scan
