// Enabling the open source, with or without its own user interface, and
// disabling it again.
#include "Korvane.h"

namespace {

// TWON_DONTCARE8: TWAIN ignores ShowUI on MSG_DISABLEDS.
constexpr TW_BOOL kShowUIDontCare = 0x00FF;

}  // namespace

BOOL CDSManager::StartTransfer(int showUI) {
    if (dsIdentity.Id == 0 || dsEnabled) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = static_cast<TW_BOOL>(showUI);
    // The source's events must reach the event window, not the host's.
    ui.hParent = hEventWnd;
    // Enabled before the call: a source whose dialog runs a message loop
    // inside MSG_ENABLEDS may post its first event during it, and events
    // are routed only while the source is enabled.
    dsEnabled = TRUE;
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    if (twStatus == TWRC_SUCCESS) {
        // A handler that disabled the source during the call has said the
        // last word on it.
        if (dsEnabled) {
            dsUIModal = ui.ModalUI;
        }
        return TRUE;
    }
    // Back to the open state: a transfer the source announced during a call
    // that then failed does not exist.
    dsEnabled = FALSE;
    dsUIModal = FALSE;
    dsReady = FALSE;
    xferActive = FALSE;
    xferDone = FALSE;
    return FALSE;
}

BOOL CDSManager::EndTransfer() {
    if (!dsEnabled) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }
    // Through the virtual table, so a derived manager releases its buffer.
    if (xferActive && !EndImage()) {
        return FALSE;
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = kShowUIDontCare;
    ui.hParent = hEventWnd;
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    dsUIModal = FALSE;
    if (twStatus != TWRC_SUCCESS) {
        return FALSE;
    }
    dsEnabled = FALSE;
    return TRUE;
}

BOOL CDSManager::IsDSUIModal() const { return dsUIModal; }
