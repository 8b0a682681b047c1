#include "scan_manager.h"

#include <cstring>

namespace scan {

std::string FieldText(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    return std::string(field, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size);
}

ScanManager::ScanManager(HWND hostWindow) : CMemBufDSManager(hostWindow) { SetNotificationProc(&OnSourceEvent); }

TW_UINT16 ScanManager::OnSourceEvent(CDSManager* manager, TW_UINT16 message) {
    if (message == MSG_CLOSEDSREQ) {
        // The source is done with us: stop waiting for an image; the acquisition
        // then disables and closes it.
        auto* self = static_cast<ScanManager*>(manager);
        self->closeRequested_ = true;
        self->EndWait();
    }
    return TWRC_SUCCESS;
}

TW_UINT16 ScanManager::QueryConditionCode() {
    TW_STATUS status{};
    pTW_IDENTITY destination = dsIdentity.Id != 0 ? &dsIdentity : nullptr;
    const TW_UINT16 rc = DSM_Entry(&appIdentity, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return rc == TWRC_SUCCESS ? status.ConditionCode : kNoConditionCode;
}

std::string ConnectionFailure(const HostWindow& window) {
    // The manager reads the host window's title only once its event window
    // is made and linked, right before it connects.
    return window.titleReads() != 0
               ? "the TWAIN Data Source Manager refused the connection (DG_CONTROL / DAT_PARENT / MSG_OPENDSM)"
               : "could not set up the hidden window that receives TWAIN's events (registering its window class, "
                 "creating it or linking it to the manager failed)";
}

std::string ScanManager::SourceName() const { return dsIdentity.Id != 0 ? ProductName(dsIdentity) : std::string(); }

}  // namespace scan
