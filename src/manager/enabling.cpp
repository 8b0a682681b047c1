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
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    if (twStatus == TWRC_SUCCESS) {
        dsEnabled = TRUE;
        dsUIModal = ui.ModalUI;
        return TRUE;
    }
    dsEnabled = FALSE;
    dsUIModal = FALSE;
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
