#include "bench_host.h"

#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* PlainClassName() {
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KorvaneBenchPlain";
        RegisterClassA(&wc);
        return "KorvaneBenchPlain";
    }();
    return name;
}

}  // namespace

PlainWindow::PlainWindow(const char* title)
    : hwnd_(CreateWindowExA(0, PlainClassName(), title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr)) {}

PlainWindow::~PlainWindow() {
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);
    }
}

MSG MessageFor(HWND hwnd, UINT message) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    return msg;
}

bool SmokeRun() {
    const char* value = std::getenv("KORVANE_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace bench
