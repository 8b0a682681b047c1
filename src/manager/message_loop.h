// The one modal loop behind every wait: the wait's tests before each
// message, then the message taken, translated and dispatched. The waits
// differ only in their tests and in how a message is taken: blocking, or
// for no longer than a time limit.
#ifndef KORVANE_SRC_MANAGER_MESSAGE_LOOP_H
#define KORVANE_SRC_MANAGER_MESSAGE_LOOP_H

#include "Korvane.h"
#include "wait_frame.h"

namespace korvane {

enum class LoopEnd { Tests, Limit, Quit, EndWait, ManagerGone, QueueFailed };

enum class Taken { Message, Quit, Nothing, Limit, Failed };

// How the last bounded wait of this thread ended, for the C interface: its
// statuses tell a failed message queue (a failure) from WM_QUIT and the
// other ends (a cancel), which KorvaneWaitResult does not.
LoopEnd LastBoundedWaitEnd();

// GetMessageA: waits as long as it takes.
struct BlockingTake {
    Taken operator()(MSG& msg) const;
};

// A message already queued, else a wait for one no longer than the time
// left of the limit (INFINITE: no limit). Nothing when the wait ended
// without one, so that the loop's tests and the limit are looked at again.
class TimedTake {
public:
    explicit TimedTake(DWORD milliseconds);
    Taken operator()(MSG& msg) const;

private:
    DWORD start_;
    DWORD milliseconds_;
};

// Returns when a test fails, when `take` gives no message (the limit, a
// failed queue), on WM_QUIT, which it posts again with the same exit code
// for the host's own loop, as Windows' modal loops do, when a dispatched
// handler has called EndWait, or when it has deleted the manager (then
// nothing of the manager is read again).
template <typename Take, typename Tests>
LoopEnd RunMessageLoop(BOOL& waiting, const KorvaneWaitFrame& frame, const Take& take, Tests keepWaiting) {
    waiting = TRUE;
    MSG msg{};
    for (;;) {
        if (!keepWaiting()) {
            return LoopEnd::Tests;
        }
        const Taken taken = take(msg);
        if (taken == Taken::Quit) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return frame.managerGone ? LoopEnd::ManagerGone : LoopEnd::Quit;
        }
        // Taking a message runs the handlers of messages sent from other
        // threads, which may delete the manager too.
        if (frame.managerGone) {
            return LoopEnd::ManagerGone;
        }
        switch (taken) {
            case Taken::Nothing:
                // A message sent from another thread ran its handler in the
                // take: it may have ended the wait (EndWait, a handler that
                // threw) as a dispatched one may.
                if (!waiting) {
                    return LoopEnd::EndWait;
                }
                continue;
            case Taken::Limit:
                return LoopEnd::Limit;
            case Taken::Failed:
                return LoopEnd::QueueFailed;
            default:
                break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (frame.managerGone) {
            return LoopEnd::ManagerGone;
        }
        if (!waiting) {
            return LoopEnd::EndWait;
        }
    }
}

}  // namespace korvane

#endif  // KORVANE_SRC_MANAGER_MESSAGE_LOOP_H
