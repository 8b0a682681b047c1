// The state behind windows, window classes and message queues. One mutex
// guards all of it; it is never held while a window procedure runs, since
// procedures call back into the layer.
#ifndef KORVANE_WIN32_USER_STATE_H
#define KORVANE_WIN32_USER_STATE_H

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace win32layer {

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    int windowExtraBytes = 0;
    int windowCount = 0;  // a class with windows cannot be unregistered
};

struct Window {
    WindowClass* windowClass = nullptr;
    DWORD threadId = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    WNDPROC proc = nullptr;
    std::string text;
    std::vector<unsigned char> extraBytes;
    bool destroying = false;
};

struct ThreadQueue;

// A message sent from another thread, processed by the owner thread inside
// its GetMessageA/PeekMessageA (or while it waits on a send of its own).
struct SentMessage {
    enum class Kind { Message, Destroy };
    Kind kind = Kind::Message;
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> replyTo;
};

struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}
    DWORD threadId;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPending = false;
    int quitCode = 0;
    std::condition_variable wake;  // waits with UserState::mutex
};

struct UserState {
    std::mutex mutex;
    std::map<HWND, Window> windows;  // handles only grow: creation order
    std::map<std::string, WindowClass> classes;  // by folded name
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::uintptr_t nextHandle = 0x10010;
};

UserState& User();

// The helpers named ...Locked expect UserState::mutex held.
Window* FindWindowLocked(HWND hwnd);
HWND NewWindowHandleLocked();
bool IsDescendantLocked(HWND hwnd, HWND ancestor);
// The queue of `threadId`, made on first use.
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD threadId);
// The calling thread's queue; its windows and queue go when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueueLocked();
void PostLocked(ThreadQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Takes the window out: drops its queued messages, frees its owned and
// child windows of the link to it.
void RemoveWindowLocked(HWND hwnd);
WindowClass* FindClassLocked(LPCSTR classNameOrAtom);
// Runs the sent messages waiting in `queue`, unlocking around each.
void ProcessSentMessagesLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue);

// Calls the window's procedure on the calling thread; 0 if it has gone.
// The mutex must not be held.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers a sent message: directly on the window's own thread, otherwise
// through its owner's queue, waiting for the answer. False if the window
// does not exist. The mutex must not be held.
bool DeliverSent(SentMessage::Kind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                 LRESULT& result);
// The whole destruction of a window of the calling thread.
BOOL DestroyWindowOfThisThread(HWND hwnd);

}  // namespace win32layer

#endif  // KORVANE_WIN32_USER_STATE_H
