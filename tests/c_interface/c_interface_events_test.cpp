// The C interface's waits and the source's events as a C host meets them:
// a close request made while the source is being enabled, events and ends
// brought by messages sent from other threads, a manager destroyed by a
// window procedure while one of its calls runs, and calls from a thread
// that is not the manager's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "c_manager_test.h"

namespace {

using testhost::Call;
using testhost::PumpPending;
using testhost::PumpWatchdog;
using testhost::Triplet;

using testhost::kSource;

// A wait as a C host calls it, with a limit far beyond the watchdog's.
struct Wait {
    const char* name;
    std::function<korvane_status(korvane_manager*)> call;
};
const Wait kWaits[] = {{"korvane_wait_ready", [](korvane_manager* m) { return korvane_wait_ready(m); }},
                       {"korvane_wait_ready_for", [](korvane_manager* m) { return korvane_wait_ready_for(m, 60000); }}};

class CEvents : public testhost::CManagerTest {
protected:
    void SetUp() override {
        CManagerTest::SetUp();
        Create();
        ASSERT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS);
    }
    void Enable() {
        ASSERT_EQ(korvane_enable(manager, 0), KORVANE_SUCCESS);
        dsm().ClearLog();
    }
    // Sends a source event to the event window from another thread, after
    // the wait has begun.
    static std::thread SendEventLater(TW_UINT16 twMessage) {
        const HWND eventWindow = testhost::Dsm::Get().EnabledParent();
        const UINT eventMessage = testhost::Dsm::Get().EventMessage();
        return std::thread([eventWindow, eventMessage, twMessage] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendMessageA(eventWindow, eventMessage, twMessage, 0);
        });
    }
};

// A source whose dialog runs a message loop inside MSG_ENABLEDS, in which
// its Cancel posts the close request.
TEST_F(CEvents, ACloseRequestMadeDuringEnablingEndsTheWait) {
    for (const Wait& wait : kWaits) {
        dsm().SetHandler(testhost::kEnableDs, [](const Call& call, TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                 TW_MEMREF data) -> TW_UINT16 {
            auto& dsm = testhost::Dsm::Get();
            dsm.PostEventTo(static_cast<HWND>(static_cast<TW_USERINTERFACE*>(data)->hParent), MSG_CLOSEDSREQ);
            PumpPending();
            return dsm.DefaultAnswer(call, origin, dest, data);
        });
        ASSERT_EQ(korvane_enable(manager, 1), KORVANE_SUCCESS) << wait.name;
        PumpWatchdog watchdog;
        EXPECT_EQ(wait.call(manager), KORVANE_CANCEL) << wait.name;
        EXPECT_FALSE(watchdog.fired()) << wait.name << ": the close request was lost";
        ASSERT_EQ(korvane_disable(manager), KORVANE_SUCCESS);
    }
}

TEST_F(CEvents, EventsAndEndsSentFromAnotherThreadEndTheWait) {
    struct Case {
        TW_UINT16 event;
        korvane_status status;
    } cases[] = {{MSG_XFERREADY, KORVANE_SUCCESS}, {MSG_CLOSEDSREQ, KORVANE_CANCEL}};
    for (const Wait& wait : kWaits) {
        for (const Case& c : cases) {
            Enable();
            PumpWatchdog watchdog;
            std::thread sender = SendEventLater(c.event);
            EXPECT_EQ(wait.call(manager), c.status) << wait.name << " " << c.event;
            sender.join();
            EXPECT_FALSE(watchdog.fired()) << wait.name << " " << c.event << ": seen only when posted";
            ASSERT_EQ(korvane_disable(manager), KORVANE_SUCCESS);
        }
    }
}

// ---- A manager destroyed while one of its calls runs -----------------------

// The host's window procedure destroys the manager when this message comes.
constexpr UINT kDestroyMessage = WM_USER + 23;
korvane_manager* doomed = nullptr;

LRESULT CALLBACK DestroyingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDestroyMessage && doomed != nullptr) {
        EXPECT_EQ(korvane_manager_destroy(doomed), KORVANE_SUCCESS);
        doomed = nullptr;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class CDestroyedInACall : public testhost::DsmTest {
protected:
    void SetUp() override {
        DsmTest::SetUp();
        dsm().AddSource(kSource);
        dsm().SetImage(testhost::Image{16, 16, 8, 2});
        ASSERT_EQ(korvane_manager_create(host.hwnd(), &manager), KORVANE_SUCCESS);
        ASSERT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS);
        ASSERT_EQ(korvane_enable(manager, 0), KORVANE_SUCCESS);
        doomed = manager;
    }
    void TearDown() override {
        // Gone unless a test failed before its destroy.
        if (doomed != nullptr) {
            korvane_manager_destroy(doomed);
            doomed = nullptr;
        }
        DsmTest::TearDown();
    }
    // The source's call `t` posts the destroy to the host window and pumps,
    // as a source's dialog does.
    void DestroyDuring(const Triplet& t) {
        const HWND hostWindow = host.hwnd();
        dsm().SetHandler(t, [hostWindow](const Call& call, TW_IDENTITY* origin, TW_IDENTITY* dest,
                                         TW_MEMREF data) -> TW_UINT16 {
            PostMessageA(hostWindow, kDestroyMessage, 0, 0);
            PumpPending();
            return testhost::Dsm::Get().DefaultAnswer(call, origin, dest, data);
        });
    }
    // The steps of a destroy, once the call that was running has returned.
    void ExpectDestroyedAfter(const std::vector<Triplet>& call, std::vector<Triplet> ending) {
        EXPECT_EQ(doomed, nullptr) << "the window procedure ran";
        std::vector<Triplet> expected = call;
        expected.insert(expected.end(), ending.begin(), ending.end());
        expected.push_back(testhost::kCloseDsm);
        EXPECT_EQ(dsm().Triplets(), expected);
    }

    testhost::HostWindow host{"C Host", DestroyingProcedure};
    korvane_manager* manager = nullptr;
};

TEST_F(CDestroyedInACall, AWaitReturnsCancelAndTheManagerGoesAfterIt) {
    for (const Wait& wait : kWaits) {
        if (doomed == nullptr) {
            SetUp();
        }
        dsm().ClearLog();
        ASSERT_TRUE(PostMessageA(host.hwnd(), kDestroyMessage, 0, 0));
        PumpWatchdog watchdog;
        EXPECT_EQ(wait.call(manager), KORVANE_CANCEL) << wait.name;
        EXPECT_FALSE(watchdog.fired()) << wait.name;
        ExpectDestroyedAfter({}, {testhost::kDisableDs, testhost::kCloseDs});
    }
}

TEST_F(CDestroyedInACall, ASourceCallThatPumpsIsFinishedBeforeTheManagerGoes) {
    ASSERT_EQ(korvane_disable(manager), KORVANE_SUCCESS);
    DestroyDuring(testhost::kEnableDs);
    dsm().ClearLog();
    EXPECT_EQ(korvane_enable(manager, 1), KORVANE_CANCEL);
    ExpectDestroyedAfter({testhost::kEnableDs}, {testhost::kDisableDs, testhost::kCloseDs});
}

TEST_F(CDestroyedInACall, AStripReadWhileTheManagerIsDestroyedIsNotHandedOut) {
    ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
    PumpPending();
    ASSERT_EQ(korvane_start_image(manager), KORVANE_SUCCESS);
    DestroyDuring(testhost::kImageMemXfer);
    dsm().ClearLog();
    korvane_strip strip;
    std::memset(&strip, 0xAB, sizeof(strip));
    EXPECT_EQ(korvane_read_strip(manager, &strip), KORVANE_CANCEL);
    EXPECT_EQ(strip.data, nullptr) << "its buffer went with the manager";
    ExpectDestroyedAfter({testhost::kImageMemXfer},
                         {testhost::kEndXfer, testhost::kDisableDs, testhost::kCloseDs});
}

// ---- Calls from another thread ---------------------------------------------

TEST_F(CEvents, CallsFromAnotherThreadAreRefusedAndSendNothing) {
    Enable();
    ASSERT_EQ(korvane_set_pixel_type(manager, KORVANE_PIXEL_GRAY), KORVANE_SUCCESS);
    dsm().ClearLog();
    std::vector<korvane_status> statuses;
    std::thread other([this, &statuses] {
        korvane_uint16 u16 = 0;
        korvane_int32 i32 = 0;
        korvane_strip strip;
        statuses = {korvane_get_pixel_type(manager, &u16), korvane_set_pixel_type(manager, 0),
                    korvane_get_feeder_enabled(manager, &i32), korvane_wait_ready_for(manager, 0),
                    korvane_read_strip(manager, &strip), korvane_disable(manager),
                    korvane_condition_code(manager, &u16), korvane_close_source(manager),
                    korvane_manager_destroy(manager)};
    });
    other.join();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i], KORVANE_WRONG_STATE) << "call " << i;
    }
    EXPECT_TRUE(dsm().Triplets().empty());
    // The owner's last outcome stands, and the manager still works.
    EXPECT_EQ(Condition(), TWCC_SUCCESS);
    EXPECT_EQ(korvane_disable(manager), KORVANE_SUCCESS);
}

}  // namespace
