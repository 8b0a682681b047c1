// The waits with a time limit, through the real message queue: the limit
// ends a wait whose event never comes, a late event still ends it as the
// event, and every message is dispatched meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "manager_fixture.h"

#if !defined(_WIN32)
#include "win32_test.h"
#endif

using namespace testhost;
using testhost::BaseManagerTest;
using testhost::PumpWatchdog;

namespace {

// What a test wants done inside the notification procedure. It sits at namespace scope because
// Notify is a plain function without access to the fixture; SetUp clears it and `heard` so nothing
// carries over from the test before.
std::function<void(CDSManager*, TW_UINT16)> onEvent;
std::vector<TW_UINT16> heard;

// Records the message before running the handler and leaves `manager` alone afterwards, because a
// handler may delete the manager it was called for.
TW_UINT16 Notify(CDSManager* manager, TW_UINT16 message) {
    heard.push_back(message);
    if (onEvent) {
        onEvent(manager, message);
    }
    return 0;
}

constexpr UINT kHostMessage = WM_USER + 9;

// Looks only for the host's message, in any window of the calling thread, and leaves it in the
// queue. A test can therefore ask whether a wait took it without taking it itself.
bool HostMessageQueued() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, kHostMessage, kHostMessage, PM_NOREMOVE) != FALSE;
}

// Limits far beyond the watchdog's: a wait that should end by its event
// fails the test through the watchdog instead of by its limit.
constexpr DWORD kLongLimit = 60000;
// Short because the tests that use it really wait it out.
constexpr DWORD kShortLimit = 50;

// Posts a source event from another thread after a while, as a source
// whose scan takes time does.
class LateEvent {
public:
    // The 100 ms delay gives the calling thread time to enter its wait, so the event meets a wait
    // already running. The message is captured by value since the thread outlives the constructor.
    explicit LateEvent(TW_UINT16 twMessage)
        : thread_([twMessage] {
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              Dsm::Get().PostEvent(twMessage);
          }) {}
    // Joining here keeps the posting thread within the scope of the wait it serves; destroying a
    // joinable std::thread would end the program.
    ~LateEvent() { thread_.join(); }
    LateEvent(const LateEvent&) = delete;
    LateEvent& operator=(const LateEvent&) = delete;

private:
    std::thread thread_;
};

class BoundedWaits : public BaseManagerTest {
protected:
    void SetUp() override {
        BaseManagerTest::SetUp();
        onEvent = nullptr;
        heard.clear();
        manager->SetNotificationProc(Notify);
    }
    void TearDown() override {
        // Dropped before the base fixture takes the manager down, so an event raised during that
        // work can't run a handler that captured the finished test.
        onEvent = nullptr;
        BaseManagerTest::TearDown();
    }
};

TEST_F(BoundedWaits, TheLimitEndsAWaitWhoseEventNeverComesAfterPumpingEverything) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
    // MSG_NULL reaches the notification procedure but is no reason for the wait to end, so the
    // limit still has to.
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    EXPECT_EQ(manager->WaitTillDSReadyFor(kShortLimit), KORVANE_WAIT_TIMED_OUT);
    EXPECT_FALSE(HostMessageQueued()) << "the host's message was dispatched";
    EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_NULL})) << "the source's message was offered";
    // Two messages were dispatched but one triplet was sent: the host's message went to the host
    // window and was never offered to the source.
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kProcessEvent}));
    EXPECT_TRUE(manager->dsEnabled) << "nothing changed by the limit";
    EXPECT_FALSE(manager->DSIsReady());
    EXPECT_TRUE(manager->waiting) << "left by its limit, not by EndWait";

    // The same manager can wait again after a timeout, and this limit leaves the source open as
    // well.
    EXPECT_EQ(manager->WaitTillDSCloseFor(kShortLimit), KORVANE_WAIT_TIMED_OUT);
    EXPECT_TRUE(manager->DSIsOpen());
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(BoundedWaits, ALateEventEndsTheWaitAsTheEvent) {
    struct Case {
        const char* name;
        DWORD limit;
    } cases[] = {{"a limit", kLongLimit}, {"INFINITE", INFINITE}};
    for (const Case& c : cases) {
        OpenAndEnable();
        PumpWatchdog watchdog;
        {
            // Timed out once, then the event comes during a second wait.
            EXPECT_EQ(manager->WaitTillDSReadyFor(0), KORVANE_WAIT_TIMED_OUT) << c.name;
            // Created after the zero limit has run out, so the event can only end the second wait.
            // With the 60000 ms limit, a done result after about 100 ms comes from the event.
            LateEvent late(MSG_XFERREADY);
            EXPECT_EQ(manager->WaitTillDSReadyFor(c.limit), KORVANE_WAIT_DONE) << c.name;
        }
        EXPECT_TRUE(manager->DSIsReady()) << c.name;
        EXPECT_EQ(manager->GetTWStatus(), TWRC_DSEVENT) << c.name << ": the call that brought the event";

        // The close wait is done when the source has closed, so the handler closes it on the
        // request.
        onEvent = [](CDSManager* m, TW_UINT16 message) {
            if (message == MSG_CLOSEDSREQ) {
                m->CloseDS();
            }
        };
        {
            LateEvent late(MSG_CLOSEDSREQ);
            EXPECT_EQ(manager->WaitTillDSCloseFor(c.limit), KORVANE_WAIT_DONE) << c.name;
        }
        EXPECT_FALSE(manager->DSIsOpen()) << c.name;
        EXPECT_FALSE(watchdog.fired()) << c.name;
        onEvent = nullptr;
    }
}

TEST_F(BoundedWaits, WaitsWhoseEndAlreadyHoldsTakeNoMessage) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<KorvaneWaitResult()> wait;
        KorvaneWaitResult result;
    };
    // The lambdas reach the manager through `this` when they are called, because each pass
    // replaces it before `arrange` runs.
    const Case cases[] = {
        {"ready already", [this] { MakeReady(); }, [this] { return manager->WaitTillDSReadyFor(0); },
         KORVANE_WAIT_DONE},
        {"open, not enabled", [this] { Open(); }, [this] { return manager->WaitTillDSReadyFor(kLongLimit); },
         KORVANE_WAIT_FAILED},
        {"nothing open (close)", [] {}, [this] { return manager->WaitTillDSCloseFor(0); }, KORVANE_WAIT_DONE},
        {"no time at all", [this] { OpenAndEnable(); }, [this] { return manager->WaitTillDSReadyFor(0); },
         KORVANE_WAIT_TIMED_OUT},
    };
    for (const Case& c : cases) {
        // Reset first: make_unique would otherwise build the new manager while the old one still
        // held the same host window.
        manager.reset();
        manager = std::make_unique<testhost::Probe<CDSManager>>(host.hwnd());
        c.arrange();
        // Posted after `arrange`, so that only the wait under test could have taken it.
        ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
        EXPECT_EQ(c.wait(), c.result) << c.name;
        EXPECT_TRUE(HostMessageQueued()) << c.name << ": no message may be taken";
        // Clears the message left behind, which would otherwise satisfy the next case's check by
        // itself.
        testhost::PumpPending();
        if (manager->DSIsOpen()) {
            EXPECT_TRUE(manager->CloseDS());
        }
    }
}

TEST_F(BoundedWaits, QuitAndEndWaitEndThemAsTheyEndTheOtherLoops) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    // Each wait gets a quit message of its own, and a quit is reported as a failed wait, neither
    // done nor timed out.
    PostQuitMessage(0);
    EXPECT_EQ(manager->WaitTillDSReadyFor(kLongLimit), KORVANE_WAIT_FAILED);
    PostQuitMessage(0);
    EXPECT_EQ(manager->WaitTillDSCloseFor(kLongLimit), KORVANE_WAIT_FAILED);

    onEvent = [](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_CLOSEDSREQ) {
            m->EndWait();
        }
    };
    // The order matters: the close request is dispatched first and its handler calls EndWait, so
    // the host's message behind it shows whether the loop took one message too many.
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
    EXPECT_EQ(manager->WaitTillDSReadyFor(kLongLimit), KORVANE_WAIT_FAILED);
    EXPECT_TRUE(HostMessageQueued()) << "the loop left right after the handler";
    // EndWait clears the flag, whereas a wait that ran into its limit leaves it set.
    EXPECT_FALSE(manager->waiting);
    EXPECT_FALSE(watchdog.fired());
}

// A message sent from another thread runs its handler inside the wait's
// take of a message, not through its dispatch: a handler there that deletes
// the manager must end the wait as well, without it reading the manager.
TEST_F(BoundedWaits, AManagerDeletedByAMessageSentFromAnotherThreadEndsTheWait) {
    struct Case {
        const char* name;
        std::function<KorvaneWaitResult(CDSManager*)> wait;
    } cases[] = {{"WaitTillDSReadyFor", [](CDSManager* m) { return m->WaitTillDSReadyFor(kLongLimit); }},
                 {"WaitTillDSCloseFor", [](CDSManager* m) { return m->WaitTillDSCloseFor(INFINITE); }}};
    for (const Case& c : cases) {
        // The handler of the previous case deleted the manager, so the second case needs a new one
        // with the procedure set again; the first uses the one from SetUp.
        if (!manager) {
            manager = std::make_unique<testhost::Probe<CDSManager>>(host.hwnd());
            manager->SetNotificationProc(Notify);
        }
        OpenAndEnable();
        onEvent = [this](CDSManager*, TW_UINT16 message) {
            if (message == MSG_CLOSEDSREQ) {
                manager.reset();
            }
        };
        PumpWatchdog watchdog;
        // Copied before the thread starts, since the handler deletes the manager on this thread
        // while the sender is still inside SendMessageA.
        const HWND eventWindow = manager->hEventWnd;
        const UINT eventMessage = dsm().EventMessage();
        std::thread sender([eventWindow, eventMessage] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendMessageA(eventWindow, eventMessage, MSG_CLOSEDSREQ, 0);
        });
        // The raw pointer is dangling once the wait returns, so only the returned result and the
        // fixture's own pointer are checked.
        EXPECT_EQ(c.wait(manager.get()), KORVANE_WAIT_FAILED) << c.name;
        sender.join();
        EXPECT_EQ(manager, nullptr) << c.name;
        EXPECT_FALSE(watchdog.fired()) << c.name << ": the wait ended with the handler, not by the watchdog";
        onEvent = nullptr;
    }
}

// The handler of a message sent from another thread ends the wait without
// anything posted after it: EndWait, or a notification procedure that throws.
TEST_F(BoundedWaits, AnEndBroughtByAMessageSentFromAnotherThreadEndsTheWait) {
    struct Case {
        const char* name;
        std::function<void(CDSManager*)> react;
        bool threw;
    } cases[] = {{"EndWait", [](CDSManager* m) { m->EndWait(); }, false},
                 {"a throwing handler", [](CDSManager*) { throw std::runtime_error("handler"); }, true}};
    // Opened once for both cases, as neither reaction closes the source or deletes the manager.
    OpenAndEnable();
    for (const Case& c : cases) {
        // Copied so that onEvent, which outlives this pass, holds no reference into the local
        // array.
        auto react = c.react;
        onEvent = [react](CDSManager* m, TW_UINT16 message) {
            if (message == MSG_CLOSEDSREQ) {
                react(m);
            }
        };
        PumpWatchdog watchdog;
        const HWND eventWindow = manager->hEventWnd;
        const UINT eventMessage = dsm().EventMessage();
        // SendMessageA returns only after the window procedure has run on the waiting thread, and
        // it leaves nothing in the queue. The wait must notice its end without another message to
        // wake it.
        std::thread sender([eventWindow, eventMessage] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendMessageA(eventWindow, eventMessage, MSG_CLOSEDSREQ, 0);
        });
        EXPECT_EQ(manager->WaitTillDSReadyFor(kLongLimit), KORVANE_WAIT_FAILED) << c.name;
        sender.join();
        EXPECT_FALSE(watchdog.fired()) << c.name << ": the wait ran on after its end";
        // Both cases return the same result; the stored exception is what tells them apart, and
        // EndWait leaves none.
        EXPECT_EQ(manager->TakeNotificationError() != nullptr, c.threw) << c.name;
    }
}

#if !defined(_WIN32)
TEST_F(BoundedWaits, AFailingQueueEndsTheWait) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    // The queue is empty, so the wait has to block, and the armed failure makes that blocking call
    // fail. The wait must give up at once instead of retrying until its limit.
    win32layer::test::FailNext(win32layer::test::Op::MsgWaitForMultipleObjectsEx);
    EXPECT_EQ(manager->WaitTillDSReadyFor(kLongLimit), KORVANE_WAIT_FAILED);
    EXPECT_TRUE(dsm().Calls().empty());
    EXPECT_FALSE(watchdog.fired());
}
#endif

}  // namespace
