// A top-level window of the test's thread, standing in for the host's main
// window (or, given a procedure, any window a test needs). Header only, so
// test programs that must not load the scripted Data Source Manager, the
// fuzz targets and the benchmarks use it too.
#ifndef KORVANE_TESTS_HOST_WINDOW_H
#define KORVANE_TESTS_HOST_WINDOW_H

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace testhost {

class HostWindow {
public:
    // DefWindowProcA alone: the cheapest dispatch there is.
    explicit HostWindow(const char* title = "Korvane Tests", WNDPROC procedure = DefWindowProcA)
        : hwnd_(CreateWindowExA(0, ClassFor(procedure), title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr)) {}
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
    // One class per procedure, registered once (tests count RegisterClassA).
    static const char* ClassFor(WNDPROC procedure) {
        static std::mutex lock;
        // A deque: the names handed out stay where they are.
        static std::deque<std::pair<WNDPROC, std::string>> classes;
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& known : classes) {
            if (known.first == procedure) {
                return known.second.c_str();
            }
        }
        classes.emplace_back(procedure, "KorvaneTestHost" + std::to_string(classes.size()));
        WNDCLASSA wc{};
        wc.lpfnWndProc = procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = classes.back().second.c_str();
        RegisterClassA(&wc);
        return wc.lpszClassName;
    }

    HWND hwnd_;
};

}  // namespace testhost

#endif  // KORVANE_TESTS_HOST_WINDOW_H
