// Korvane: a host window for C++ hosts that have none of their own.
//
// A manager is made on a window of the host's (CDSManager's constructor):
// the library's event window is owned by it, and its title is the product
// name the host presents to TWAIN. A program with a main window passes
// that. A console program, a service or a test has none, and on Linux
// there is no other way to get one: CHostWindow is a hidden top-level
// window made for the purpose, as korvane_host_window_create is for C hosts
// (it is that function's window, from the same library).
//
//     #include <Korvane.h>
//     #include <KorvaneHostWindow.h>
//
//     CHostWindow window("My Scanning Tool");   // before the managers made on it
//     CMemBufDSManager twain(window);
//
// The window belongs to the thread that made it, which must be the thread
// of the managers made on it. Declared before them, it is destroyed after
// them, as it must be. Header only: it needs nothing but the library.
#ifndef KORVANE_HOST_WINDOW_H
#define KORVANE_HOST_WINDOW_H

#include <windows.h>

#include <exception>

#include "KorvaneC.h"

// Thrown when no window could be made (the window class could not be
// registered, or the window not created).
class CHostWindowConstructionError : public std::exception {
public:
    const char* what() const noexcept override { return "Korvane: the host window could not be created"; }
};

class CHostWindow {
public:
    // A hidden window titled `title` (the product name TWAIN sees; null is
    // an empty title). Throws CHostWindowConstructionError.
    explicit CHostWindow(const char* title) {
        void* window = nullptr;
        if (korvane_host_window_create(title, &window) != KORVANE_SUCCESS) {
            throw CHostWindowConstructionError();
        }
        hwnd = static_cast<HWND>(window);
    }
    ~CHostWindow() { korvane_host_window_destroy(hwnd); }
    CHostWindow(const CHostWindow&) = delete;
    CHostWindow& operator=(const CHostWindow&) = delete;

    HWND GetHWND() const { return hwnd; }
    // So that it goes wherever a window is asked for: CMemBufDSManager twain(window).
    operator HWND() const { return hwnd; }

private:
    HWND hwnd = nullptr;
};

#endif  // KORVANE_HOST_WINDOW_H
