/*
 * Implements the replay's platform calls with POSIX files and environment variables, and looks for
 * the replay source in the folders listed below.
 */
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
    // mkstemp creates the file and writes its final name over the X's in `pattern`, so the path is
    // taken from there afterwards.
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot make the replay's report file " + pattern + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    path = pattern;
    return true;
}

// realpath resolves existing files only, so this fails for a path that is gone.
bool FullPath(const std::string& path, std::string& full) {
    char absolute[PATH_MAX];
    if (realpath(path.c_str(), absolute) == nullptr) {
        return false;
    }
    full = absolute;
    return true;
}

bool ReplaySourceInstalled(std::string& error) {
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    const std::string exe = size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
    // For /opt/scan/tool the list starts with /opt/scan/twain_32; the variable's folders follow,
    // separated by colons.
    std::string folders = exe.substr(0, exe.rfind('/') + 1) + "twain_32";
    if (const char* more = std::getenv("KORVANE_TWAIN_PATH")) {
        folders += std::string(":") + more;
    }
    std::size_t start = 0;
    // Empty entries, as in "a::b", are skipped. The last entry has no colon, so its end is the
    // string's size and the next start passes it, ending the loop.
    while (start <= folders.size()) {
        std::size_t colon = folders.find(':', start);
        colon = colon == std::string::npos ? folders.size() : colon;
        if (colon > start && access((folders.substr(start, colon - start) + "/korvane-replay.ds").c_str(), R_OK) == 0) {
            return true;
        }
        start = colon + 1;
    }
    error = "the replay source is not installed: looked for korvane-replay.ds in " + folders;
    return false;
}

void SetReplaySetting(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace scan
