#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session_replay.h"

namespace scan {

bool NewReportFile(std::string& path, std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/korvane-replay-report-XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot make the replay's report file " + pattern + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    path = pattern;
    return true;
}

bool FullPath(const std::string& path, std::string& full) {
    char absolute[PATH_MAX];
    if (realpath(path.c_str(), absolute) == nullptr) {
        return false;
    }
    full = absolute;
    return true;
}

void SetReplaySetting(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace scan
