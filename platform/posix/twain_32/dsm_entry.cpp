// DSM_Entry, the manager's one entry point, exported by name and as
// ordinal 1 (how the Korvane library finds it).
#include <windows.h>

#include "KorvaneTwain.h"
#include "manager.h"
#include "win32_module.h"

namespace {

// The ordinal table points here rather than at the exported name, which
// another twain_32.dll loaded in the same process could interpose.
TW_UINT16 TWAIN_CALL Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF pData) {
    return linuxdsm::Manager::Instance().Entry(pOrigin, pDest, dg, dat, msg, pData);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 TWAIN_CALL DSM_Entry(
    pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
    TW_MEMREF pData) {
    return Entry(pOrigin, pDest, dg, dat, msg, pData);
}

WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Entry))});
