/*
 * Makes a plain 100 by 100 top-level window for a fuzz target, registering the window class on the
 * first call and leaving each message to default handling.
 */
#include "fuzz_host.h"

namespace fuzzhost {
namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

HWND MakeHostWindow(const char* title) {
    // A static initialiser runs once, so later calls skip registration.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KorvaneFuzzHost";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "KorvaneFuzzHost", title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

}  // namespace fuzzhost
