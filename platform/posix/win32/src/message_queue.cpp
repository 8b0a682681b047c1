// Posting and retrieving messages: one queue per thread, posted messages in
// order, the quit flag after them, sent messages processed on the way.
#include <windows.h>
#include <win32_test.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "failure_injection.h"
#include "user_state.h"

namespace win32layer {
namespace {

// The window filter value that takes only messages posted to the thread.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

struct Filter {
    HWND hwnd;
    UINT first;
    UINT last;

    bool Accepts(const MSG& msg) const {
        if (hwnd == kThreadMessagesOnly) {
            if (msg.hwnd != nullptr) {
                return false;
            }
        } else if (hwnd != nullptr && msg.hwnd != hwnd && !IsDescendantLocked(msg.hwnd, hwnd)) {
            return false;
        }
        // 0, 0 (or an inverted range) takes every message.
        if ((first == 0 && last == 0) || first > last) {
            return true;
        }
        return msg.message >= first && msg.message <= last;
    }
};

// The first message the filter accepts. Messages for windows destroyed
// meanwhile are dropped on the way.
bool TakePostedLocked(ThreadQueue& queue, const Filter& filter, bool remove, MSG& out) {
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (it->hwnd != nullptr && FindWindowLocked(it->hwnd) == nullptr) {
            it = queue.posted.erase(it);
            continue;
        }
        if (filter.Accepts(*it)) {
            out = *it;
            if (remove) {
                queue.posted.erase(it);
            }
            return true;
        }
        ++it;
    }
    return false;
}

// The quit flag is seen once the posted messages are taken, whatever the
// filter, as on Windows.
bool TakeQuitLocked(ThreadQueue& queue, bool remove, MSG& out) {
    if (!queue.quitPending) {
        return false;
    }
    out = MSG{};
    out.message = WM_QUIT;
    out.wParam = static_cast<WPARAM>(queue.quitCode);
    out.time = GetTickCount();
    if (remove) {
        queue.quitPending = false;
    }
    return true;
}

// Anything a GetMessageA or PeekMessageA would act on now. Messages for
// windows destroyed meanwhile are dropped, so they never wake a waiter that
// then finds nothing.
bool HasInputLocked(ThreadQueue& queue) {
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (it->hwnd != nullptr && FindWindowLocked(it->hwnd) == nullptr) {
            it = queue.posted.erase(it);
        } else {
            return true;
        }
    }
    return !queue.sent.empty() || queue.quitPending;
}

bool IsFilterValidLocked(HWND hwnd) {
    return hwnd == nullptr || hwnd == kThreadMessagesOnly || FindWindowLocked(hwnd) != nullptr;
}

bool ThreadExists(DWORD threadId) {
    return threadId != 0 && access(("/proc/self/task/" + std::to_string(threadId)).c_str(), F_OK) == 0;
}

}  // namespace
}  // namespace win32layer

extern "C" {

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    using namespace win32layer;
    if (ShouldFail(win32layer::test::Op::GetMessageA) || msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::unique_lock<std::mutex> lock(User().mutex);
    if (!IsFilterValidLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    const Filter filter{hwnd, filterMin, filterMax};
    std::shared_ptr<ThreadQueue> queue = CurrentQueueLocked();
    for (;;) {
        ProcessSentMessagesLocked(lock, *queue);
        if (TakePostedLocked(*queue, filter, true, *msg) || TakeQuitLocked(*queue, true, *msg)) {
            return msg->message != WM_QUIT ? TRUE : FALSE;
        }
        queue->wake.wait(lock);
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    using namespace win32layer;
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock<std::mutex> lock(User().mutex);
    if (!IsFilterValidLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const Filter filter{hwnd, filterMin, filterMax};
    const bool remove = (removeMsg & PM_REMOVE) != 0;
    std::shared_ptr<ThreadQueue> queue = CurrentQueueLocked();
    ProcessSentMessagesLocked(lock, *queue);
    return TakePostedLocked(*queue, filter, remove, *msg) || TakeQuitLocked(*queue, remove, *msg) ? TRUE : FALSE;
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE*, DWORD milliseconds, DWORD, DWORD) {
    using namespace win32layer;
    if (ShouldFail(win32layer::test::Op::MsgWaitForMultipleObjectsEx) || count != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(User().mutex);
    std::shared_ptr<ThreadQueue> queue = CurrentQueueLocked();
    const auto hasInput = [&queue] { return HasInputLocked(*queue); };
    if (milliseconds == INFINITE) {
        queue->wake.wait(lock, hasInput);
        return WAIT_OBJECT_0;
    }
    return queue->wake.wait_for(lock, std::chrono::milliseconds(milliseconds), hasInput) ? WAIT_OBJECT_0
                                                                                       : WAIT_TIMEOUT;
}

// No keyboard here, so nothing to translate into characters.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

// A null window posts to the calling thread, as on Windows.
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    if (hwnd == nullptr) {
        PostLocked(*CurrentQueueLocked(), nullptr, message, wParam, lParam);
        return TRUE;
    }
    const Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PostLocked(*QueueOfThreadLocked(window->threadId), hwnd, message, wParam, lParam);
    return TRUE;
}

// The queue is made on demand for any live thread of the process, so a
// thread may be posted to before it first asks for messages.
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    std::shared_ptr<ThreadQueue> queue;
    if (threadId == GetCurrentThreadId()) {
        queue = CurrentQueueLocked();
    } else if (User().queues.count(threadId) != 0 || ThreadExists(threadId)) {
        queue = QueueOfThreadLocked(threadId);
    } else {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    PostLocked(*queue, nullptr, message, wParam, lParam);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    std::shared_ptr<ThreadQueue> queue = CurrentQueueLocked();
    queue->quitPending = true;
    queue->quitCode = exitCode;
}

}  // extern "C"

namespace win32layer {
namespace test {

// Posted messages, and the quit flag, which GetMessageA also returns.
int QueuedMessages() {
    using namespace win32layer;
    std::lock_guard<std::mutex> lock(User().mutex);
    std::shared_ptr<ThreadQueue> queue = CurrentQueueLocked();
    return static_cast<int>(queue->posted.size()) + (queue->quitPending ? 1 : 0);
}

}  // namespace test
}  // namespace win32layer
