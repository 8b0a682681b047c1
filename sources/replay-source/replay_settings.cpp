/*
 * Takes the session and report paths from the environment anew at each request, and appends report
 * lines to the named file or, when it cannot be opened, to standard error.
 */
#include "replay_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace replay {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool Writable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode);
    }
    // A path that does not exist yet passes, because opening for append creates it; another stat
    // failure sends the line to standard error.
    return errno == ENOENT;
}

}  // namespace

Settings CurrentSettings() { return Settings{Environment("KORVANE_REPLAY_FILE"), Environment("KORVANE_REPLAY_REPORT")}; }

void Report(const Settings& settings, const std::string& line) {
    std::FILE* file = !settings.reportPath.empty() && Writable(settings.reportPath)
                          ? std::fopen(settings.reportPath.c_str(), "ab")
                          : nullptr;
    if (file == nullptr) {
        std::fprintf(stderr, "korvane replay: %s\n", line.c_str());
        return;
    }
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

}  // namespace replay
