// What the tool tells its user, on stderr: errors always, progress and a
// closing line unless --quiet, and every TWAIN request with --verbose.
// stdout is kept for results a script reads (the source list).
#ifndef KORVANE_SCAN_CONSOLE_H
#define KORVANE_SCAN_CONSOLE_H

#include <string>

#include "options.h"

namespace scan {

// After a failed write to stdout or stderr: a pipe whose reader has gone
// cancels the run, as SIGPIPE would.
void StreamBroke();

class Console {
public:
    explicit Console(Verbosity verbosity);

    // "korvane-scan: <message>".
    void Error(const std::string& message) const;
    void Note(const std::string& message) const;
    // One request and its result, with --verbose.
    void Trace(const std::string& message) const;

    bool verbose() const { return verbosity_ == Verbosity::kVerbose; }
    bool quiet() const { return verbosity_ == Verbosity::kQuiet; }
    // True when stderr is a terminal that a progress bar can redraw.
    bool interactive() const { return interactive_; }

private:
    Verbosity verbosity_;
    bool interactive_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_CONSOLE_H
