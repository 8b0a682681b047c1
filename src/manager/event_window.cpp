// The hidden window through which the source's events reach the manager.
#include "Korvane.h"

namespace {

const char kEventWindowClass[] = "Korvane Event Handler Windows";
const char kEventWindowTitle[] = "Korvane Event Handler";

}  // namespace

BOOL CDSManager::AttatchEventWin() {
    HWND host = static_cast<HWND>(hParentWnd);
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(host, GWLP_HINSTANCE));

    if (eventWinClass == 0) {
        WNDCLASSA wndClass{};
        wndClass.style = 0;
        wndClass.lpfnWndProc = EventWinProc;
        wndClass.cbClsExtra = 0;
        wndClass.cbWndExtra = 0;
        wndClass.hInstance = instance;
        wndClass.lpszClassName = kEventWindowClass;
        eventWinClass = RegisterClassA(&wndClass);
        if (eventWinClass == 0) {
            return FALSE;
        }
    }

    // Minimized and not a child: never shown, and owned by the host window
    // so it goes when the host window goes.
    hEventWnd = CreateWindowExA(0, kEventWindowClass, kEventWindowTitle, WS_MINIMIZE, 0, 0, 0, 0,
                                host, nullptr, instance, nullptr);
    if (hEventWnd == nullptr) {
        return FALSE;
    }

    // A previous user data of 0 is success too; only the last error tells
    // it from a failure.
    SetLastError(0);
    LONG_PTR previous = SetWindowLongPtrA(hEventWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const BOOL linked = previous != 0 || GetLastError() == 0;
    if (!linked) {
        DestroyWindow(hEventWnd);
        return FALSE;
    }
    return TRUE;
}

BOOL CDSManager::DettatchEventWin() { return DestroyWindow(hEventWnd); }
