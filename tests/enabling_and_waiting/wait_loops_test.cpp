// The modal wait loops, driven through the real message queue: the scripted
// source posts its events to the event window and the loops dispatch them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "manager_fixture.h"

using namespace testhost;
using testhost::BaseManagerTest;
using testhost::PumpWatchdog;

namespace {

// The notification procedure runs whatever the test put here.
std::function<void(CDSManager*, TW_UINT16)> onEvent;
// Messages in the order Notify was entered. Notify is a plain function with no context pointer, so
// its log sits at namespace scope and SetUp has to empty it for each test.
std::vector<TW_UINT16> heard;

// Logs the message before running the handler, so an event whose handler starts a nested wait
// stands ahead of the events that wait dispatches. The handler may delete the manager, so nothing
// here touches it afterwards.
TW_UINT16 Notify(CDSManager* manager, TW_UINT16 message) {
    heard.push_back(message);
    if (onEvent) {
        onEvent(manager, message);
    }
    return 0;
}

// A message for the host window, to see what a loop took from the queue.
constexpr UINT kHostMessage = WM_USER + 7;

bool HostMessageQueued() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, kHostMessage, kHostMessage, PM_NOREMOVE) != FALSE;
}

class WaitLoops : public BaseManagerTest {
protected:
    void SetUp() override {
        BaseManagerTest::SetUp();
        onEvent = nullptr;
        heard.clear();
        manager->SetNotificationProc(Notify);
    }
    void TearDown() override {
        // Handlers capture locals of the test body by reference, and those are gone by now.
        // Dropping the handler before the base class tears down keeps a late notification from
        // reaching them.
        onEvent = nullptr;
        BaseManagerTest::TearDown();
    }
};

TEST_F(WaitLoops, WaitTillDSReadyReturnsWhenTheReadyEventHasBeenDispatched) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
    EXPECT_TRUE(manager->WaitTillDSReady());
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_NULL, MSG_XFERREADY}));
    EXPECT_EQ(manager->GetTWStatus(), TWRC_DSEVENT) << "the code of the call that brought the event";
    EXPECT_TRUE(manager->waiting) << "left by its test, not by EndWait";
}

TEST_F(WaitLoops, LoopsWhoseConditionAlreadyHoldsTakeNoMessage) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<BOOL()> wait;
        BOOL result;
    };
    const Case cases[] = {
        {"ready already", [this] { MakeReady(); }, [this] { return manager->WaitTillDSReady(); }, TRUE},
        {"open, not enabled", [this] { Open(); }, [this] { return manager->WaitTillDSReady(); }, FALSE},
        {"nothing open (ready)", [] {}, [this] { return manager->WaitTillDSReady(); }, FALSE},
        {"nothing open (close)", [] {}, [this] { return manager->WaitTillDSClose(); }, FALSE},
    };
    for (const Case& c : cases) {
        manager.reset();
        manager = std::make_unique<testhost::Probe<CDSManager>>(host.hwnd());
        c.arrange();
        // Posted after arranging, so that nothing dispatched while arranging can take it. A loop
        // that fetched a message before testing its condition would remove this one.
        ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
        EXPECT_EQ(c.wait(), c.result) << c.name;
        EXPECT_TRUE(HostMessageQueued()) << c.name << ": no message may be taken";
        // Drains the host message, or the next case would find it queued whatever its own loop
        // did.
        testhost::PumpPending();
        if (manager->DSIsOpen()) {
            EXPECT_TRUE(manager->CloseDS());
        }
    }
}

// Takes the one WM_QUIT a loop left behind; -1 when there is none, -2 when
// there is more than one.
int TakeQuit() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        return -1;
    }
    // PostQuitMessage's code travels in wParam. It is copied out before the second peek, which can
    // overwrite msg.
    const int code = static_cast<int>(msg.wParam);
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? -2 : code;
}

// The host's main window closed during a wait: the loop ends with its
// normal result and posts the quit again, so the host's own loop sees it.
TEST_F(WaitLoops, AQuitEndsEachLoopWhichPostsItAgainWithItsExitCode) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    struct Case {
        const char* name;
        std::function<BOOL()> wait;
        BOOL result;
    };
    // The results follow each loop's own meaning: WaitTillDSReady says FALSE because no transfer
    // is ready, WaitTillDSClose says TRUE because the source is still open. The timed waits get
    // INFINITE, so a timeout cannot be what ended them.
    const Case cases[] = {
        {"Wait", [this] { return manager->Wait(); }, TRUE},
        {"WaitTillDSReady", [this] { return manager->WaitTillDSReady(); }, FALSE},
        {"WaitTillDSClose", [this] { return manager->WaitTillDSClose(); }, TRUE},
        {"WaitTillDSReadyFor", [this] { return static_cast<BOOL>(manager->WaitTillDSReadyFor(INFINITE)); },
         KORVANE_WAIT_FAILED},
        {"WaitTillDSCloseFor", [this] { return static_cast<BOOL>(manager->WaitTillDSCloseFor(INFINITE)); },
         KORVANE_WAIT_FAILED},
    };
    // The code differs for each case, 3 for Wait up to 7 for WaitTillDSCloseFor, so a quit left
    // over from an earlier loop cannot pass for the current one.
    int exitCode = 3;
    for (const Case& c : cases) {
        PostQuitMessage(exitCode);
        EXPECT_EQ(c.wait(), c.result) << c.name;
        EXPECT_EQ(TakeQuit(), exitCode) << c.name << ": posted again, once, with its code";
        ++exitCode;
    }
    // Posted by a handler while the loop runs.
    onEvent = [](CDSManager*, TW_UINT16) { PostQuitMessage(42); };
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    EXPECT_FALSE(manager->WaitTillDSReady());
    EXPECT_EQ(TakeQuit(), 42);
    EXPECT_FALSE(watchdog.fired());
}

// A wait inside a handler of a wait: the quit ends both and still reaches
// the host.
TEST_F(WaitLoops, AQuitEndsNestedWaitsAndReachesTheHost) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    int innerDone = 0;
    onEvent = [&innerDone](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_CLOSEDSREQ) {
            // The inner Wait meets the quit first and takes it from the queue. The outer loop
            // learns of it because the inner one posts it again; TakeQuit then returns 5, not -2,
            // so the two loops together leave a single quit.
            PostQuitMessage(5);
            EXPECT_TRUE(m->Wait());
            ++innerDone;
        }
    };
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    EXPECT_TRUE(manager->WaitTillDSClose()) << "the source is still open";
    EXPECT_EQ(innerDone, 1);
    EXPECT_EQ(TakeQuit(), 5);
    EXPECT_FALSE(watchdog.fired()) << "the outer wait saw the quit too";
}

// The host deletes the manager in its notification procedure while one of
// the manager's waits runs (or two, nested): every loop returns at once
// without reading the deleted object (the sanitizers see any read).
TEST_F(WaitLoops, AManagerDeletedByItsHandlerEndsEveryWaitOnIt) {
    using WaitCall = int (*)(CDSManager*);
    // Captureless lambdas convert to plain function pointers, so one table can name a loop as
    // outer or inner and run it on the pointer passed in. The int result holds both BOOL and the
    // timed waits' codes.
    const WaitCall wait = [](CDSManager* m) -> int { return m->Wait(); };
    const WaitCall ready = [](CDSManager* m) -> int { return m->WaitTillDSReady(); };
    const WaitCall close = [](CDSManager* m) -> int { return m->WaitTillDSClose(); };
    const WaitCall readyFor = [](CDSManager* m) -> int { return m->WaitTillDSReadyFor(INFINITE); };
    const WaitCall closeFor = [](CDSManager* m) -> int { return m->WaitTillDSCloseFor(INFINITE); };
    struct Case {
        const char* name;
        WaitCall outer;
        WaitCall inner;  // started on MSG_NULL, or none
        int outerResult;
        int innerResult;
    };
    // For a deleted manager WaitTillDSClose says FALSE, where after a quit with the source open it
    // says TRUE; Wait says TRUE in both. In the nested rows each loop reports its own result, so
    // Wait inside WaitTillDSClose gives TRUE inside and FALSE outside.
    const Case cases[] = {
        {"Wait", wait, nullptr, TRUE, 0},
        {"WaitTillDSReady", ready, nullptr, FALSE, 0},
        {"WaitTillDSClose", close, nullptr, FALSE, 0},
        {"WaitTillDSReadyFor", readyFor, nullptr, KORVANE_WAIT_FAILED, 0},
        {"WaitTillDSCloseFor", closeFor, nullptr, KORVANE_WAIT_FAILED, 0},
        {"Wait inside WaitTillDSClose", close, wait, FALSE, TRUE},
        {"WaitTillDSReady inside Wait", wait, ready, TRUE, FALSE},
        {"WaitTillDSReadyFor inside WaitTillDSCloseFor", closeFor, readyFor, KORVANE_WAIT_FAILED, KORVANE_WAIT_FAILED},
    };
    PumpWatchdog watchdog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the handler has destroyed the previous manager, so a new one is
        // built and needs the procedure that SetUp gave the first.
        if (!manager) {
            manager = std::make_unique<testhost::Probe<CDSManager>>(host.hwnd());
            manager->SetNotificationProc(Notify);
        }
        OpenAndEnable();
        std::vector<int> innerResults;
        // After manager.reset() the handler uses only the test's own variables: when an inner wait
        // returns, m already dangles, and the result goes into innerResults without touching m.
        onEvent = [this, &c, &innerResults](CDSManager* m, TW_UINT16 message) {
            if (message == MSG_NULL && c.inner != nullptr) {
                innerResults.push_back(c.inner(m));
            } else if (message == MSG_CLOSEDSREQ) {
                manager.reset();
            }
        };
        if (c.inner != nullptr) {
            // In a nested case the outer loop dispatches MSG_NULL, whose handler starts the inner
            // loop, and that one dispatches MSG_CLOSEDSREQ, which deletes the manager beneath
            // both.
            ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
        }
        ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
        ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
        EXPECT_EQ(c.outer(manager.get()), c.outerResult);
        EXPECT_EQ(manager, nullptr);
        if (c.inner != nullptr) {
            EXPECT_EQ(innerResults, std::vector<int>{c.innerResult});
        }
        EXPECT_TRUE(HostMessageQueued()) << "every loop left right after the handler";
        EXPECT_EQ(dsm().CountOf(kCloseDsm), 1u);
        testhost::PumpPending();
        // The handler holds references to c and innerResults, which end with this pass.
        onEvent = nullptr;
    }
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WaitLoops, EndWaitFromTheNotificationEndsTheLoopAfterTheHandlerReturns) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    onEvent = [](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_CLOSEDSREQ) {
            m->EndWait();
        }
    };
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    // Queued behind the close request to mark where the loop stopped: EndWait only clears the
    // flag, the loop tests it once the handler is back, and this message must still be there.
    ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
    EXPECT_TRUE(manager->WaitTillDSClose()) << "ended by EndWait with the source open";
    EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_NULL, MSG_CLOSEDSREQ}));
    EXPECT_TRUE(HostMessageQueued()) << "the loop left right after the handler";
    EXPECT_FALSE(manager->waiting);
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WaitLoops, EndWaitBeforeAWaitDoesNotShortenIt) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    manager->EndWait();
    onEvent = [](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_CLOSEDSREQ) {
            m->EndWait();
        }
    };
    // The host message goes ahead of the close request. Had the earlier EndWait counted, Wait
    // would have returned with this message still queued and nothing heard.
    ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    EXPECT_TRUE(manager->Wait());
    EXPECT_FALSE(HostMessageQueued()) << "the first message was dispatched and the wait went on";
    EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_CLOSEDSREQ}));
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WaitLoops, CloseRequestHandledByTheHostEndsWaitTillDSReady) {
    struct Case {
        const char* name;
        std::function<void(CDSManager*)> handle;
        std::vector<Triplet> sent;
        BOOL openAfter;
    };
    // Neither handler calls EndWait; the wait ends because the source is no longer enabled.
    // CloseDS on an enabled source sends the disable first, which is why its list has kDisableDs
    // before kCloseDs.
    const Case cases[] = {
        {"EndTransfer", [](CDSManager* m) { m->EndTransfer(); }, {kProcessEvent, kDisableDs}, TRUE},
        {"CloseDS", [](CDSManager* m) { m->CloseDS(); }, {kProcessEvent, kDisableDs, kCloseDs}, FALSE},
    };
    for (const Case& c : cases) {
        if (!manager->DSIsOpen()) {
            Open();
        }
        ASSERT_TRUE(manager->StartTransfer(FALSE));
        // Starting the transfer sends a triplet too; clearing here leaves Sent() with the traffic
        // of the wait and its handler.
        dsm().ClearLog();
        heard.clear();
        PumpWatchdog watchdog;
        onEvent = [&c](CDSManager* m, TW_UINT16 message) {
            if (message == MSG_CLOSEDSREQ) {
                c.handle(m);
            }
        };
        ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
        EXPECT_FALSE(manager->WaitTillDSReady()) << c.name;
        EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_CLOSEDSREQ})) << c.name;
        EXPECT_EQ(Sent(), c.sent) << c.name;
        EXPECT_EQ(manager->DSIsOpen(), c.openAfter) << c.name;
        EXPECT_FALSE(watchdog.fired()) << c.name;
    }
}

TEST_F(WaitLoops, WaitTillDSCloseReturnsFalseOnceTheHostClosedTheSource) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    onEvent = [](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_CLOSEDSREQ) {
            m->CloseDS();
        }
    };
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    // No EndWait is involved: the loop finds the source closed after the handler returns. FALSE
    // tells this apart from a wait ended by EndWait with the source open, which returns TRUE.
    EXPECT_FALSE(manager->WaitTillDSClose());
    EXPECT_FALSE(manager->DSIsOpen());
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WaitLoops, NestedWaitsShareTheOneFlag) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    // The inner wait, started by the first event, is ended by EndWait in
    // the second: the outer one leaves as soon as the first handler returns.
    int depth = 0;
    onEvent = [&depth](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_NULL) {
            ++depth;
            m->Wait();
            --depth;
        } else if (message == MSG_CLOSEDSREQ) {
            // Depth 1 shows that the inner Wait dispatched this event, from within the handler of
            // MSG_NULL.
            EXPECT_EQ(depth, 1);
            m->EndWait();
        }
    };
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    ASSERT_TRUE(PostMessageA(host.hwnd(), kHostMessage, 0, 0));
    EXPECT_TRUE(manager->Wait());
    EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_NULL, MSG_CLOSEDSREQ}));
    EXPECT_TRUE(HostMessageQueued()) << "both loops ended together";
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WaitLoops, AnInnerWaitUndoesAnEarlierEndWaitOfTheSameHandler) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    onEvent = [](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_NULL) {
            m->EndWait();
            m->WaitTillDSReady();  // sets the flag again; ends on the ready event
        } else if (message == MSG_CLOSEDSREQ) {
            m->EndWait();
        }
    };
    // MSG_NULL clears the flag and the inner wait sets it again. That wait dispatches
    // MSG_XFERREADY and ends by its own condition, leaving the flag set, so the outer loop goes on
    // to MSG_CLOSEDSREQ, whose EndWait finishes it.
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    EXPECT_TRUE(manager->Wait());
    EXPECT_EQ(heard, (std::vector<TW_UINT16>{MSG_NULL, MSG_XFERREADY, MSG_CLOSEDSREQ}))
        << "the outer wait went on after the inner one ended by its test";
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(WaitLoops, TheWholeAcquisitionCanRunInsideTheNotification) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    onEvent = [](CDSManager* m, TW_UINT16 message) {
        if (message == MSG_XFERREADY) {
            EXPECT_TRUE(m->StartImage());
            EXPECT_TRUE(m->EndImage());
            EXPECT_TRUE(m->EndTransfer());
            EXPECT_TRUE(m->CloseDS());
            m->EndWait();
        }
    };
    ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
    EXPECT_TRUE(manager->Wait());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kProcessEvent, kEndXfer, kDisableDs, kCloseDs}));
    EXPECT_FALSE(manager->DSIsOpen());
    // The claimed event's code is stored before the procedure runs and not restored afterwards, so
    // the handler's last call decides what the host reads here.
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS) << "the handler's own calls left their code";
    EXPECT_FALSE(watchdog.fired());
}

}  // namespace
