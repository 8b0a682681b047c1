// A notification procedure that throws: the exception stops at the event
// window on every platform (user32 cannot unwind it on 32-bit Windows), the
// wait running ends, and the host gets the exception from the manager.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "manager_fixture.h"

#if !defined(_WIN32)
#include <win32_test.h>
#endif

using namespace testhost;
using testhost::BaseManagerTest;
using testhost::PumpWatchdog;

namespace {

int thrown = 0;

TW_UINT16 Throw(CDSManager*, TW_UINT16 message) {
    throw std::runtime_error("event " + std::to_string(message) + ", throw " + std::to_string(++thrown));
}

std::string Rethrown(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        return "another exception";
    }
}

class ProcedureException : public BaseManagerTest {
protected:
    void SetUp() override {
        BaseManagerTest::SetUp();
        thrown = 0;
        manager->SetNotificationProc(Throw);
    }
};

TEST_F(ProcedureException, EndsTheWaitAndReachesTheHostThroughTheManager) {
    OpenAndEnable();
    PumpWatchdog watchdog;
    ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    EXPECT_TRUE(manager->Wait());
    EXPECT_FALSE(watchdog.fired()) << "the throw ended the wait";
    EXPECT_FALSE(manager->waiting);
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kProcessEvent})) << "the wait left at the throw";
    EXPECT_EQ(manager->GetTWStatus(), TWRC_DSEVENT);
    EXPECT_TRUE(manager->DSIsReady()) << "raised before the procedure ran";

    const std::exception_ptr error = manager->TakeNotificationError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Rethrown(error), "event 257, throw 1");
    EXPECT_EQ(manager->TakeNotificationError(), nullptr) << "taking it clears it";

    // The manager goes on: the next event is routed, and the image ends.
    manager->SetNotificationProc(nullptr);
    dsm().ClearLog();
    EXPECT_EQ(testhost::PumpPending(), 1);
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kProcessEvent}));
    EXPECT_TRUE(manager->EndImage());
}

TEST_F(ProcedureException, TheFirstOfSeveralIsKeptAndTheEventsCountAsHandled) {
    OpenAndEnable();
    // The host's own loop: each throw is answered 0 to the platform, as a
    // claimed event is, and never passed to DefWindowProcA.
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    ASSERT_TRUE(dsm().PostEvent(MSG_CLOSEDSREQ));
    EXPECT_EQ(testhost::PumpPending(), 2);
    EXPECT_EQ(thrown, 2);
    EXPECT_EQ(SendMessageA(manager->hEventWnd, dsm().EventMessage(), MSG_NULL, 0), 0);
    EXPECT_EQ(thrown, 3);
    const std::exception_ptr error = manager->TakeNotificationError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Rethrown(error), "event 0, throw 1");
    EXPECT_TRUE(manager->dsEnabled);
}

#if !defined(_WIN32)
// A library call inside the procedure that throws (a shortcut whose
// capability object gets no memory for its container) is stopped the same
// way.
TEST_F(ProcedureException, AThrowOfTheLibrarysOwnInsideTheProcedureToo) {
    OpenAndEnable();
    manager->SetNotificationProc([](CDSManager* m, TW_UINT16) -> TW_UINT16 {
        win32layer::test::FailNth(win32layer::test::Op::GlobalAlloc, 1);
        m->SetImageXRes(FloatToFIX32(300.0f));
        return 0;
    });
    PumpWatchdog watchdog;
    ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
    EXPECT_TRUE(manager->Wait());
    win32layer::test::ClearFailures();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kProcessEvent})) << "nothing sent for the setting";
    const std::exception_ptr error = manager->TakeNotificationError();
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), CTW_CapabilityConstructionError);
}
#endif

}  // namespace
