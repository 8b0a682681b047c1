// Platform failures behind the C interface become its codes: the Data
// Source Manager missing, no event window, no memory for a capability
// container (which the classes throw for). Linux only: the faults come from
// our Win32 layer's test controls.
#include <gtest/gtest.h>
#include <win32_test.h>

#include <vector>

#include "c_manager_test.h"

namespace {

using testhost::Triplet;
using win32layer::test::FailNext;
using win32layer::test::Op;

using testhost::kSource;

class CInterfaceFaults : public testhost::CManagerTest {
protected:
    void TearDown() override {
        win32layer::test::ClearFailures();
        CManagerTest::TearDown();
    }
};

// Each test runs in a process of its own, so this is the first load.
TEST_F(CInterfaceFaults, NoDataSourceManagerUnderEitherNameIsNoManager) {
    FailNext(Op::LoadLibraryA, 2);
    EXPECT_EQ(korvane_manager_create(host.hwnd(), &manager), KORVANE_NO_MANAGER);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(win32layer::test::CallCount(Op::LoadLibraryA), 2) << "both names tried";
    EXPECT_TRUE(dsm().Triplets().empty());
}

TEST_F(CInterfaceFaults, AnEventWindowThatCannotBeMadeIsAFailureNotAnException) {
    FailNext(Op::CreateWindowExA);
    EXPECT_EQ(korvane_manager_create(host.hwnd(), &manager), KORVANE_FAILURE);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(dsm().CountOf(testhost::kOpenDsm), 0u);
}

TEST_F(CInterfaceFaults, NoMemoryForASettingsContainerIsNoMemoryAndSendsNothing) {
    Create();
    ASSERT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS);
    dsm().ClearLog();
    FailNext(Op::GlobalAlloc);
    EXPECT_EQ(korvane_set_pixel_type(manager, KORVANE_PIXEL_GRAY), KORVANE_NO_MEMORY);
    EXPECT_EQ(Condition(), TWCC_LOWMEMORY);
    FailNext(Op::GlobalAlloc);
    EXPECT_EQ(korvane_set_capability(manager, ICAP_UNITS, KORVANE_ITEM_UINT16, 0), KORVANE_NO_MEMORY);
    EXPECT_EQ(Condition(), TWCC_LOWMEMORY);
    EXPECT_TRUE(dsm().Triplets().empty());
    EXPECT_EQ(korvane_set_pixel_type(manager, KORVANE_PIXEL_GRAY), KORVANE_SUCCESS) << "no lasting harm";
}

TEST_F(CInterfaceFaults, NoMemoryForTheTransferModeClosesTheSourceAgain) {
    Create();
    FailNext(Op::GlobalAlloc);
    EXPECT_EQ(korvane_open_source(manager, kSource), KORVANE_NO_MEMORY);
    EXPECT_EQ(dsm().Triplets(),
              (std::vector<Triplet>{testhost::kGetFirst, testhost::kOpenDs, testhost::kCloseDs}));
    EXPECT_FALSE(dsm().SourceOpen());
    EXPECT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS) << "and it can be opened again";
}

}  // namespace

// A message queue that fails in a wait is the library's own failure, not the
// user's Cancel: a host must not take a broken wait for a cancelled scan.
TEST_F(CInterfaceFaults, AFailedMessageQueueEndsEitherWaitAsAFailureNotACancel) {
    Create();
    ASSERT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS);
    const struct {
        const char* name;
        korvane_status (*wait)(korvane_manager*);
    } waits[] = {{"korvane_wait_ready", [](korvane_manager* m) { return korvane_wait_ready(m); }},
                 {"korvane_wait_ready_for", [](korvane_manager* m) { return korvane_wait_ready_for(m, 60000); }}};
    for (const auto& w : waits) {
        ASSERT_EQ(korvane_enable(manager, 0), KORVANE_SUCCESS);
        dsm().ClearLog();
        testhost::PumpWatchdog watchdog;
        FailNext(Op::MsgWaitForMultipleObjectsEx);
        EXPECT_EQ(w.wait(manager), KORVANE_FAILURE) << w.name;
        EXPECT_EQ(Condition(), TWCC_BUMMER) << w.name;
        EXPECT_TRUE(dsm().Triplets().empty()) << w.name << ": the condition is the library's own";
        EXPECT_FALSE(watchdog.fired()) << w.name;
        // The source stays enabled: the host may wait again or disable it.
        EXPECT_EQ(korvane_wait_ready_for(manager, 0), KORVANE_TIMED_OUT) << w.name;
        ASSERT_EQ(korvane_disable(manager), KORVANE_SUCCESS);
    }
}
