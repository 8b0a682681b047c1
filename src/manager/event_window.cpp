// The hidden window through which the source's events reach the manager.
#include <atomic>
#include <mutex>

#include "Korvane.h"
#include "event_window_class.h"

namespace {

const char kEventWindowClass[] = "Korvane Event Handler Windows";
const char kEventWindowTitle[] = "Korvane Event Handler";

// First constructions on two threads at once must register the class once:
// the second RegisterClassA would fail and its constructor throw. The lock
// is taken only until the class exists.
std::atomic<bool> classRegistered{false};
std::mutex classRegistration;
// The instance the class was registered under, to unregister it.
HINSTANCE classInstance = nullptr;

}  // namespace

namespace korvane {

void UnregisterEventWindowClass() {
    std::lock_guard<std::mutex> lock(classRegistration);
    if (classRegistered.load(std::memory_order_relaxed)) {
        // Fails while an event window still exists (a manager never
        // deleted); nothing more can be done for it then.
        UnregisterClassA(kEventWindowClass, classInstance);
        classRegistered.store(false, std::memory_order_relaxed);
    }
}

}  // namespace korvane

BOOL CDSManager::RegisterEventWinClass(HINSTANCE instance) {
    if (classRegistered.load(std::memory_order_acquire)) {
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(classRegistration);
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
        classInstance = instance;
        classRegistered.store(true, std::memory_order_release);
    }
    return TRUE;
}

BOOL CDSManager::AttatchEventWin() {
    HWND host = static_cast<HWND>(hParentWnd);
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(host, GWLP_HINSTANCE));

    if (!RegisterEventWinClass(instance)) {
        return FALSE;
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
