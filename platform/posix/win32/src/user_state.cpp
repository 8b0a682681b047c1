// The shared window, class and queue state, and the end of a thread: its
// windows and its queue go with it, as on Windows.
#include "user_state.h"

#include "atoms.h"

#include <algorithm>
#include <string>

namespace win32layer {
namespace {

// Windows take a thread's windows with the thread. They go silently here:
// the thread can no longer run their procedures. Messages sent to the
// thread and not yet processed answer 0.
void ReleaseThread(DWORD threadId) {
    UserState& user = User();
    std::lock_guard<std::mutex> lock(user.mutex);
    const auto found = user.queues.find(threadId);
    if (found != user.queues.end()) {
        for (auto& sent : found->second->sent) {
            sent->done = true;
            sent->result = 0;
            sent->replyTo->wake.notify_all();
        }
        found->second->sent.clear();
    }
    std::vector<HWND> windows;
    for (const auto& [hwnd, window] : user.windows) {
        if (window.threadId == threadId) {
            windows.push_back(hwnd);
        }
    }
    for (HWND hwnd : windows) {
        RemoveWindowLocked(hwnd);
    }
    user.queues.erase(threadId);
}

struct ThreadExitCleanup {
    DWORD threadId = 0;
    ~ThreadExitCleanup() {
        if (threadId != 0) {
            ReleaseThread(threadId);
        }
    }
};

}  // namespace

UserState& User() {
    // Never destroyed: threads may still use it while the process exits.
    static UserState* state = new UserState();
    return *state;
}

Window* FindWindowLocked(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    auto& windows = User().windows;
    const auto found = windows.find(hwnd);
    return found != windows.end() ? &found->second : nullptr;
}

// Handles only grow, so a handle is never given twice in a process.
HWND NewWindowHandleLocked() {
    UserState& user = User();
    const std::uintptr_t value = user.nextHandle;
    user.nextHandle += 2;
    return reinterpret_cast<HWND>(value);
}

bool IsDescendantLocked(HWND hwnd, HWND ancestor) {
    for (const Window* window = FindWindowLocked(hwnd); window != nullptr && window->parent != nullptr;
         window = FindWindowLocked(window->parent)) {
        if (window->parent == ancestor) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD threadId) {
    auto& slot = User().queues[threadId];
    if (!slot) {
        slot = std::make_shared<ThreadQueue>(threadId);
    }
    return slot;
}

std::shared_ptr<ThreadQueue> CurrentQueueLocked() {
    thread_local ThreadExitCleanup cleanup;
    cleanup.threadId = GetCurrentThreadId();
    return QueueOfThreadLocked(cleanup.threadId);
}

void PostLocked(ThreadQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    queue.posted.push_back(msg);
    queue.wake.notify_all();
}

void RemoveWindowLocked(HWND hwnd) {
    UserState& user = User();
    const auto found = user.windows.find(hwnd);
    if (found == user.windows.end()) {
        return;
    }
    const auto queue = user.queues.find(found->second.threadId);
    if (queue != user.queues.end()) {
        auto& posted = queue->second->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                     posted.end());
    }
    for (auto& [other, window] : user.windows) {
        if (window.owner == hwnd) {
            window.owner = nullptr;
        }
        if (window.parent == hwnd) {
            window.parent = nullptr;
        }
    }
    --found->second.windowClass->windowCount;
    user.windows.erase(found);
}

WindowClass* FindClassLocked(LPCSTR classNameOrAtom) {
    if (classNameOrAtom == nullptr) {
        return nullptr;
    }
    auto& classes = User().classes;
    if (IS_INTRESOURCE(classNameOrAtom)) {
        const ATOM atom = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(classNameOrAtom));
        for (auto& [key, windowClass] : classes) {
            if (windowClass.atom == atom) {
                return &windowClass;
            }
        }
        return nullptr;
    }
    const auto found = classes.find(FoldCase(classNameOrAtom));
    return found != classes.end() ? &found->second : nullptr;
}

}  // namespace win32layer
