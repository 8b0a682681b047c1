// A manager's life: the connection to the Data Source Manager, opened in the
// constructor and closed in the destructor, and the plain accessors.
#include "Korvane.h"
#include "wait_frame.h"

namespace {

// GetWindowTextA's buffer count: ProductName keeps at most 31 characters.
constexpr int kTitleBufferCount = 32;

void FillAppIdentity(TW_IDENTITY& identity, HWND hostWindow) {
    identity.Id = 0;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    lstrcpyA(identity.Version.Info, "1.0");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    lstrcpyA(identity.Manufacturer, "Zuvio Systems Incorporated");
    lstrcpyA(identity.ProductFamily, "Zuvio Brellan Products");
    identity.ProductName[0] = '\0';
    GetWindowTextA(hostWindow, identity.ProductName, kTitleBufferCount);
}

}  // namespace

const char* CDSManagerConstructionError::what() const noexcept {
    return "the TWAIN manager could not be constructed";
}

CDSManager::CDSManager(void* hostWindow)
    : appIdentity(),
      dsIdentity(),
      notificationProc(nullptr),
      twStatus(TWRC_SUCCESS),
      dsReady(FALSE),
      dsEnabled(FALSE),
      dsUIModal(FALSE),
      xferActive(FALSE),
      xferDone(FALSE),
      hParentWnd(hostWindow),
      hEventWnd(nullptr),
      userData(nullptr),
      waiting(FALSE),
      pendingCount(0),
      waitFrame(nullptr),
      notificationError() {
    if (!LoadTwainLib()) {
        throw CDSManagerConstructionError();
    }
    if (hParentWnd == nullptr) {
        throw CDSManagerConstructionError();
    }
    if (!AttatchEventWin()) {
        throw CDSManagerConstructionError();
    }
    FillAppIdentity(appIdentity, static_cast<HWND>(hParentWnd));
    dsIdentity.Id = 0;
    dsIdentity.ProductName[0] = '\0';

    // TWAIN passes the address of the parent window handle.
    twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &hEventWnd);
    if (twStatus != TWRC_SUCCESS) {
        DestroyWindow(hEventWnd);
        throw CDSManagerConstructionError();
    }
}

CDSManager::~CDSManager() {
    // Deleted by a handler inside a wait: the loops must not read us again.
    KorvaneWaitFrame::ManagerDestroyed(waitFrame);
    // Nothing is reported from a destructor: a refused close and a window
    // already gone with its owner are both ignored.
    DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &hEventWnd);
    // Destroying the window sends it messages; with the connection closed
    // and this object half gone they must not reach the source or the
    // host's notification procedure.
    SetWindowLongPtrA(hEventWnd, GWLP_USERDATA, 0);
    if (!DestroyWindow(hEventWnd)) {
        // The window outlives us (its owner destroys it later): it must not
        // keep our address, whatever the first unlink did.
        SetWindowLongPtrA(hEventWnd, GWLP_USERDATA, 0);
    }
}

TW_UINT16 CDSManager::GetTWStatus() const { return twStatus; }

NotificationProc CDSManager::GetNotificationProc() const { return notificationProc; }

void CDSManager::SetNotificationProc(NotificationProc proc) { notificationProc = proc; }

void* CDSManager::GetUserData() const { return userData; }

void CDSManager::SetUserData(void* data) { userData = data; }

std::exception_ptr CDSManager::TakeNotificationError() {
    std::exception_ptr error = notificationError;
    notificationError = nullptr;
    return error;
}
