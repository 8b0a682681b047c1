// How the replay source reaches the manager for its own calls (DAT_NULL
// notifications): through the entry a TWAIN 2 manager gave it with
// DAT_ENTRYPOINT MSG_SET, else through DSM_Entry of the manager module
// loaded in the process (TWAINDSM.DLL, then twain_32.dll), as a source
// that imports the manager by name binds to it.
#ifndef KORVANE_REPLAY_MANAGER_ENTRY_H
#define KORVANE_REPLAY_MANAGER_ENTRY_H

#include "KorvaneTwain.h"
#include "twain2_records.h"

namespace replay {

// DAT_ENTRYPOINT MSG_SET, which a manager sends each time before it opens
// the source: the entry is kept for the next MSG_OPENDS (TakeGivenEntry).
// False when the record holds no entry.
bool KeepManagerEntry(const TW_ENTRYPOINT* given);
// The entry given since the last MSG_OPENDS, or null; taken only once, so
// that no session calls a manager that has since gone.
DSMENTRYPROC TakeGivenEntry();

// `given`, else the entry of a manager loaded in the process; null when
// no manager can be reached.
DSMENTRYPROC ManagerEntry(DSMENTRYPROC given);

}  // namespace replay

#endif  // KORVANE_REPLAY_MANAGER_ENTRY_H
