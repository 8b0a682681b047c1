#include <windows.h>

#include <cstdio>

#include "session_recording.h"
#include "wide_text.h"

namespace scan {
namespace {

// The library tries this name first (twain_library.cpp): the recorder,
// loaded under it beforehand, is what that load then finds.
#if defined(_WIN64)
constexpr const wchar_t kManagerName[] = L"TWAINDSM.DLL";
#else
constexpr const wchar_t kManagerName[] = L"twain_32.dll";
#endif

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) {
        return L"";
    }
    const std::wstring exe(path, size);
    return exe.substr(0, exe.find_last_of(L"\\/"));
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

bool StartRecording(const std::string& sessionPath, std::string& error) {
    const std::wstring folder = ProgramFolder();
    const std::wstring recorder = folder + L"\\recorder\\" + kManagerName;
    if (folder.empty() || !IsFile(recorder)) {
        error = "the recorder is not installed: looked for " + Narrow(recorder.c_str());
        return false;
    }
    // Made here, so a path that cannot be written fails before the scan.
    const std::wstring wide = Widen(sessionPath);
    std::FILE* file = _wfopen(wide.c_str(), L"wb");
    if (file == nullptr) {
        error = "cannot write the session file " + sessionPath;
        return false;
    }
    std::fclose(file);
    wchar_t absolute[MAX_PATH];
    const DWORD size = GetFullPathNameW(wide.c_str(), MAX_PATH, absolute, nullptr);
    if (size == 0 || size >= MAX_PATH) {
        error = "cannot find the session file " + sessionPath + " again";
        return false;
    }
    // A manager beside the tool is the one the library would have loaded;
    // otherwise the recorder finds the system's.
    const std::wstring beside = folder + L"\\" + kManagerName;
    if (IsFile(beside)) {
        SetEnvironmentVariableW(L"KORVANE_RECORD_DSM", beside.c_str());
    }
    SetEnvironmentVariableW(L"KORVANE_RECORD_FILE", absolute);
    // Never unloaded: the library keeps the manager for the process's life.
    HMODULE module = LoadLibraryW(recorder.c_str());
    if (module == nullptr) {
        error = "the recorder " + Narrow(recorder.c_str()) + " could not be loaded";
        DeleteFileW(absolute);
        return false;
    }
    // The library loads the manager by name, and the system may then pick
    // another module than the one already loaded, or load another in its
    // place (Wine prefers its own twain_32.dll, under any path): nothing
    // would be recorded, and the scan must not pretend otherwise. So the
    // name is loaded here, as the library will, and asked for the
    // recorder's own export.
    HMODULE named = LoadLibraryW(kManagerName);
    const bool recorderFound = named != nullptr && GetProcAddress(named, "KorvaneRecorderName") != nullptr;
    if (named != nullptr) {
        FreeLibrary(named);
    }
    if (!recorderFound) {
        error = "the recorder could not be put before the Data Source Manager: " + Narrow(kManagerName) +
                " loads another module (under Wine: WINEDLLOVERRIDES=twain_32=n,b)";
        FreeLibrary(module);
        // Empty, it would read as a session cut short.
        DeleteFileW(absolute);
        return false;
    }
    return true;
}

}  // namespace scan
