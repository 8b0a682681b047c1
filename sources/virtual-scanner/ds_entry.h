// The virtual scanner's one entry point, DS_Entry, with TWAIN's data source
// signature: origin, data group, data argument type, message, data. A data
// source has no destination argument; only the manager's DSM_Entry does.
#ifndef KORVANE_VIRTUAL_SCANNER_DS_ENTRY_H
#define KORVANE_VIRTUAL_SCANNER_DS_ENTRY_H

#include "KorvaneTwain.h"

typedef TW_UINT16(TWAIN_CALL* DS_ENTRY_PROC)(pTW_IDENTITY pOrigin, TW_UINT32 dg, TW_UINT16 dat,
                                             TW_UINT16 msg, TW_MEMREF pData);

#if defined(_WIN32)
#define KORVANE_DS_EXPORT
#else
#define KORVANE_DS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KORVANE_DS_EXPORT TW_UINT16 TWAIN_CALL DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 dg,
                                                         TW_UINT16 dat, TW_UINT16 msg,
                                                         TW_MEMREF pData);

#endif  // KORVANE_VIRTUAL_SCANNER_DS_ENTRY_H
