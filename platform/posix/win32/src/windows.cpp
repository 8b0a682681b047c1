// Creating and destroying windows, in the order of messages Windows uses.
#include <windows.h>
#include <win32_test.h>

#include <unistd.h>

#include <vector>

#include "failure_injection.h"
#include "user_state.h"

namespace win32layer {
namespace {

// Builds and tears down windows in the shared UserState table, releasing its mutex before a window
// procedure is called so that the procedure may use the API itself. CreateWindowExA enters the
// window in the table and then sends the creation messages, with AbandonCreation handling a
// refusal. Destruction marks the window, destroys the windows it owns, sends WM_DESTROY from the
// top down, then WM_NCDESTROY from the bottom up, removing each entry after its message.
// Procedures can destroy windows in between, so steps pass handles along and look them up again.
template <typename Pick>
std::vector<HWND> WindowsWhere(Pick pick) {
    // pick runs with this non-recursive mutex held, so it may only inspect the window it is given
    // and must not call anything that locks.
    std::lock_guard<std::mutex> lock(User().mutex);
    std::vector<HWND> picked;
    for (const auto& [hwnd, window] : User().windows) {
        if (pick(window)) {
            picked.push_back(hwnd);
        }
    }
    return picked;
}

// The owner of a top-level window is always top-level itself.
HWND TopLevelLocked(HWND hwnd) {
    const Window* window = FindWindowLocked(hwnd);
    // For a button in a panel in a frame, this climbs from button to panel to frame and returns
    // the frame. A handle without a window comes back unchanged.
    while (window != nullptr && window->parent != nullptr) {
        hwnd = window->parent;
        window = FindWindowLocked(hwnd);
    }
    return hwnd;
}

// WM_DESTROY goes to the window first, then down through its children.
void SendDestroyMessages(HWND hwnd) {
    CallWindowProcedure(hwnd, WM_DESTROY, 0, 0);
    const DWORD self = GetCurrentThreadId();
    // Listed after the window's own WM_DESTROY, so children its handler destroyed are left out and
    // any it created are included.
    std::vector<HWND> children =
        WindowsWhere([hwnd, self](const Window& w) { return w.parent == hwnd && w.threadId == self; });
    for (HWND child : children) {
        {
            std::lock_guard<std::mutex> lock(User().mutex);
            Window* window = FindWindowLocked(child);
            // A sibling's handler may have destroyed this child since the list was made, or its
            // destruction may already be running further out.
            if (window == nullptr || window->destroying) {
                continue;
            }
            // From here a DestroyWindow on the child from a handler returns TRUE at once, so it
            // does not get a second WM_DESTROY.
            window->destroying = true;
        }
        // With children B and C of A, and D inside B, the order is A, B, D, C.
        SendDestroyMessages(child);
    }
}

// Children go first, each with its WM_NCDESTROY; a child of another thread
// is destroyed by its own thread. Then the window's WM_NCDESTROY, after
// which the handle is invalid.
void FinishDestruction(HWND hwnd) {
    const DWORD self = GetCurrentThreadId();
    for (HWND child : WindowsWhere([hwnd](const Window& w) { return w.parent == hwnd; })) {
        DWORD childThread = 0;
        {
            std::lock_guard<std::mutex> lock(User().mutex);
            Window* window = FindWindowLocked(child);
            if (window == nullptr) {
                continue;
            }
            childThread = window->threadId;
            if (childThread == self) {
                // Needed for children that SendDestroyMessages did not mark, such as those of a
                // window whose creation was abandoned.
                window->destroying = true;
            }
        }
        if (childThread == self) {
            FinishDestruction(child);
        } else {
            LRESULT ignored = 0;
            // Sent with the mutex released, because destroying the child on its own thread needs
            // it.
            DeliverSent(SentMessage::Kind::Destroy, child, 0, 0, 0, ignored);
        }
    }
    // The entry is still in the table, so the procedure can read its window values one last time,
    // for example to free what GWLP_USERDATA points to.
    CallWindowProcedure(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> lock(User().mutex);
    RemoveWindowLocked(hwnd);
}

// A window whose WM_NCCREATE or WM_CREATE refused gets only WM_NCDESTROY,
// as on Windows.
void AbandonCreation(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(User().mutex);
        Window* window = FindWindowLocked(hwnd);
        // The procedure may have destroyed the window itself before refusing; then nothing is left
        // to do here.
        if (window == nullptr || window->destroying) {
            return;
        }
        window->destroying = true;
    }
    FinishDestruction(hwnd);
}

bool Exists(HWND hwnd) {
    std::lock_guard<std::mutex> lock(User().mutex);
    return FindWindowLocked(hwnd) != nullptr;
}

}  // namespace

// Only the thread that made the window may destroy it. The mutex must not be held by the caller.
BOOL DestroyWindowOfThisThread(HWND hwnd) {
    const DWORD self = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(User().mutex);
        Window* window = FindWindowLocked(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->threadId != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying) {
            return TRUE;  // already on its way: the outer destruction ends it
        }
        // Set under the same lock as the check above, so one call at most goes on to tear the
        // window down.
        window->destroying = true;
        // Owned windows of other threads lose their owner instead.
        for (auto& [other, candidate] : User().windows) {
            // Done before the list below is made, which then holds only windows of this thread;
            // others would be refused with ERROR_ACCESS_DENIED.
            if (candidate.owner == hwnd && candidate.threadId != self) {
                candidate.owner = nullptr;
            }
        }
    }
    // Owned windows go first, completely, in the order they were made.
    for (HWND owned : WindowsWhere([hwnd](const Window& w) { return w.owner == hwnd; })) {
        DestroyWindowOfThisThread(owned);
    }
    SendDestroyMessages(hwnd);
    // A child's WM_DESTROY handler may destroy the parent, whose FinishDestruction then finishes
    // the child too. Back here the child is gone and must not get WM_NCDESTROY twice.
    if (Exists(hwnd)) {
        FinishDestruction(hwnd);
    }
    return TRUE;
}

}  // namespace win32layer

extern "C" {

// The parent argument becomes the parent with WS_CHILD and the owner without it. Null means
// failure.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    using namespace win32layer;
    if (ShouldFail(win32layer::test::Op::CreateWindowExA)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(User().mutex);
        WindowClass* windowClass = FindClassLocked(className);
        if (windowClass == nullptr) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        // A message-only window has neither parent nor owner.
        HWND relative = parent == HWND_MESSAGE ? nullptr : parent;
        if (relative != nullptr && FindWindowLocked(relative) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        // HWND_MESSAGE counts as no parent here, so WS_CHILD with it fails as well.
        if (child && relative == nullptr) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        Window window;
        window.windowClass = windowClass;
        window.threadId = GetCurrentThreadId();
        window.parent = child ? relative : nullptr;
        // Given a button in a dialog, the owner recorded is the dialog.
        window.owner = child ? nullptr : TopLevelLocked(relative);
        window.style = style;
        window.exStyle = exStyle;
        window.id = reinterpret_cast<LONG_PTR>(menu);
        window.instance = instance;
        // The window has its own copy, so setting GWLP_WNDPROC changes this window and not its
        // class.
        window.proc = windowClass->proc;
        // RegisterClassA refuses negative sizes, so the cast cannot wrap.
        window.extraBytes.assign(static_cast<std::size_t>(windowClass->windowExtraBytes), 0);
        hwnd = NewWindowHandleLocked();
        // In the table before the first message, since the procedure may already use the handle.
        User().windows.emplace(hwnd, std::move(window));
        // Counted under the lock that found the class, so UnregisterClassA cannot remove it in
        // between.
        ++windowClass->windowCount;
        CurrentQueueLocked();
    }

    CREATESTRUCTA create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    const auto createParam = reinterpret_cast<LPARAM>(&create);
    // The refusals differ: 0 for WM_NCCREATE, -1 for WM_CREATE. A refused WM_NCCREATE means
    // WM_CREATE is not sent.
    if (CallWindowProcedure(hwnd, WM_NCCREATE, 0, createParam) == 0 ||
        CallWindowProcedure(hwnd, WM_CREATE, 0, createParam) == -1) {
        AbandonCreation(hwnd);
        return nullptr;
    }
    // A procedure may have destroyed its window while it was being made.
    return Exists(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    if (win32layer::ShouldFail(win32layer::test::Op::DestroyWindow)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Owned windows are destroyed without coming through here, so they use up no injected failure.
    return win32layer::DestroyWindowOfThisThread(hwnd);
}

// Stays TRUE during destruction until WM_NCDESTROY has been handled.
BOOL WINAPI IsWindow(HWND hwnd) { return win32layer::Exists(hwnd) ? TRUE : FALSE; }

// A child's parent, or a pop-up's owner; null for other top-level windows.
HWND WINAPI GetParent(HWND hwnd) {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    const Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (window->parent != nullptr) {
        return window->parent;
    }
    // Null is also a normal answer; only a bad handle sets the last error.
    return (window->style & WS_POPUP) != 0 ? window->owner : nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    const Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId != nullptr) {
        *processId = static_cast<DWORD>(getpid());
    }
    return window->threadId;
}

}  // extern "C"

namespace win32layer {
namespace test {

// Windows still being destroyed are included until their entry is removed.
int LiveWindows() {
    std::lock_guard<std::mutex> lock(win32layer::User().mutex);
    return static_cast<int>(win32layer::User().windows.size());
}

}  // namespace test
}  // namespace win32layer
