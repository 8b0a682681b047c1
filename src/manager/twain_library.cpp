// Loading the Data Source Manager and reaching its entry point.
#include <atomic>
#include <mutex>

#include "Korvane.h"

DSMENTRYPROC CDSManager::lpDSM_Entry = nullptr;
TW_UINT16 CDSManager::eventWinClass = 0;

namespace {

// Both Data Source Managers export DSM_Entry as ordinal 1.
constexpr WORD kDsmEntryOrdinal = 1;

// A 64-bit Windows process has no twain_32.dll: TWAINDSM.DLL, the TWAIN
// Working Group's manager, is the only one there. 32-bit hosts keep
// twain_32.dll, the manager of TWAIN 1.x that Windows itself ships, and
// use TWAINDSM.DLL (which current drivers install for both widths) where
// twain_32.dll is missing. Each width tries the other name second: a 64-bit
// twain_32.dll exists under Wine, whose own manager serves both widths; on
// Windows that try finds nothing it can load. Only a missing file moves
// on to the next name: a manager that is there but lacks ordinal 1 is a
// failure, as before.
#if defined(_WIN64)
constexpr const char* kDsmFileNames[] = {"TWAINDSM.DLL", "twain_32.dll"};
#else
constexpr const char* kDsmFileNames[] = {"twain_32.dll", "TWAINDSM.DLL"};
#endif

// Two threads constructing their first managers at once must not both load
// and store the entry point. The lock is taken only until it is loaded; a
// manager reads lpDSM_Entry only after its construction has passed
// LoadTwainLib, whose acquire of `entryLoaded` makes the store visible.
std::atomic<bool> entryLoaded{false};
std::mutex entryLoading;

}  // namespace

BOOL CDSManager::LoadTwainLib() {
    if (entryLoaded.load(std::memory_order_acquire)) {
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(entryLoading);
    if (lpDSM_Entry != nullptr) {
        return TRUE;
    }
    // The module is never unloaded: the entry point stays valid for the
    // life of the process, shared by every manager.
    HMODULE module = nullptr;
    for (const char* name : kDsmFileNames) {
        module = LoadLibraryA(name);
        if (module != nullptr) {
            break;
        }
    }
    if (module == nullptr) {
        return FALSE;
    }
    FARPROC entry = GetProcAddress(module, MAKEINTRESOURCEA(kDsmEntryOrdinal));
    lpDSM_Entry = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(entry));
    if (lpDSM_Entry == nullptr) {
        return FALSE;
    }
    entryLoaded.store(true, std::memory_order_release);
    return TRUE;
}

TW_UINT16 CDSManager::DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg,
                                TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF pData) {
    return lpDSM_Entry(pOrigin, pDest, dg, dat, msg, pData);
}
