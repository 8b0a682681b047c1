// The life of one image: started by the host, ended with the source.
#include "Korvane.h"

BOOL CDSManager::StartImage() {
    xferActive = dsReady;
    return dsReady;
}

BOOL CDSManager::EndImage() {
    if (!xferActive) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }
    TW_PENDINGXFERS pending{};
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (twStatus == TWRC_SUCCESS) {
        pendingCount = pending.Count;  // what the reset below discards
    }
    // One image per ready event: whatever the source still holds (0xFFFF
    // included, "unknown") is discarded.
    if (twStatus == TWRC_SUCCESS && pending.Count != 0) {
        twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    }
    if (twStatus != TWRC_SUCCESS) {
        return FALSE;
    }
    xferActive = FALSE;
    xferDone = FALSE;
    dsReady = FALSE;
    return TRUE;
}
