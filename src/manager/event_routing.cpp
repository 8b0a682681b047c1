// Offering the event window's messages to the enabled source and passing
// the events it claims to the host.
#include "Korvane.h"

LRESULT CALLBACK CDSManager::EventWinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;

    // Null until the manager has linked itself, right after creation.
    CDSManager* manager = reinterpret_cast<CDSManager*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    try {
        if (manager != nullptr && manager->ProcessMessage(&msg)) {
            return 0;
        }
    } catch (...) {
        // An exception must not unwind into the platform's dispatch: on
        // 32-bit Windows it cannot cross user32 and ends the process. Only
        // the notification procedure (or a call made in it) throws here, so
        // the source had claimed the event.
        NotificationThrew(hwnd, manager);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

BOOL CDSManager::ProcessMessage(MSG* msg) {
    if (!dsEnabled) {
        return FALSE;
    }
    TW_EVENT event{};
    event.pEvent = msg;
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (twStatus != TWRC_DSEVENT) {
        return FALSE;
    }
    if (event.TWMessage == MSG_XFERREADY) {
        dsReady = TRUE;
        xferActive = TRUE;
    }
    // The procedure may close the source or even end the wait; nothing of
    // this object is touched after it returns.
    if (notificationProc != nullptr) {
        notificationProc(this, event.TWMessage);
    }
    return TRUE;
}

void CDSManager::NotificationThrew(HWND hwnd, CDSManager* manager) {
    // The procedure may have deleted the manager before it threw; the
    // destructor unlinks (and destroys) the window first, so the link tells.
    if (reinterpret_cast<CDSManager*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)) != manager) {
        return;
    }
    if (manager->notificationError == nullptr) {
        manager->notificationError = std::current_exception();
    }
    manager->waiting = FALSE;
}

BOOL CDSManager::IsDSEvent(const MSG& msg) const { return msg.hwnd == hEventWnd ? TRUE : FALSE; }

BOOL CDSManager::DSIsReady() const { return dsReady; }
