// The modal message loops in which a host waits for the source.
#include "Korvane.h"

namespace {

// One loop for all three waits; `keepWaiting` holds the loop's tests, made
// before any message is taken. Returns when a test fails, on WM_QUIT, on an
// error of GetMessageA (it could never make progress), or when a dispatched
// handler has called EndWait.
template <typename Tests>
void RunMessageLoop(BOOL& waiting, Tests keepWaiting) {
    waiting = TRUE;
    MSG msg{};
    while (keepWaiting()) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // As a modal loop on Windows does: the quit belongs to the
            // host's own loop, which must see it to let the program end.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got == -1) {
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (!waiting) {
            return;
        }
    }
}

}  // namespace

BOOL CDSManager::Wait() {
    RunMessageLoop(waiting, [] { return true; });
    return TRUE;
}

BOOL CDSManager::WaitTillDSReady() {
    RunMessageLoop(waiting, [this] { return dsEnabled && !dsReady; });
    return dsReady;
}

BOOL CDSManager::WaitTillDSClose() {
    RunMessageLoop(waiting, [this] { return dsIdentity.Id != 0; });
    return dsIdentity.Id != 0 ? TRUE : FALSE;
}

void CDSManager::EndWait() { waiting = FALSE; }
