// The dialog on Windows: a small owned popup built from standard controls,
// modeless, so the application's message loop drives it.
#include "source_dialog.h"

#include <cstdio>

namespace vscan {
namespace {

constexpr char kClassName[] = "KorvaneVirtualScannerDialog";
constexpr WORD kModeId = 101;
constexpr WORD kResolutionId = 102;

struct Mode {
    TW_UINT16 pixelType;
    const char* label;
};

constexpr Mode kModes[] = {{TWPT_BW, "Black and white"}, {TWPT_GRAY, "Gray"}, {TWPT_RGB, "Color"}};
constexpr std::uint32_t kResolutions[] = {75, 100, 150, 200, 300, 600, 1200};

// Looks the module up by an address inside it, because GetModuleHandle(nullptr) would name the
// host program when this code runs in a DLL. The reference count stays unchanged, so no
// FreeLibrary is owed.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

HWND Control(HWND parent, const char* className, const char* text, DWORD style, int x, int y, int width,
             int height, WORD id) {
    // For a child window the menu argument carries the control id, which WM_COMMAND later hands
    // back in the low word of wParam.
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ThisModule(), nullptr);
}

// The value travels as item data beside its label, so Chosen reads it back without parsing text.
void AddChoice(HWND combo, const char* label, std::uint32_t value, bool selected) {
    const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
    SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
    if (selected) {
        SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// CB_ERR means nothing is selected, as when Open was given a pixel type outside kModes; the
// fallback then stands in.
std::uint32_t Chosen(HWND combo, std::uint32_t fallback) {
    const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? fallback
                           : static_cast<std::uint32_t>(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

}  // namespace

bool SourceDialog::Open(HWND owner, TW_UINT16 pixelType, std::uint32_t dpi) {
    // Reopening replaces the earlier dialog, so at most one window belongs to this object.
    Close();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &SourceDialog::Procedure;
    wc.hInstance = ThisModule();
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // A class background given as a system colour must be the colour index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    // The class may still be registered for another session's dialog, and that registration serves
    // here too.
    if (RegisterClassA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    window_ = CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, "Korvane Virtual Scanner",
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 300, 160, owner,
                              nullptr, ThisModule(), this);
    if (window_ == nullptr) {
        UnregisterClassA(kClassName, ThisModule());
        return false;
    }
    Control(window_, "STATIC", "Mode:", 0, 12, 16, 90, 20, 0);
    // The height of a drop-down combo box includes its opened list, hence 120 rather than one
    // line.
    mode_ = Control(window_, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 110, 12, 160, 120,
                    kModeId);
    for (const Mode& mode : kModes) {
        AddChoice(mode_, mode.label, mode.pixelType, mode.pixelType == pixelType);
    }
    Control(window_, "STATIC", "Resolution:", 0, 12, 46, 90, 20, 0);
    resolution_ = Control(window_, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 110, 42, 160,
                          160, kResolutionId);
    bool listed = false;
    for (std::uint32_t value : kResolutions) {
        char label[32];
        std::snprintf(label, sizeof label, "%u dpi", static_cast<unsigned>(value));
        AddChoice(resolution_, label, value, value == dpi);
        listed = listed || value == dpi;
    }
    // A resolution outside the list still has to be shown as the current one: 240 is appended
    // after 1200 as "240 dpi" and selected.
    if (!listed) {
        char label[32];
        std::snprintf(label, sizeof label, "%u dpi", static_cast<unsigned>(dpi));
        AddChoice(resolution_, label, dpi, true);
    }
    Control(window_, "BUTTON", "Scan", BS_DEFPUSHBUTTON | WS_TABSTOP, 110, 82, 75, 26, IDOK);
    Control(window_, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 195, 82, 75, 26, IDCANCEL);
    ShowWindow(window_, SW_SHOW);
    return true;
}

void SourceDialog::Close() {
    if (window_ == nullptr) {
        return;
    }
    // The members and the window's back pointer are cleared before DestroyWindow, so messages sent
    // during destruction find no object and get default handling.
    const HWND window = window_;
    window_ = mode_ = resolution_ = nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    // Fails harmlessly while another session's dialog still uses it.
    UnregisterClassA(kClassName, ThisModule());
}

// IsDialogMessageA also dispatches what it accepts, so after true the message must not be
// dispatched again. Tab moves between the WS_TABSTOP controls, and Esc arrives as an IDCANCEL
// command.
bool SourceDialog::Handles(const MSG& msg) {
    return window_ != nullptr && IsDialogMessageA(window_, const_cast<MSG*>(&msg)) != FALSE;
}

LRESULT CALLBACK SourceDialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // CreateWindowExA passes the object through lpCreateParams. Messages that come before
    // WM_NCCREATE find a null pointer and take the default path.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SourceDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        // Combo boxes send WM_COMMAND too, but with nonzero notification codes, so the BN_CLICKED
        // test keeps them out.
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            self->Command(LOWORD(wParam));
            return 0;
        }
        // Closing by the title bar counts as Cancel. Default handling would destroy the window
        // while window_ still held its handle.
        if (message == WM_CLOSE) {
            self->Command(IDCANCEL);
            return 0;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void SourceDialog::Command(WORD id) {
    if (id == IDOK) {
        // Both choices are read before OnScan runs, and nothing touches the object afterwards, so
        // the listener may close the dialog from within the call.
        listener_.OnScan(static_cast<TW_UINT16>(Chosen(mode_, TWPT_RGB)), Chosen(resolution_, 100));
    } else if (id == IDCANCEL) {
        listener_.OnCancel();
    }
}

}  // namespace vscan
