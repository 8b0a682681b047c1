/*
 * Finds the session file and the real manager through environment variables on POSIX systems. The
 * session path is expanded, then numbered from a count that each opening raises in the
 * environment. The manager is the library named there or, failing that, twain_32.dll in the
 * executable's folder, and it is entered through ordinal 1.
 */
#include <unistd.h>
#include <windows.h>

#include <cstdlib>

#include "recorder_file_name.h"
#include "recorder_platform.h"

namespace session {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

constexpr char kSessionsOpened[] = "KORVANE_RECORD_SESSIONS_OPENED";

}  // namespace

std::FILE* OpenSessionFile(std::string& name) {
    name = Environment("KORVANE_RECORD_FILE");
    if (name.empty()) {
        return nullptr;
    }
    // Counted in the environment, which outlives this module.
    const unsigned earlier = static_cast<unsigned>(std::strtoul(Environment(kSessionsOpened).c_str(), nullptr, 10));
    // With the name "scan-%p.ks", process id 41 and a count of 1, this gives "scan-41-2.ks".
    name = Numbered(WithProcessId(name, std::to_string(getpid())), earlier + 1);
    // Raised before the open, so an attempt that fails still uses up its number.
    setenv(kSessionsOpened, std::to_string(earlier + 1).c_str(), 1);
    return std::fopen(name.c_str(), "wb");
}

// Our Linux manager sits beside the host's executable: the one the host
// would have loaded.
std::vector<std::string> ManagerCandidates() {
    const std::string named = Environment("KORVANE_RECORD_DSM");
    if (!named.empty()) {
        return {named};
    }
    char path[MAX_PATH];
    const DWORD size = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A size that fills the buffer means a cut-off path: it becomes empty, has no slash and so
    // gives no candidate.
    const std::string exe(path, size < sizeof(path) ? size : 0);
    const std::size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    return {exe.substr(0, slash + 1) + "twain_32.dll"};
}

DSMENTRYPROC LoadManager(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    FARPROC entry = module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(1)) : nullptr;
    return reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace session
