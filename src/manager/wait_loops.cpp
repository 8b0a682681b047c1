// The modal message loops in which a host waits for the source.
#include "Korvane.h"
#include "message_loop.h"
#include "wait_frame.h"

namespace {

using korvane::LoopEnd;

template <typename Tests>
LoopEnd RunBlockingLoop(BOOL& waiting, const KorvaneWaitFrame& frame, Tests keepWaiting) {
    return korvane::RunMessageLoop(waiting, frame, korvane::BlockingTake{}, keepWaiting);
}

}  // namespace

BOOL CDSManager::Wait() {
    KorvaneWaitFrame frame(waitFrame);
    RunBlockingLoop(waiting, frame, [] { return true; });
    return TRUE;
}

BOOL CDSManager::WaitTillDSReady() {
    KorvaneWaitFrame frame(waitFrame);
    // A deleted manager is not read again.
    if (RunBlockingLoop(waiting, frame, [this] { return dsEnabled && !dsReady; }) == LoopEnd::ManagerGone) {
        return FALSE;
    }
    return dsReady;
}

BOOL CDSManager::WaitTillDSClose() {
    KorvaneWaitFrame frame(waitFrame);
    // A deleted manager has no source open any more.
    if (RunBlockingLoop(waiting, frame, [this] { return dsIdentity.Id != 0; }) == LoopEnd::ManagerGone) {
        return FALSE;
    }
    return dsIdentity.Id != 0 ? TRUE : FALSE;
}

void CDSManager::EndWait() { waiting = FALSE; }
