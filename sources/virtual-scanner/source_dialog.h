// The source's own user interface, where the platform gives it one: on
// Windows a small modeless dialog owned by the application's window, with
// the scan mode, the resolution, Scan and Cancel. Elsewhere there is none,
// and Open says so.
#ifndef KORVANE_VIRTUAL_SCANNER_SOURCE_DIALOG_H
#define KORVANE_VIRTUAL_SCANNER_SOURCE_DIALOG_H

#include <windows.h>

#include <cstdint>

#include "KorvaneTwain.h"

namespace vscan {

class SourceDialog {
public:
    // What the user does in the dialog; called on the thread that opened it,
    // from the application's message loop.
    class Listener {
    public:
        virtual void OnScan(TW_UINT16 pixelType, std::uint32_t dpi) = 0;
        virtual void OnCancel() = 0;

    protected:
        ~Listener() = default;
    };

    explicit SourceDialog(Listener& listener) : listener_(listener) {}
    ~SourceDialog() { Close(); }
    SourceDialog(const SourceDialog&) = delete;
    SourceDialog& operator=(const SourceDialog&) = delete;

    // Shows the dialog with these choices preselected; false when the
    // platform has no dialog or it cannot be made.
    bool Open(HWND owner, TW_UINT16 pixelType, std::uint32_t dpi);
    void Close();
    HWND window() const { return window_; }
    // Gives the dialog its keyboard navigation for a message the
    // application offers; true when the dialog took it.
    bool Handles(const MSG& msg);

private:
#if defined(_WIN32)
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Command(WORD id);
#endif

    Listener& listener_;
    HWND window_ = nullptr;
    HWND mode_ = nullptr;
    HWND resolution_ = nullptr;
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_SOURCE_DIALOG_H
