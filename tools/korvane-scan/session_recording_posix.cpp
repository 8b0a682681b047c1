#include "session_recording.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scan {
namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (size <= 0) {
        return "";
    }
    const std::string exe(path, static_cast<std::size_t>(size));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

bool StartRecording(const std::string& sessionPath, std::string& error) {
    const std::string recorder = ProgramFolder() + "/recorder";
    if (access((recorder + "/twain_32.dll").c_str(), R_OK) != 0) {
        error = "the recorder is not installed: looked for " + recorder + "/twain_32.dll";
        return false;
    }
    // Made here, so a path that cannot be written fails before the scan.
    std::FILE* file = std::fopen(sessionPath.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write the session file " + sessionPath + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    char absolute[PATH_MAX];
    if (realpath(sessionPath.c_str(), absolute) == nullptr) {
        error = "cannot find the session file " + sessionPath + " again: " + std::strerror(errno);
        return false;
    }
    // The recorder passes the calls on to the manager beside the tool, the
    // one the library would have loaded.
    const std::string manager = ProgramFolder() + "/twain_32.dll";
    setenv("KORVANE_RECORD_FILE", absolute, 1);
    setenv("KORVANE_RECORD_DSM", manager.c_str(), 1);
    setenv("KORVANE_WIN32_DLL_PATH", recorder.c_str(), 1);
    return true;
}

}  // namespace scan
