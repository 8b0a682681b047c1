// Loading the Data Source Manager and reaching its entry point.
#include "Korvane.h"

DSMENTRYPROC CDSManager::lpDSM_Entry = nullptr;
TW_UINT16 CDSManager::eventWinClass = 0;

namespace {
// TWAIN names DSM_Entry as export ordinal 1 of twain_32.dll.
constexpr WORD kDsmEntryOrdinal = 1;
}  // namespace

BOOL CDSManager::LoadTwainLib() {
    if (lpDSM_Entry != nullptr) {
        return TRUE;
    }
    // The module is never unloaded: the entry point stays valid for the
    // life of the process, shared by every manager.
    HMODULE module = LoadLibraryA("twain_32.dll");
    if (module == nullptr) {
        return FALSE;
    }
    FARPROC entry = GetProcAddress(module, MAKEINTRESOURCEA(kDsmEntryOrdinal));
    lpDSM_Entry = reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(entry));
    return lpDSM_Entry != nullptr ? TRUE : FALSE;
}

TW_UINT16 CDSManager::DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg,
                                TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF pData) {
    return lpDSM_Entry(pOrigin, pDest, dg, dat, msg, pData);
}
