/*
 * Builds messages with zeroed parameters for direct dispatch, and reads the smoke switch, which an
 * empty value leaves off.
 */
#include "bench_host.h"

#include <cstdlib>
#include <cstring>

namespace bench {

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
