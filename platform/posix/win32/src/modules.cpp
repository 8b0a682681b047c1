// Modules: ELF shared objects through dlopen, found first beside the
// executable, as Windows looks in the application's directory first.
// Ordinal exports come from the module's Win32OrdinalExports table.
#include <windows.h>
#include <win32_module.h>
#include <win32_test.h>

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "failure_injection.h"

namespace {

struct LoadedModule {
    int loads = 0;        // LoadLibraryA calls not yet matched by FreeLibrary
    bool pinned = false;  // found loaded by GetModuleHandleA: kept loaded
};

struct ModuleTable {
    std::mutex mutex;
    std::unordered_map<void*, LoadedModule> modules;
    void* executable = nullptr;
};

ModuleTable& Modules() {
    static ModuleTable* table = new ModuleTable();
    return *table;
}

void* ExecutableHandleLocked(ModuleTable& table) {
    if (table.executable == nullptr) {
        table.executable = dlopen(nullptr, RTLD_NOW);
    }
    return table.executable;
}

bool IsKnownLocked(ModuleTable& table, void* handle) {
    return handle == ExecutableHandleLocked(table) || table.modules.count(handle) != 0;
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Windows appends ".dll" to a name without an extension; a trailing dot
// means "no extension, append nothing".
std::string WithDefaultExtension(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    if (!name.empty() && name.back() == '.') {
        return name.substr(0, name.size() - 1);
    }
    if (name.find('.', fileStart) == std::string::npos) {
        return name + ".dll";
    }
    return name;
}

// A bare name is looked for in KORVANE_WIN32_DLL_PATH's folder when it is
// set (as Wine's WINEDLLPATH: how a recorder stands in for a module), then
// beside the executable, then through dlopen's own search; a name with a
// directory is opened as given.
void* OpenModule(LPCSTR fileName, int extraFlags) {
    const std::string name = WithDefaultExtension(fileName);
    const int flags = RTLD_NOW | RTLD_LOCAL | extraFlags;
    if (name.find('/') != std::string::npos) {
        return dlopen(name.c_str(), flags);
    }
    if (const char* folder = std::getenv("KORVANE_WIN32_DLL_PATH"); folder != nullptr && folder[0] != '\0') {
        const std::string first = std::string(folder) + "/" + name;
        if (access(first.c_str(), F_OK) == 0) {
            return dlopen(first.c_str(), flags);
        }
    }
    const std::string exe = ExecutablePath();
    const std::size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = exe.substr(0, slash + 1) + name;
        if (access(beside.c_str(), F_OK) == 0) {
            return dlopen(beside.c_str(), flags);
        }
    }
    return dlopen(name.c_str(), flags);
}

// dlsym also searches a module's dependencies; GetProcAddress finds only
// what the module itself exports.
void* OwnSymbol(void* handle, const char* name) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        return nullptr;
    }
    link_map* moduleMap = nullptr;
    link_map* symbolMap = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &moduleMap) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) == 0 ||
        moduleMap != symbolMap) {
        return nullptr;
    }
    return symbol;
}

FARPROC OrdinalExport(void* handle, WORD ordinal) {
    const auto* table = static_cast<const Win32OrdinalExport*>(OwnSymbol(handle, WIN32_ORDINAL_TABLE_NAME));
    for (; table != nullptr && table->ordinal != 0; ++table) {
        if (table->ordinal == ordinal) {
            return table->proc;
        }
    }
    return nullptr;
}

std::string ModulePathLocked(ModuleTable& table, void* handle) {
    if (handle == ExecutableHandleLocked(table)) {
        return ExecutablePath();
    }
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return std::string();
    }
    char resolved[PATH_MAX];
    return realpath(map->l_name, resolved) != nullptr ? std::string(resolved) : std::string(map->l_name);
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (win32layer::ShouldFail(win32layer::test::Op::LoadLibraryA) || fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = OpenModule(fileName, 0);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ModuleTable& table = Modules();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (handle == ExecutableHandleLocked(table)) {
        dlclose(handle);
    } else {
        ++table.modules[handle].loads;
    }
    return static_cast<HMODULE>(handle);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    ModuleTable& table = Modules();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (module == ExecutableHandleLocked(table)) {
        return TRUE;
    }
    const auto found = table.modules.find(module);
    if (found == table.modules.end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (found->second.loads == 0) {
        return TRUE;  // pinned only: it stays, as a module the process linked
    }
    dlclose(module);
    if (--found->second.loads == 0 && !found->second.pinned) {
        table.modules.erase(found);
    }
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    if (win32layer::ShouldFail(win32layer::test::Op::GetProcAddress)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* handle = module;
    {
        ModuleTable& table = Modules();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (handle == nullptr) {
            handle = ExecutableHandleLocked(table);
        }
        if (!IsKnownLocked(table, handle)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    FARPROC proc = nullptr;
    if (procName == nullptr) {
        proc = nullptr;  // ordinal 0 names nothing
    } else if (IS_INTRESOURCE(procName)) {
        proc = OrdinalExport(handle, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(procName)));
    } else {
        proc = reinterpret_cast<FARPROC>(OwnSymbol(handle, procName));
    }
    if (proc == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    return proc;
}

// Finds a loaded module without loading it or adding to its load count.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    ModuleTable& table = Modules();
    if (moduleName == nullptr) {
        std::lock_guard<std::mutex> lock(table.mutex);
        return static_cast<HMODULE>(ExecutableHandleLocked(table));
    }
    void* handle = moduleName[0] != '\0' ? OpenModule(moduleName, RTLD_NOLOAD) : nullptr;
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(table.mutex);
    if (IsKnownLocked(table, handle)) {
        dlclose(handle);
    } else {
        table.modules[handle].pinned = true;
    }
    return static_cast<HMODULE>(handle);
}

// As Windows since Vista: a short buffer gets size - 1 characters and the
// terminator, the result is `size` and the last error says the buffer was
// too small.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string path;
    {
        ModuleTable& table = Modules();
        std::lock_guard<std::mutex> lock(table.mutex);
        void* handle = module != nullptr ? static_cast<void*>(module) : ExecutableHandleLocked(table);
        if (!IsKnownLocked(table, handle)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = ModulePathLocked(table, handle);
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // extern "C"
