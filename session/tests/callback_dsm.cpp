// A Data Source Manager of a TWAIN 2 host's world, for the recorder's
// tests: it hands out its entry points, keeps the callback a host
// registers for a source, and calls it when the source signals an event
// (DAT_NULL) in its own name.
//
// With KORVANE_CALLBACK_DSM_SOURCE naming a source module, the source is
// that module's: loaded at MSG_OPENDS and given the manager's entry points
// first (DAT_ENTRYPOINT MSG_SET), as a TWAIN 2 manager does, and passed
// every call addressed to it (a callback's registration too, which it
// keeps as well). Otherwise the host plays the source.
#include <windows.h>

#include <cstdlib>

#include "KorvaneTwain.h"
#include "twain2_records.h"
#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace {

constexpr TW_UINT32 kApplicationId = 1;
constexpr TW_UINT32 kSourceId = 2;
DSMENTRYPROC registered = nullptr;

typedef TW_UINT16(TWAIN_CALL* SourceEntry)(pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
HMODULE sourceModule = nullptr;
SourceEntry source = nullptr;

TW_HANDLE TWAIN_CALL Allocate(TW_UINT32 size) { return GlobalAlloc(GHND, size); }
void TWAIN_CALL Free(TW_HANDLE handle) { GlobalFree(handle); }
TW_MEMREF TWAIN_CALL Lock(TW_HANDLE handle) { return GlobalLock(handle); }
void TWAIN_CALL Unlock(TW_HANDLE handle) { GlobalUnlock(handle); }

TW_UINT16 TWAIN_CALL Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF data);

void Unload() {
    if (sourceModule != nullptr) {
        FreeLibrary(sourceModule);
    }
    sourceModule = nullptr;
    source = nullptr;
}

// MSG_OPENDS of the module's source.
TW_UINT16 OpenModuleSource(const char* path, pTW_IDENTITY origin, TW_IDENTITY& identity) {
    sourceModule = LoadLibraryA(path);
    FARPROC exported = sourceModule != nullptr ? GetProcAddress(sourceModule, "DS_Entry") : nullptr;
    source = reinterpret_cast<SourceEntry>(reinterpret_cast<void (*)()>(exported));
    if (source == nullptr) {
        Unload();
        return TWRC_FAILURE;
    }
    TW_ENTRYPOINT entry{sizeof(TW_ENTRYPOINT), &Entry, &Allocate, &Free, &Lock, &Unlock};
    identity.Id = kSourceId;
    if (source(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry) != TWRC_SUCCESS ||
        source(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity) != TWRC_SUCCESS) {
        Unload();
        return TWRC_FAILURE;
    }
    return TWRC_SUCCESS;
}

TW_UINT16 TWAIN_CALL Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF data) {
    if (source != nullptr && destination != nullptr && destination->Id == kSourceId && origin != nullptr &&
        origin->Id == kApplicationId) {
        if (dg == DG_CONTROL && dat == DAT_CALLBACK && msg == MSG_REGISTER_CALLBACK && data != nullptr) {
            registered = reinterpret_cast<DSMENTRYPROC>(static_cast<TW_CALLBACK*>(data)->CallBackProc);
        }
        return source(origin, dg, dat, msg, data);
    }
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
        case DAT_IDENTITY: {
            const char* module = std::getenv("KORVANE_CALLBACK_DSM_SOURCE");
            if (module != nullptr && module[0] != '\0') {
                if (msg == MSG_OPENDS) {
                    return source == nullptr ? OpenModuleSource(module, origin, *static_cast<TW_IDENTITY*>(data))
                                             : TWRC_FAILURE;
                }
                if (msg == MSG_CLOSEDS && source != nullptr) {
                    const TW_UINT16 rc = source(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, data);
                    if (rc == TWRC_SUCCESS) {
                        Unload();
                        registered = nullptr;
                    }
                    return rc;
                }
                return TWRC_FAILURE;
            }
            if (msg == MSG_OPENDS) {
                static_cast<TW_IDENTITY*>(data)->Id = kSourceId;
            }
            return TWRC_SUCCESS;
        }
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
