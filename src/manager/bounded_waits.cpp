// The waits with a time limit: the same tests and the same dispatch as the
// modal loops, with the blocking take of a message replaced by one that
// gives up when the limit has passed.
#include "Korvane.h"
#include "wait_frame.h"

namespace {

enum class LoopEnd { Tests, Limit, Other };

class Limit {
public:
    explicit Limit(DWORD milliseconds) : start_(GetTickCount()), milliseconds_(milliseconds) {}

    // The time left, 0 once the limit has passed; INFINITE without a limit.
    // Tick differences stay right across the counter's wrap.
    DWORD Left() const {
        if (milliseconds_ == INFINITE) {
            return INFINITE;
        }
        const DWORD elapsed = GetTickCount() - start_;
        return elapsed >= milliseconds_ ? 0 : milliseconds_ - elapsed;
    }

private:
    DWORD start_;
    DWORD milliseconds_;
};

// Takes the next message of the thread, waiting at most `left`. False when
// none came (the caller looks at the limit again) or the queue failed.
bool TakeMessage(MSG& msg, DWORD left, bool& queueFailed) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        return true;
    }
    // MWMO_INPUTAVAILABLE: input that came before this call wakes it too.
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    queueFailed = woke == WAIT_FAILED;
    return false;
}

template <typename Tests>
LoopEnd RunBoundedLoop(BOOL& waiting, const KorvaneWaitFrame& frame, DWORD milliseconds, Tests keepWaiting) {
    waiting = TRUE;
    const Limit limit(milliseconds);
    MSG msg{};
    for (;;) {
        if (!keepWaiting()) {
            return LoopEnd::Tests;
        }
        const DWORD left = limit.Left();
        if (left == 0) {
            return LoopEnd::Limit;
        }
        bool queueFailed = false;
        if (!TakeMessage(msg, left, queueFailed)) {
            if (queueFailed) {
                return LoopEnd::Other;
            }
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Posted again, as the other loops do, for the host's own loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return LoopEnd::Other;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // A handler that deleted the manager: nothing of it is read again.
        if (frame.managerGone || !waiting) {
            return LoopEnd::Other;
        }
    }
}

KorvaneWaitResult ResultOf(bool awaitedHolds, LoopEnd end) {
    if (awaitedHolds) {
        return KORVANE_WAIT_DONE;
    }
    return end == LoopEnd::Limit ? KORVANE_WAIT_TIMED_OUT : KORVANE_WAIT_FAILED;
}

}  // namespace

KorvaneWaitResult CDSManager::WaitTillDSReadyFor(DWORD milliseconds) {
    KorvaneWaitFrame frame(waitFrame);
    const LoopEnd end = RunBoundedLoop(waiting, frame, milliseconds, [this] { return dsEnabled && !dsReady; });
    if (frame.managerGone) {
        return KORVANE_WAIT_FAILED;
    }
    return ResultOf(dsReady != FALSE, end);
}

KorvaneWaitResult CDSManager::WaitTillDSCloseFor(DWORD milliseconds) {
    KorvaneWaitFrame frame(waitFrame);
    const LoopEnd end = RunBoundedLoop(waiting, frame, milliseconds, [this] { return dsIdentity.Id != 0; });
    if (frame.managerGone) {
        return KORVANE_WAIT_FAILED;
    }
    return ResultOf(dsIdentity.Id == 0, end);
}
