// Calling window procedures: dispatching posted messages and sending
// messages, across threads through the owner's queue as Windows does.
#include <windows.h>
#include <win32_test.h>

#include "failure_injection.h"
#include "user_state.h"

namespace win32layer {

// Runs window procedures for sent and dispatched messages. A send to a window of the calling
// thread runs at once; otherwise a shared record goes into the owner's queue, and the sender
// sleeps on its own queue until the owner marks it done. Window lookups and queue changes happen
// under the one user-state mutex, but procedures run with it released, because they may call back
// into functions that lock it. So a procedure pointer is copied out under the lock, and a window
// pointer is not used after unlocking.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(User().mutex);
        const Window* window = FindWindowLocked(hwnd);
        if (window == nullptr) {
            return 0;
        }
        proc = window->proc;
    }
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

namespace {

LRESULT Run(const SentMessage& sent) {
    if (sent.kind == SentMessage::Kind::Destroy) {
        DestroyWindowOfThisThread(sent.hwnd);
        return 0;
    }
    return CallWindowProcedure(sent.hwnd, sent.message, sent.wParam, sent.lParam);
}

}  // namespace

void ProcessSentMessagesLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
    while (!queue.sent.empty()) {
        std::shared_ptr<SentMessage> sent = queue.sent.front();
        // Popped before unlocking, so a procedure that itself pumps messages cannot run the same
        // entry again.
        queue.sent.pop_front();
        lock.unlock();
        const LRESULT result = Run(*sent);
        lock.lock();
        // The result is stored before the sender is woken, and under the mutex, so a sender that
        // sees done also sees the answer.
        sent->result = result;
        sent->done = true;
        sent->replyTo->wake.notify_all();
        sent->replyTo.reset();
    }
}

bool DeliverSent(SentMessage::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT& result) {
    std::unique_lock<std::mutex> lock(User().mutex);
    const Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) {
        return false;
    }
    // Shared ownership: the target's queue and this waiting call both hold the record, and the
    // processing loop drops the queue's reference before running it.
    auto sent = std::make_shared<SentMessage>();
    sent->kind = kind;
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    if (window->threadId == GetCurrentThreadId()) {
        lock.unlock();
        result = Run(*sent);
        return true;
    }
    std::shared_ptr<ThreadQueue> own = CurrentQueueLocked();
    std::shared_ptr<ThreadQueue> target = QueueOfThreadLocked(window->threadId);
    sent->replyTo = own;
    target->sent.push_back(sent);
    target->wake.notify_all();
    // While waiting, answer what others send to this thread: two threads
    // sending to each other must not deadlock.
    while (!sent->done) {
        // If A sends to B and B's procedure sends back to A, A runs that message here, B's wait
        // ends, B's procedure returns, and A's own message is then marked done.
        ProcessSentMessagesLocked(lock, *own);
        // Checked again because processing releases the mutex: the answer may have arrived
        // meanwhile, and its notification would not be repeated.
        if (!sent->done) {
            own->wake.wait(lock);
        }
    }
    result = sent->result;
    return true;
}

}  // namespace win32layer

extern "C" {

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!win32layer::DeliverSent(win32layer::SentMessage::Kind::Message, hwnd, message, wParam, lParam, result)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return result;
}

// A message for a window destroyed since it was posted calls nothing.
LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    using namespace win32layer;
    if (ShouldFail(win32layer::test::Op::DispatchMessageA)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (msg->hwnd == nullptr) {
        return 0;  // a thread message has no procedure
    }
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(User().mutex);
        const Window* window = FindWindowLocked(msg->hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Unlike a send, a dispatch is not forwarded to the owner thread; it fails with 0.
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
        proc = window->proc;
    }
    return proc != nullptr ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

}  // extern "C"
