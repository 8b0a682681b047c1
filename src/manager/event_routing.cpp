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
    if (manager != nullptr && manager->ProcessMessage(&msg)) {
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

BOOL CDSManager::IsDSEvent(const MSG& msg) const { return msg.hwnd == hEventWnd ? TRUE : FALSE; }

BOOL CDSManager::DSIsReady() const { return dsReady; }
