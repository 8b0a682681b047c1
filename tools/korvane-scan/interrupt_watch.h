// Ctrl+C (and, on POSIX, SIGTERM, SIGHUP and SIGPIPE) as a request to cancel, so a
// scan that is stopped still ends its transfer with the source and removes
// its unfinished file, instead of the process dying in the middle.
//
// A request sets a flag that the transfer loop checks between strips, and
// posts WM_QUIT to the main thread, which ends a wait loop that is blocked
// in GetMessageA. Once the watch is gone the signals stay blocked until the
// process exits, so its exit status is the tool's whatever arrives late.
#ifndef KORVANE_SCAN_INTERRUPT_WATCH_H
#define KORVANE_SCAN_INTERRUPT_WATCH_H

#include <memory>

namespace scan {

class InterruptWatch {
public:
    // Construct on the main thread before any other thread starts, so that
    // every thread inherits the blocked signals.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool requested() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_INTERRUPT_WATCH_H
