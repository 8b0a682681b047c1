// A window's values (GetWindowLong and friends), its text and the default
// window procedure.
#include <windows.h>
#include <win32_test.h>

#include <cstring>
#include <string>

#include "failure_injection.h"
#include "user_state.h"

namespace win32layer {
namespace {

// The value at `index`: a named field or `size` bytes of the window's extra
// bytes. On a 64-bit build a 32-bit read of a pointer field is truncated,
// as GetWindowLongA's result is.
bool ReadValue(const Window& window, int index, std::size_t size, LONG_PTR& value) {
    switch (index) {
    case GWLP_WNDPROC: value = reinterpret_cast<LONG_PTR>(window.proc); return true;
    case GWLP_HINSTANCE: value = reinterpret_cast<LONG_PTR>(window.instance); return true;
    case GWLP_ID: value = window.id; return true;
    case GWL_STYLE: value = window.style; return true;
    case GWL_EXSTYLE: value = window.exStyle; return true;
    case GWLP_USERDATA: value = window.userData; return true;
    default: break;
    }
    if (index < 0 || static_cast<std::size_t>(index) + size > window.extraBytes.size()) {
        return false;
    }
    if (size == sizeof(LONG)) {
        LONG narrow = 0;
        std::memcpy(&narrow, window.extraBytes.data() + index, sizeof(narrow));
        value = narrow;
    } else {
        std::memcpy(&value, window.extraBytes.data() + index, sizeof(value));
    }
    return true;
}

// A 32-bit write cannot hold a procedure or instance address on a 64-bit
// build; it fails as on 64-bit Windows instead of storing a cut pointer.
bool WriteValue(Window& window, int index, std::size_t size, LONG_PTR value) {
    const bool holdsPointer = size >= sizeof(void*);
    switch (index) {
    case GWLP_WNDPROC:
        if (!holdsPointer) return false;
        window.proc = reinterpret_cast<WNDPROC>(value);
        return true;
    case GWLP_HINSTANCE:
        if (!holdsPointer) return false;
        window.instance = reinterpret_cast<HINSTANCE>(value);
        return true;
    case GWLP_ID: window.id = value; return true;
    case GWL_STYLE: window.style = static_cast<DWORD>(value); return true;
    case GWL_EXSTYLE: window.exStyle = static_cast<DWORD>(value); return true;
    case GWLP_USERDATA: window.userData = value; return true;
    default: break;
    }
    if (index < 0 || static_cast<std::size_t>(index) + size > window.extraBytes.size()) {
        return false;
    }
    if (size == sizeof(LONG)) {
        const auto narrow = static_cast<LONG>(value);
        std::memcpy(window.extraBytes.data() + index, &narrow, sizeof(narrow));
    } else {
        std::memcpy(window.extraBytes.data() + index, &value, sizeof(value));
    }
    return true;
}

LONG_PTR GetValue(HWND hwnd, int index, std::size_t size) {
    if (ShouldFail(win32layer::test::Op::GetWindowLongA)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lock(User().mutex);
    const Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR value = 0;
    if (!ReadValue(*window, index, size, value)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return value;
}

// The previous value. Success leaves the last error alone: a previous value
// of 0 is told from a failure only by clearing the error beforehand.
LONG_PTR SetValue(HWND hwnd, int index, std::size_t size, LONG_PTR value) {
    if (ShouldFail(win32layer::test::Op::SetWindowLongA)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::lock_guard<std::mutex> lock(User().mutex);
    Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    if (!ReadValue(*window, index, size, previous) || !WriteValue(*window, index, size, value)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return previous;
}

// WM_GETTEXT: at most capacity - 1 characters and the terminator.
LRESULT CopyTextOut(HWND hwnd, WPARAM capacity, LPSTR buffer) {
    if (capacity == 0 || buffer == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(User().mutex);
    const Window* window = FindWindowLocked(hwnd);
    const std::string text = window != nullptr ? window->text : std::string();
    const std::size_t count = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<LRESULT>(count);
}

LRESULT StoreText(HWND hwnd, LPCSTR text) {
    std::lock_guard<std::mutex> lock(User().mutex);
    Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    window->text = text != nullptr ? text : "";
    return TRUE;
}

LRESULT TextLength(HWND hwnd) {
    std::lock_guard<std::mutex> lock(User().mutex);
    const Window* window = FindWindowLocked(hwnd);
    return window != nullptr ? static_cast<LRESULT>(window->text.size()) : 0;
}

}  // namespace
}  // namespace win32layer

extern "C" {

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
    return static_cast<LONG>(win32layer::GetValue(hwnd, index, sizeof(LONG)));
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(win32layer::SetValue(hwnd, index, sizeof(LONG), value));
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    return win32layer::GetValue(hwnd, index, sizeof(LONG_PTR));
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    return win32layer::SetValue(hwnd, index, sizeof(LONG_PTR), value);
}

// Through WM_GETTEXT, as Windows does for a window of the process: the
// window's procedure decides.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) {
        return 0;
    }
    text[0] = '\0';
    LRESULT copied = 0;
    if (!win32layer::DeliverSent(win32layer::SentMessage::Kind::Message, hwnd, WM_GETTEXT,
                                 static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text), copied)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(copied);
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    LRESULT stored = 0;
    if (!win32layer::DeliverSent(win32layer::SentMessage::Kind::Message, hwnd, WM_SETTEXT, 0,
                                 reinterpret_cast<LPARAM>(text), stored)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return stored != 0 ? TRUE : FALSE;
}

// The title is set here, from WM_NCCREATE's CREATESTRUCTA, as on Windows: a
// procedure that answers WM_NCCREATE itself leaves its window untitled.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace win32layer;
    if (ShouldFail(win32layer::test::Op::DefWindowProcA)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) {
            StoreText(hwnd, create->lpszName);
        }
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_GETTEXT:
        return CopyTextOut(hwnd, wParam, reinterpret_cast<LPSTR>(lParam));
    case WM_SETTEXT:
        return StoreText(hwnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXTLENGTH:
        return TextLength(hwnd);
    default:
        return 0;
    }
}

}  // extern "C"
