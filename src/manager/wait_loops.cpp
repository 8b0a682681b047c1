// The modal message loops in which a host waits for the source.
#include "Korvane.h"
#include "wait_frame.h"

namespace {

// One loop for all three waits; `keepWaiting` holds the loop's tests, made
// before any message is taken. Returns when a test fails, on WM_QUIT, on an
// error of GetMessageA (it could never make progress), when a dispatched
// handler has called EndWait, or when it has deleted the manager (then
// nothing of the manager is read again).
template <typename Tests>
void RunMessageLoop(BOOL& waiting, const KorvaneWaitFrame& frame, Tests keepWaiting) {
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
        if (frame.managerGone || !waiting) {
            return;
        }
    }
}

}  // namespace

BOOL CDSManager::Wait() {
    KorvaneWaitFrame frame(waitFrame);
    RunMessageLoop(waiting, frame, [] { return true; });
    return TRUE;
}

BOOL CDSManager::WaitTillDSReady() {
    KorvaneWaitFrame frame(waitFrame);
    RunMessageLoop(waiting, frame, [this] { return dsEnabled && !dsReady; });
    if (frame.managerGone) {
        return FALSE;
    }
    return dsReady;
}

BOOL CDSManager::WaitTillDSClose() {
    KorvaneWaitFrame frame(waitFrame);
    RunMessageLoop(waiting, frame, [this] { return dsIdentity.Id != 0; });
    // A deleted manager has no source open any more.
    if (frame.managerGone) {
        return FALSE;
    }
    return dsIdentity.Id != 0 ? TRUE : FALSE;
}

void CDSManager::EndWait() { waiting = FALSE; }
