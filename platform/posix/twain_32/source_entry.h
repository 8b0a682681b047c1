// The entry point of a data source as the manager calls it: TWAIN's
// DS_Entry takes the origin and no destination, five arguments in all.
#ifndef KORVANE_LINUX_DSM_SOURCE_ENTRY_H
#define KORVANE_LINUX_DSM_SOURCE_ENTRY_H

#include "KorvaneTwain.h"

namespace linuxdsm {

typedef TW_UINT16(TWAIN_CALL* SourceEntry)(pTW_IDENTITY pOrigin, TW_UINT32 dg, TW_UINT16 dat,
                                           TW_UINT16 msg, TW_MEMREF pData);

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_SOURCE_ENTRY_H
