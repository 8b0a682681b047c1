/*
 * Registers a window class, makes one hidden window of it and counts the WM_GETTEXT messages that
 * reach it. The object's address is kept in the window's user data, where the static procedure
 * finds the counter.
 */
#include "host_window.h"

namespace scan {

namespace {

const char kHostWindowClass[] = "KorvaneScanHost";

}  // namespace

LRESULT CALLBACK HostWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while the window is being created and again once the destructor has cleared it; reads
    // at those times are not counted.
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_GETTEXT && self != nullptr) {
        ++self->titleReads_;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HostWindow::HostWindow(const char* title) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &HostWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kHostWindowClass;
    if (RegisterClassA(&windowClass) == 0) {
        return;
    }
    // Without WS_VISIBLE and never shown: sources only need a parent.
    hwnd_ = CreateWindowExA(0, kHostWindowClass, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (hwnd_ != nullptr) {
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

HostWindow::~HostWindow() {
    if (hwnd_ != nullptr) {
        // Cleared first, because DestroyWindow still sends messages to the procedure.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    UnregisterClassA(kHostWindowClass, GetModuleHandleA(nullptr));
}

}  // namespace scan
