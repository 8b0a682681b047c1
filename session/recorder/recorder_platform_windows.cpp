#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "recorder.h"
#include "recorder_entry.h"
#include "recorder_file_name.h"
#include "recorder_platform.h"

namespace session {
namespace {

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return "";
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr,
                            nullptr);
    }
    return text;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return L"";
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    }
    return wide;
}

// The process's environment, not a C runtime's copy: a host may set it
// with SetEnvironmentVariableW just before it loads the manager.
std::wstring Environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return L"";
    }
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, &value[0], size);
    value.resize(got < size ? got : 0);
    return value;
}

std::wstring Folder(UINT(WINAPI* query)(LPWSTR, UINT)) {
    wchar_t path[MAX_PATH];
    const UINT size = query(path, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::wstring(path, size) : L"";
}

// The name this module was loaded under, in lower case: a host loads it as
// twain_32.dll or as TWAINDSM.DLL, and the real manager is the one it
// stands for.
std::wstring OwnName() {
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ExportedEntry), &self)) {
        return L"";
    }
    const DWORD size = GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring name(path, size < MAX_PATH ? size : 0);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return name;
}

constexpr wchar_t kSessionsOpened[] = L"KORVANE_RECORD_SESSIONS_OPENED";

}  // namespace

std::FILE* OpenSessionFile(std::string& name) {
    std::wstring path = Environment(L"KORVANE_RECORD_FILE");
    name = Utf8(path);
    if (path.empty()) {
        return nullptr;
    }
    // Counted in the environment, which outlives this module.
    const unsigned earlier = static_cast<unsigned>(std::wcstoul(Environment(kSessionsOpened).c_str(), nullptr, 10));
    path = Numbered(WithProcessId(path, std::to_wstring(GetCurrentProcessId())), earlier + 1);
    SetEnvironmentVariableW(kSessionsOpened, std::to_wstring(earlier + 1).c_str());
    name = Utf8(path);
    return _wfopen(path.c_str(), L"wb");
}

// Only full paths in system folders, never a bare name: a bare name would
// find this module again, beside the host. twain_32.dll is the Windows
// folder's (Wine keeps its 64-bit one in the system folder);
// TWAINDSM.DLL the system folder's, which the system maps to SysWOW64 for
// a 32-bit process. The manager this module was loaded as comes first,
// the other second, as the library itself tries both names.
std::vector<std::string> ManagerCandidates() {
    const std::wstring named = Environment(L"KORVANE_RECORD_DSM");
    if (!named.empty()) {
        return {Utf8(named)};
    }
    const std::wstring windows = Folder(GetSystemWindowsDirectoryW);
    const std::wstring system = Folder(GetSystemDirectoryW);
    std::vector<std::string> twain32, twaindsm;
    if (!windows.empty()) {
        twain32.push_back(Utf8(windows + L"\\twain_32.dll"));
    }
    if (!system.empty()) {
        twain32.push_back(Utf8(system + L"\\twain_32.dll"));
        twaindsm.push_back(Utf8(system + L"\\TWAINDSM.DLL"));
    }
    std::vector<std::string> first = OwnName() == L"twaindsm.dll" ? twaindsm : twain32;
    const std::vector<std::string>& second = OwnName() == L"twaindsm.dll" ? twain32 : twaindsm;
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

DSMENTRYPROC LoadManager(const std::string& path) {
    // Full paths only: a relative one would be searched for, and could
    // find this module.
    const std::wstring wide = Wide(path);
    const bool full = wide.size() > 2 && (wide[1] == L':' || (wide[0] == L'\\' && wide[1] == L'\\'));
    HMODULE module = full ? LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
    FARPROC entry = module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(1)) : nullptr;
    return reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace session

// Under the loader lock: the session is completed without joining a thread
// (at a process's end, lpReserved set, the system has ended them all).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        session::Recorder::EndAtDetach(reserved != nullptr);
    }
    return TRUE;
}
