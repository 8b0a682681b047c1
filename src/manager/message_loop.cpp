#include "message_loop.h"

namespace korvane {

// GetMessageA's -1 (which a null window filter and a valid record do not
// produce) could never make progress: the loop ends.
Taken BlockingTake::operator()(MSG& msg) const {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == -1) {
        return Taken::Failed;
    }
    return got == 0 ? Taken::Quit : Taken::Message;
}

TimedTake::TimedTake(DWORD milliseconds) : start_(GetTickCount()), milliseconds_(milliseconds) {}

Taken TimedTake::operator()(MSG& msg) const {
    DWORD left = INFINITE;
    if (milliseconds_ != INFINITE) {
        // Tick differences stay right across the counter's wrap.
        const DWORD elapsed = GetTickCount() - start_;
        if (elapsed >= milliseconds_) {
            return Taken::Limit;
        }
        left = milliseconds_ - elapsed;
    }
    // MWMO_INPUTAVAILABLE: input already queued ends the wait at once. The
    // wait comes first, so that a message sent from another thread, which
    // PeekMessageA handles and does not return, ends the take: its handler
    // may have ended the wait or deleted the manager.
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_FAILED) {
        return Taken::Failed;
    }
    if (woke == WAIT_TIMEOUT || !PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        return Taken::Nothing;
    }
    return msg.message == WM_QUIT ? Taken::Quit : Taken::Message;
}

}  // namespace korvane
