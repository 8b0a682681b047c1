#include "console.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define KORVANE_ISATTY _isatty
#define KORVANE_FILENO _fileno
#else
#include <unistd.h>
#define KORVANE_ISATTY isatty
#define KORVANE_FILENO fileno
#endif

namespace scan {

Console::Console(Verbosity verbosity)
    : verbosity_(verbosity), interactive_(KORVANE_ISATTY(KORVANE_FILENO(stderr)) != 0) {}

void Console::Error(const std::string& message) const {
    std::fprintf(stderr, "korvane-scan: %s\n", message.c_str());
}

void Console::Note(const std::string& message) const {
    if (!quiet()) {
        std::fprintf(stderr, "korvane-scan: %s\n", message.c_str());
    }
}

void Console::Trace(const std::string& message) const {
    if (verbose()) {
        std::fprintf(stderr, "  %s\n", message.c_str());
    }
}

}  // namespace scan
