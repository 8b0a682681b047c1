// The waits with a time limit: the modal loop of the other waits, with the
// blocking take of a message replaced by one that gives up when the limit
// has passed.
#include "Korvane.h"
#include "message_loop.h"
#include "wait_frame.h"

namespace {

using korvane::LoopEnd;

// Set as each bounded wait returns, after any wait nested in it.
thread_local LoopEnd lastBoundedWaitEnd = LoopEnd::Tests;

KorvaneWaitResult ResultOf(bool awaitedHolds, LoopEnd end) {
    lastBoundedWaitEnd = end;
    if (awaitedHolds) {
        return KORVANE_WAIT_DONE;
    }
    return end == LoopEnd::Limit ? KORVANE_WAIT_TIMED_OUT : KORVANE_WAIT_FAILED;
}

}  // namespace

korvane::LoopEnd korvane::LastBoundedWaitEnd() { return lastBoundedWaitEnd; }

KorvaneWaitResult CDSManager::WaitTillDSReadyFor(DWORD milliseconds) {
    KorvaneWaitFrame frame(waitFrame);
    const LoopEnd end = korvane::RunMessageLoop(waiting, frame, korvane::TimedTake(milliseconds),
                                                [this] { return dsEnabled && !dsReady; });
    // A deleted manager is not read again.
    if (end == LoopEnd::ManagerGone) {
        return ResultOf(false, end);
    }
    return ResultOf(dsReady != FALSE, end);
}

KorvaneWaitResult CDSManager::WaitTillDSCloseFor(DWORD milliseconds) {
    KorvaneWaitFrame frame(waitFrame);
    const LoopEnd end = korvane::RunMessageLoop(waiting, frame, korvane::TimedTake(milliseconds),
                                                [this] { return dsIdentity.Id != 0; });
    if (end == LoopEnd::ManagerGone) {
        return ResultOf(false, end);
    }
    return ResultOf(dsIdentity.Id == 0, end);
}
