// The records of TWAIN 2 that a recorder meets even between 1.x peers: a
// TWAIN 2 host asks the manager for its entry points and may register a
// callback for a source's events instead of pumping them. The library
// itself speaks 1.x and never sends them, so they live here, not in the
// public header.
#ifndef KORVANE_SESSION_TWAIN2_RECORDS_H
#define KORVANE_SESSION_TWAIN2_RECORDS_H

#include <cstdint>

#include "KorvaneTwain.h"

constexpr TW_UINT16 DAT_CALLBACK = 0x0010;
constexpr TW_UINT16 DAT_CALLBACK2 = 0x0011;
constexpr TW_UINT16 DAT_ENTRYPOINT = 0x0403;
constexpr TW_UINT16 MSG_REGISTER_CALLBACK = 0x0902;
// A source's notification newer than 1.6 (a device's event to report).
constexpr TW_UINT16 MSG_DEVICEEVENT = 0x0104;

typedef TW_HANDLE(TWAIN_CALL* DSM_MEMALLOCATE)(TW_UINT32 size);
typedef void(TWAIN_CALL* DSM_MEMFREE)(TW_HANDLE handle);
typedef TW_MEMREF(TWAIN_CALL* DSM_MEMLOCK)(TW_HANDLE handle);
typedef void(TWAIN_CALL* DSM_MEMUNLOCK)(TW_HANDLE handle);

#pragma pack(push, 2)

// CallBackProc has DSM_Entry's signature: the manager calls it with the
// source as origin.
struct TW_CALLBACK {
    TW_MEMREF CallBackProc;
    TW_UINT32 RefCon;
    TW_INT16 Message;
};

struct TW_CALLBACK2 {
    TW_MEMREF CallBackProc;
    std::uintptr_t RefCon;
    TW_INT16 Message;
};

struct TW_ENTRYPOINT {
    TW_UINT32 Size;
    DSMENTRYPROC DSM_Entry;
    DSM_MEMALLOCATE DSM_MemAllocate;
    DSM_MEMFREE DSM_MemFree;
    DSM_MEMLOCK DSM_MemLock;
    DSM_MEMUNLOCK DSM_MemUnlock;
};

#pragma pack(pop)

static_assert(sizeof(TW_CALLBACK) == sizeof(void*) + 6, "TW_CALLBACK");
static_assert(sizeof(TW_CALLBACK2) == 2 * sizeof(void*) + 2, "TW_CALLBACK2");
static_assert(sizeof(TW_ENTRYPOINT) == 4 + 5 * sizeof(void*), "TW_ENTRYPOINT");

#endif  // KORVANE_SESSION_TWAIN2_RECORDS_H
