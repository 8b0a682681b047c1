// DSM_Entry of the recorder, exported by name and as ordinal 1, as every
// Data Source Manager's is.
#include <windows.h>

#include "KorvaneTwain.h"
#include "recorder.h"
#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace {

TW_UINT16 TWAIN_CALL Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                           TW_MEMREF pData) {
    return session::Recorder::Instance().Entry(pOrigin, pDest, dg, dat, msg, pData);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 TWAIN_CALL DSM_Entry(
    pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF pData) {
    return Entry(pOrigin, pDest, dg, dat, msg, pData);
}

#if !defined(_WIN32)
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Entry))});
#endif
