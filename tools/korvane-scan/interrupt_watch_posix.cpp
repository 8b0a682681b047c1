// POSIX: the signals are blocked in every thread and taken by one thread of
// our own with sigwait, where posting a message is safe (a signal handler
// could not take the message queue's lock).
#include <pthread.h>
#include <signal.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "interrupt_watch.h"

namespace scan {

struct InterruptWatch::State {
    sigset_t watched;
    DWORD mainThread = 0;
    std::atomic<bool> requested{false};
    std::atomic<bool> stopping{false};
    std::thread watcher;
};

InterruptWatch::InterruptWatch() : state_(new State) {
    State& state = *state_;
    sigemptyset(&state.watched);
    sigaddset(&state.watched, SIGINT);
    sigaddset(&state.watched, SIGTERM);
    sigaddset(&state.watched, SIGHUP);
    // A closed pipe on stdout or stderr (`--verbose 2>&1 | head`) ends the
    // scan as cleanly as Ctrl+C does.
    sigaddset(&state.watched, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &state.watched, nullptr);
    state.mainThread = GetCurrentThreadId();
    state.watcher = std::thread([&state] {
        for (;;) {
            int signal = 0;
            if (sigwait(&state.watched, &signal) != 0 || state.stopping) {
                return;
            }
            if (!state.requested.exchange(true)) {
                PostThreadMessageA(state.mainThread, WM_QUIT, 0, 0);
            }
        }
    });
}

InterruptWatch::~InterruptWatch() {
    state_->stopping = true;
    pthread_kill(state_->watcher.native_handle(), SIGTERM);
    state_->watcher.join();
    // The signals stay blocked: one that arrives now, with the outcome
    // decided and perhaps the image saved, must not turn the exit status
    // into a death by signal. What is pending here is dropped.
    const timespec now{0, 0};
    while (sigtimedwait(&state_->watched, nullptr, &now) > 0) {
    }
}

bool InterruptWatch::requested() const { return state_->requested; }

}  // namespace scan
