// A Data Source Manager of a TWAIN 2 host's world, for the recorder's
// tests: it hands out its entry points, keeps the callback a host
// registers for a source, and calls it when the source signals an event
// (DAT_NULL) in its own name.
#include <windows.h>

#include "KorvaneTwain.h"
#include "twain2_records.h"
#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace {

constexpr TW_UINT32 kApplicationId = 1;
constexpr TW_UINT32 kSourceId = 2;
DSMENTRYPROC registered = nullptr;

TW_HANDLE TWAIN_CALL Allocate(TW_UINT32 size) { return GlobalAlloc(GHND, size); }
void TWAIN_CALL Free(TW_HANDLE handle) { GlobalFree(handle); }
TW_MEMREF TWAIN_CALL Lock(TW_HANDLE handle) { return GlobalLock(handle); }
void TWAIN_CALL Unlock(TW_HANDLE handle) { GlobalUnlock(handle); }

TW_UINT16 TWAIN_CALL Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF data) {
    if (dg != DG_CONTROL || origin == nullptr) {
        return TWRC_FAILURE;
    }
    switch (dat) {
        case DAT_PARENT:
            if (msg == MSG_OPENDSM) {
                origin->Id = kApplicationId;
            }
            return TWRC_SUCCESS;
        case DAT_ENTRYPOINT: {
            auto* entry = static_cast<TW_ENTRYPOINT*>(data);
            entry->DSM_Entry = &Entry;
            entry->DSM_MemAllocate = &Allocate;
            entry->DSM_MemFree = &Free;
            entry->DSM_MemLock = &Lock;
            entry->DSM_MemUnlock = &Unlock;
            return TWRC_SUCCESS;
        }
        case DAT_IDENTITY:
            if (msg == MSG_OPENDS) {
                static_cast<TW_IDENTITY*>(data)->Id = kSourceId;
            }
            return TWRC_SUCCESS;
        case DAT_CALLBACK:
            if (msg != MSG_REGISTER_CALLBACK || destination == nullptr || destination->Id != kSourceId) {
                return TWRC_FAILURE;
            }
            registered = reinterpret_cast<DSMENTRYPROC>(static_cast<TW_CALLBACK*>(data)->CallBackProc);
            return TWRC_SUCCESS;
        case DAT_NULL:
            // The source's event, passed to the host's callback.
            if (origin->Id != kSourceId || registered == nullptr) {
                return TWRC_FAILURE;
            }
            return registered(origin, destination, DG_CONTROL, DAT_NULL, msg, nullptr);
        default:
            return TWRC_FAILURE;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 TWAIN_CALL DSM_Entry(
    pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF pData) {
    return Entry(pOrigin, pDest, dg, dat, msg, pData);
}

#if !defined(_WIN32)
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Entry))});
#endif
