// One queue per thread: posted messages in order and through filters,
// blocking retrieval, WM_QUIT, messages sent across threads, and messages
// for windows that are gone.
#include <windows.h>
#include <win32_test.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "recording_window.h"
#include "test_host.h"

namespace {

// Posts, sends and waits for messages on the test thread's own queue and checks what comes back,
// in which order and with which last error. Windows come from testhost::Make, whose procedure logs
// what reaches it, so a test can tell a message that was retrieved from one that was dispatched.
// The tests share one thread and so one queue, which the fixture empties after each test. Where
// the main thread waits for another thread's message, a PumpWatchdog is held during the wait and
// checked afterwards.
class MessageQueue : public testhost::Test {
protected:
    void TearDown() override {
        MSG msg;
        // Removing with no filter also takes a pending quit, so a test that stopped at a failed
        // assertion leaves nothing for the next one to retrieve.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        testhost::Test::TearDown();
    }
};

TEST_F(MessageQueue, PostedMessagesComeInOrderThroughWindowAndRangeFilters) {
    HWND first = testhost::Make();
    HWND second = testhost::Make();
    HWND child = testhost::Make("", WS_CHILD, first);
    // The wParam values 1 to 4 number the posts. The filters below take out 2 and then 3, which
    // leaves 1 and 4 to come in posting order.
    ASSERT_TRUE(PostMessageA(first, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageA(second, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessageA(child, WM_APP, 3, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 3, 4, 0)) << "a null window posts to the thread";
    EXPECT_EQ(win32layer::test::QueuedMessages(), 4);

    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    // A null window lets the messages of the thread's windows through, so the range alone decides.
    // The WM_USER messages lie below WM_APP, which leaves the child's as the one match.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, child);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(win32layer::test::QueuedMessages(), 2) << "PM_NOREMOVE leaves the message";
    // The window's single message went with the first peek, so the filter finds nothing although
    // two messages are still queued.
    EXPECT_FALSE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));

    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, first);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_EQ(win32layer::test::QueuedMessages(), 0);
    // The child goes with its parent, so it needs no call of its own.
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(MessageQueue, DispatchReturnsTheProcedureResult) {
    HWND hwnd = testhost::Make();
    // The recording procedure returns this answer without calling DefWindowProcA, so the 77 below
    // shows that the dispatch passed on the procedure's own result.
    testhost::Answer(WM_USER + 5, 77);
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 5, 9, 10));
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(DispatchMessageA(&msg), 77);
    const auto log = testhost::Log();
    // Creating the window has logged messages too, so the dispatched one is looked for at the end
    // of the log.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(log.back().wParam, 9u);
    EXPECT_EQ(log.back().lParam, 10);
    DestroyWindow(hwnd);
}

TEST_F(MessageQueue, MessagesForADestroyedWindowAreDroppedAndNeverDispatched) {
    HWND doomed = testhost::Make();
    HWND living = testhost::Make();
    ASSERT_TRUE(PostMessageA(doomed, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(living, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(doomed, WM_USER + 3, 0, 0));
    MSG early{};
    // PM_NOREMOVE copies the message and leaves it queued, so the destruction still has both of
    // the doomed window's messages to drop.
    ASSERT_TRUE(PeekMessageA(&early, doomed, 0, 0, PM_NOREMOVE));
    DestroyWindow(doomed);

    // Three messages were posted and two of them were for the doomed window, which leaves one.
    EXPECT_EQ(win32layer::test::QueuedMessages(), 1);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, living);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // A copy taken before the window went reaches no procedure.
    const std::size_t logged = testhost::Log().size();
    SetLastError(0);
    EXPECT_EQ(DispatchMessageA(&early), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(testhost::Log().size(), logged);
    DestroyWindow(living);
}

// The other thread's sent message can only be answered inside this
// thread's GetMessageA, so its post comes while GetMessageA waits.
TEST_F(MessageQueue, GetMessageWaitsForAnotherThreadAndRunsSentMessagesMeanwhile) {
    HWND hwnd = testhost::Make();
    testhost::Answer(WM_USER + 1, 5);
    testhost::PumpWatchdog watchdog;
    std::atomic<bool> senderDone{false};
    LRESULT sentResult = 0;
    std::thread sender([&] {
        // SendMessageA returns after the window's thread has run the procedure. WM_USER + 2 can
        // therefore not be queued before WM_USER + 1 has been answered.
        sentResult = SendMessageA(hwnd, WM_USER + 1, 0, 0);
        PostMessageA(hwnd, WM_USER + 2, 0, 0);
        senderDone = true;
    });

    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    while (!senderDone) {  // only if the watchdog ended the wait early
        // The sender may still be blocked in SendMessageA, and joining it then would hang. Peeking
        // lets this thread run the sent message, while PM_NOREMOVE leaves posted ones in the
        // queue.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::yield();
    }
    // sentResult is a plain variable written by the sender, so it is read after the join.
    sender.join();

    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(got, TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2)) << "a sent message is not returned";
    EXPECT_EQ(sentResult, 5);
    const auto log = testhost::Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(log.back().thread, GetCurrentThreadId()) << "sent messages run on the window's thread";
    DestroyWindow(hwnd);
}

TEST_F(MessageQueue, PostQuitMessageEndsTheLoopAfterThePostedMessages) {
    HWND hwnd = testhost::Make();
    // The quit is requested before the message is posted and still comes out after it: WM_QUIT is
    // held back until no posted message is left.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));
    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    // FALSE is what ends an ordinary message loop. The exit code given to PostQuitMessage arrives
    // in wParam.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit is taken once";
    DestroyWindow(hwnd);
}

TEST_F(MessageQueue, AQuitPostedFromAnotherThreadEndsAWaitingGetMessage) {
    testhost::PumpWatchdog watchdog;
    // The id is taken here because GetCurrentThreadId inside the lambda would name the poster.
    // PostQuitMessage would likewise reach the poster's own queue.
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessageA(self, WM_QUIT, 9, 0); });
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    poster.join();
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(got, FALSE);
    EXPECT_EQ(msg.wParam, 9u);
}

// Waiting for input with a limit: what counts as input, and the limit.
TEST_F(MessageQueue, MsgWaitReportsInputOrTheLimit) {
    // With no handles, WAIT_OBJECT_0 + 0 stands for input in the queue. MWMO_INPUTAVAILABLE makes
    // input that was already there count, not just new arrivals.
    auto wait = [](DWORD ms) { return MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE); };
    EXPECT_EQ(wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "an empty queue";
    EXPECT_EQ(wait(20), static_cast<DWORD>(WAIT_TIMEOUT));

    HWND doomed = testhost::Make();
    ASSERT_TRUE(PostMessageA(doomed, WM_USER, 0, 0));
    DestroyWindow(doomed);
    EXPECT_EQ(wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a message for a destroyed window is no input";

    ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
    EXPECT_EQ(wait(0), static_cast<DWORD>(WAIT_OBJECT_0)) << "input queued before the call counts";
    EXPECT_EQ(win32layer::test::QueuedMessages(), 1) << "and is not taken";
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    PostQuitMessage(0);
    EXPECT_EQ(wait(0), static_cast<DWORD>(WAIT_OBJECT_0)) << "so does a quit";
    // The quit has to be taken, or the endless wait below would return at once without the other
    // thread's post.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    testhost::PumpWatchdog watchdog;
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] {
        // The delay gives the main thread time to be waiting when the post comes. The result is
        // the same if it is late, since queued input counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostThreadMessageA(self, WM_USER + 1, 0, 0);
    });
    EXPECT_EQ(wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0)) << "another thread's post wakes it";
    poster.join();
    EXPECT_FALSE(watchdog.fired());

    HANDLE handle = nullptr;
    SetLastError(0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &handle, 0, QS_ALLINPUT, 0), static_cast<DWORD>(WAIT_FAILED))
        << "only the queue can be waited for";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MessageQueue, AThreadCanBePostedToBeforeItFirstAsksForMessages) {
    std::mutex mutex;
    std::condition_variable cv;
    // 0 means the worker has not published its id yet, and no thread has that id.
    DWORD workerId = 0;
    bool posted = false;
    MSG received{};
    // A start value that is neither TRUE nor FALSE shows whether the worker got as far as its
    // peek.
    BOOL got = -2;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        workerId = GetCurrentThreadId();
        cv.notify_all();
        // Waiting releases the mutex so the main thread can read the id and post. The worker stays
        // alive until posted is set, and its peek is its first request for a message.
        cv.wait(lock, [&] { return posted; });
        got = PeekMessageA(&received, nullptr, 0, 0, PM_REMOVE);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return workerId != 0; });
        EXPECT_TRUE(PostThreadMessageA(workerId, WM_USER + 7, 0, 0));
        posted = true;
        cv.notify_all();
    }
    worker.join();
    EXPECT_EQ(got, TRUE);
    EXPECT_EQ(received.message, static_cast<UINT>(WM_USER + 7));
}

TEST_F(MessageQueue, InvalidTargetsAndRecordsFail) {
    HWND stale = testhost::Make();
    DestroyWindow(stale);
    MSG msg{};
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(stale, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(stale, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    // The failure value is -1 because GetMessageA already uses 0 for WM_QUIT. A loop that tests
    // for nonzero alone would go on after this error.
    EXPECT_EQ(GetMessageA(&msg, stale, 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PeekMessageA(&msg, stale, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

}  // namespace
