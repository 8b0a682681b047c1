// The module's unloading: the event window class names this module's window
// procedure, so it goes with the module. A host that loads the library on
// demand (a plugin host) can then load it again and register it afresh.
#include <windows.h>

#include "event_window_class.h"

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only for FreeLibrary (reserved null): at the process's end nothing
    // can use the class any more, and user32 may already be going.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        korvane::UnregisterEventWindowClass();
    }
    return TRUE;
}

#else

namespace {

// Destroyed when the shared object is unloaded (or the process ends).
struct UnregisterAtUnload {
    UnregisterAtUnload() = default;
    UnregisterAtUnload(const UnregisterAtUnload&) = delete;
    UnregisterAtUnload& operator=(const UnregisterAtUnload&) = delete;
    ~UnregisterAtUnload() { korvane::UnregisterEventWindowClass(); }
} unregisterAtUnload;

}  // namespace

#endif
