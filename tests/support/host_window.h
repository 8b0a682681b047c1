// A top-level window of the test's thread, standing in for the host's main
// window. Header only, so test programs that must not load the scripted
// Data Source Manager can use it too.
#ifndef KORVANE_TESTS_HOST_WINDOW_H
#define KORVANE_TESTS_HOST_WINDOW_H

#include <windows.h>

namespace testhost {

class HostWindow {
public:
    explicit HostWindow(const char* title = "Korvane Tests")
        : hwnd_(CreateWindowExA(0, ClassName(), title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr)) {}
    // The host may have destroyed it already.
    ~HostWindow() {
        if (hwnd_ != nullptr && IsWindow(hwnd_)) {
            DestroyWindow(hwnd_);
        }
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    static const char* ClassName() {
        static const char* name = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "KorvaneTestHost";
            RegisterClassA(&wc);
            return wc.lpszClassName;
        }();
        return name;
    }

    HWND hwnd_;
};

}  // namespace testhost

#endif  // KORVANE_TESTS_HOST_WINDOW_H
