#include <windows.h>

#include <cstdlib>

#include "session_replay.h"

namespace scan {

bool NewReportFile(std::string& path, std::string& error) {
    char folder[MAX_PATH];
    char file[MAX_PATH];
    const DWORD size = GetTempPathA(sizeof(folder), folder);
    if (size == 0 || size >= sizeof(folder) || GetTempFileNameA(folder, "kvr", 0, file) == 0) {
        error = "cannot make the replay's report file in the temporary folder";
        return false;
    }
    path = file;
    return true;
}

bool FullPath(const std::string& path, std::string& full) {
    char absolute[MAX_PATH];
    const DWORD size = GetFullPathNameA(path.c_str(), sizeof(absolute), absolute, nullptr);
    if (size == 0 || size >= sizeof(absolute)) {
        return false;
    }
    full = absolute;
    return true;
}

// Where Windows keeps sources (below twain_32 or twain_64, any depth, or as
// Wine's sane.ds) the manager knows: the run itself tells whether the
// replay answered.
bool ReplaySourceInstalled(std::string&) { return true; }

// Through the C runtime, which the source's getenv reads.
void SetReplaySetting(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

}  // namespace scan
