#include "console.h"

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define KORVANE_ISATTY _isatty
#define KORVANE_FILENO _fileno
#else
#include <signal.h>
#include <unistd.h>
#define KORVANE_ISATTY isatty
#define KORVANE_FILENO fileno
#endif

namespace scan {

namespace {

// Writes one line to stderr. SIGPIPE is blocked (interrupt_watch.h), so a
// closed pipe shows as EPIPE on this thread; it is raised again for the
// whole process, where the interrupt watch takes it as a cancel.
void PrintLine(const char* prefix, const std::string& message) {
    if (std::fprintf(stderr, "%s%s\n", prefix, message.c_str()) < 0) {
        StreamBroke();
    }
}

}  // namespace

void StreamBroke() {
#if !defined(_WIN32)
    if (errno == EPIPE) {
        kill(getpid(), SIGPIPE);
    }
#endif
}

Console::Console(Verbosity verbosity)
    : verbosity_(verbosity), interactive_(KORVANE_ISATTY(KORVANE_FILENO(stderr)) != 0) {}

void Console::Error(const std::string& message) const {
    PrintLine("korvane-scan: ", message);
}

void Console::Note(const std::string& message) const {
    if (!quiet()) {
        PrintLine("korvane-scan: ", message);
    }
}

void Console::Trace(const std::string& message) const {
    if (verbose()) {
        PrintLine("  ", message);
    }
}

}  // namespace scan
