// The recorder's entry points: the DSM_Entry it exports, the one it hands
// out in place of the manager's at DAT_ENTRYPOINT, and the callback it
// registers in place of the host's. Each has DSM_Entry's signature.
#ifndef KORVANE_SESSION_RECORDER_ENTRY_H
#define KORVANE_SESSION_RECORDER_ENTRY_H

#include "KorvaneTwain.h"

namespace session {

TW_UINT16 TWAIN_CALL ExportedEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data);
TW_UINT16 TWAIN_CALL HandedOutEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                    TW_UINT16 msg, TW_MEMREF data);
TW_UINT16 TWAIN_CALL CallbackEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data);

}  // namespace session

extern "C" TW_UINT16 TWAIN_CALL DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat,
                                          TW_UINT16 msg, TW_MEMREF pData);

#endif  // KORVANE_SESSION_RECORDER_ENTRY_H
