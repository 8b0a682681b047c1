// A hidden window for hosts that have none: TWAIN wants a window of the
// host's to own the library's own.
#include <windows.h>

#include <atomic>

#include "KorvaneC.h"

namespace {

constexpr char kClassName[] = "KorvaneHostWindow";

// Registered by the first window and never unregistered, as the library's
// event window class is; a failed registration is tried again next time.
bool RegisterHostClass() {
    static std::atomic<bool> registered{false};
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        registered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    return registered;
}

}  // namespace

extern "C" {

korvane_status KORVANE_CALL korvane_host_window_create(const char* title, void** window) {
    if (window == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    *window = nullptr;
    if (!RegisterHostClass()) {
        return KORVANE_FAILURE;
    }
    HWND hwnd = CreateWindowExA(0, kClassName, title != nullptr ? title : "", WS_OVERLAPPEDWINDOW,
                                0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (hwnd == nullptr) {
        return KORVANE_FAILURE;
    }
    *window = hwnd;
    return KORVANE_SUCCESS;
}

korvane_status KORVANE_CALL korvane_host_window_destroy(void* window) {
    if (window == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    return DestroyWindow(static_cast<HWND>(window)) ? KORVANE_SUCCESS : KORVANE_BAD_ARGUMENT;
}

}  // extern "C"
