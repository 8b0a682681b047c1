#include "manager_entry.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>

namespace replay {
namespace {

std::atomic<DSMENTRYPROC>& Given() {
    static std::atomic<DSMENTRYPROC> entry{nullptr};
    return entry;
}

DSMENTRYPROC LoadedManager(const char* name) {
    const HMODULE module = GetModuleHandleA(name);
    if (module == nullptr) {
        return nullptr;
    }
    FARPROC proc = GetProcAddress(module, "DSM_Entry");
    if (proc == nullptr) {
        proc = GetProcAddress(module, MAKEINTRESOURCEA(1));
    }
    return reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

bool KeepManagerEntry(const TW_ENTRYPOINT* given) {
    // Only what the record's Size says is there is read.
    if (given == nullptr || given->Size < offsetof(TW_ENTRYPOINT, DSM_Entry) + sizeof(given->DSM_Entry) ||
        given->DSM_Entry == nullptr) {
        return false;
    }
    Given().store(given->DSM_Entry);
    return true;
}

DSMENTRYPROC TakeGivenEntry() { return Given().exchange(nullptr); }

DSMENTRYPROC ManagerEntry(DSMENTRYPROC given) {
    if (given != nullptr) {
        return given;
    }
    for (const char* name : {"TWAINDSM.DLL", "twain_32.dll"}) {
        if (DSMENTRYPROC loaded = LoadedManager(name)) {
            return loaded;
        }
    }
    return nullptr;
}

}  // namespace replay
