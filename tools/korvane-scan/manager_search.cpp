/*
 * Builds the sentence fragment that tells a user which library names were tried and in which
 * folders. It only writes text: nothing is loaded and no folder is checked, so it has to be
 * changed by hand together with the real search. The preprocessor picks the Windows or the /proc
 * variant.
 */
#include "manager_search.h"

#if defined(_WIN32)
#include <windows.h>

#include "wide_text.h"
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace scan {

namespace {

// The order of the library's own search (twain_library.cpp).
#if defined(_WIN64)
const char kNames[] = "TWAINDSM.DLL, then twain_32.dll";
#else
// Also the order outside Windows, 64-bit builds included, since _WIN64 is not defined there.
const char kNames[] = "twain_32.dll, then TWAINDSM.DLL";
#endif

std::string FolderOf(const std::string& path) {
    // Either separator counts: "/opt/scan/korvane-scan" gives "/opt/scan", and a bare file name
    // gives ".".
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}


}  // namespace

std::string ManagerSearch() {
#if defined(_WIN32)
    // Zeroed, so a buffer that a call leaves unfilled reads as empty text.
    wchar_t program[MAX_PATH] = L"";
    wchar_t system[MAX_PATH] = L"";
    wchar_t windows[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    GetSystemDirectoryW(system, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::string(kNames) + ", beside korvane-scan in " + FolderOf(Narrow(program)) + ", then in " +
           Narrow(system) + ", " + Narrow(windows) + " and the folders of PATH";
#else
    char program[PATH_MAX];
    // readlink adds no terminator, so the string is built from the length; on -1 a general phrase
    // stands in for the folder.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    const std::string folder = length > 0 ? FolderOf(std::string(program, static_cast<std::size_t>(length)))
                                          : std::string("the folder of korvane-scan");
    return std::string(kNames) + ", beside korvane-scan in " + folder +
           ", then on the system's library path: LD_LIBRARY_PATH and /etc/ld.so.conf";
#endif
}

}  // namespace scan
