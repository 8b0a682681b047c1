// The C interface's waits and the source's events as a C host meets them:
// a close request made while the source is being enabled, events and ends
// brought by messages sent from other threads, a manager destroyed by a
// window procedure while one of its calls runs, and calls from a thread
// that is not the manager's.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
