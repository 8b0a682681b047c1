// The window a TWAIN manager is built on. A command-line tool has none of
// its own, so it makes a hidden top-level window; its title is the name the
// tool gives itself towards the Data Source Manager and the sources.
#ifndef KORVANE_SCAN_HOST_WINDOW_H
#define KORVANE_SCAN_HOST_WINDOW_H

#include <windows.h>

namespace scan {

class HostWindow {
public:
    // Never shown. hwnd() is null when the window could not be made.
    explicit HostWindow(const char* title);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // How often its title was read (WM_GETTEXT): a manager reads it only
    // once its event window works, right before it connects.
    unsigned titleReads() const { return titleReads_; }

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    unsigned titleReads_ = 0;
};

}  // namespace scan

#endif  // KORVANE_SCAN_HOST_WINDOW_H
