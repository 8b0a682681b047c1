// Each way a construction can fail, with the platform made to fail through
// the Win32 layer's test controls. CTest runs every test in a process of its
// own, so each starts with the process-wide state untouched: no Data Source
// Manager loaded, no event window class registered.
#include <gtest/gtest.h>

#include <win32_test.h>

#include "manager_fixture.h"

using testhost::Dsm;
using testhost::HostWindow;
using win32layer::test::CallCount;
using win32layer::test::FailNext;
using win32layer::test::Op;

namespace {

// Makes one platform call, or the Data Source Manager's own open, fail during construction and
// then checks what is left: no event window, no MSG_CLOSEDSM, and in the statics only the steps
// finished before the failure. A second construction then shows through the call counts which of
// those steps are repeated. The name has to match the class the library registers, or the
// IsClassRegistered checks would ask about some other class.
const char kEventClass[] = "Korvane Event Handler Windows";

class ConstructionFaults : public testhost::DsmTest {
protected:
    void SetUp() override {
        DsmTest::SetUp();
        win32layer::test::ClearFailures();
        win32layer::test::ResetCounts();
        // Taken before any test creates a HostWindow, so it is a baseline only for tests that
        // create none.
        windowsBefore = win32layer::test::LiveWindows();
    }
    void TearDown() override {
        win32layer::test::ClearFailures();
        DsmTest::TearDown();
    }
    int windowsBefore = 0;
};

struct FaultCase {
    const char* name;
    Op failing;  // Op::kCount: the platform does not fail
    bool refuseOpen;
    // True for faults that strike after RegisterClassA: the class outlives the constructor that
    // threw.
    bool classRegisteredAfter;
};

class EachConstructionFault : public ConstructionFaults,
                              public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EachConstructionFault, ThrowsAndLeavesNothingButTheStatics) {
    const FaultCase& c = GetParam();
    HostWindow host;
    // Counted with the host window in place, so equality after the throw means the event window
    // alone came and went.
    const int withHost = win32layer::test::LiveWindows();
    if (c.failing != Op::kCount) {
        FailNext(c.failing);
    }
    if (c.refuseOpen) {
        dsm().QueueResult(testhost::kOpenDsm, TWRC_FAILURE);
    }

    EXPECT_THROW(CDSManager manager(host.hwnd()), CDSManagerConstructionError);

    EXPECT_EQ(win32layer::test::LiveWindows(), withHost) << "no event window remains";
    EXPECT_EQ(dsm().CountOf(testhost::kCloseDsm), 0u);
    // The three platform faults strike before MSG_OPENDSM is sent. Only the refused open reaches
    // the Data Source Manager, and a refused open is owed no close.
    EXPECT_EQ(dsm().CountOf(testhost::kOpenDsm), c.refuseOpen ? 1u : 0u);
    EXPECT_EQ(win32layer::test::IsClassRegistered(kEventClass), c.classRegisteredAfter ? TRUE : FALSE);

    // The statics keep what the failed construction set: the next manager
    // loads nothing and registers nothing again.
    win32layer::test::ResetCounts();
    // The armed fault was used up by the construction above, so this one has to succeed.
    CDSManager manager(host.hwnd());
    EXPECT_EQ(CallCount(Op::LoadLibraryA), 0);
    EXPECT_EQ(CallCount(Op::RegisterClassA), c.classRegisteredAfter ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Construction, EachConstructionFault,
    ::testing::Values(FaultCase{"ClassRegistration", Op::RegisterClassA, false, false},
                      FaultCase{"WindowCreation", Op::CreateWindowExA, false, true},
                      FaultCase{"UserDataLink", Op::SetWindowLongA, false, true},
                      FaultCase{"RefusedOpen", Op::kCount, true, true}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST_F(ConstructionFaults, NullHostWindowLoadsTheManagerButRegistersAndCreatesNothing) {
    EXPECT_THROW(CDSManager manager(nullptr), CDSManagerConstructionError);
    // The library is loaded before the host handle is judged, hence one load even for a null host.
    EXPECT_EQ(CallCount(Op::LoadLibraryA), 1);
    EXPECT_EQ(CallCount(Op::RegisterClassA), 0);
    EXPECT_EQ(CallCount(Op::CreateWindowExA), 0);
    EXPECT_FALSE(win32layer::test::IsClassRegistered(kEventClass));
    EXPECT_EQ(win32layer::test::LiveWindows(), windowsBefore);
}

TEST_F(ConstructionFaults, LoadTwainLibMakesNoPlatformCallOnceTheEntryIsSet) {
    ASSERT_TRUE(CDSManager::LoadTwainLib());
    ASSERT_EQ(CallCount(Op::LoadLibraryA), 1);
    ASSERT_EQ(CallCount(Op::GetProcAddress), 1);
    win32layer::test::ResetCounts();
    // With a failure armed, a repeated load would show in the result as well as in the count.
    FailNext(Op::LoadLibraryA);
    EXPECT_TRUE(CDSManager::LoadTwainLib());
    EXPECT_EQ(CallCount(Op::LoadLibraryA), 0);
    EXPECT_EQ(CallCount(Op::GetProcAddress), 0);
}

TEST_F(ConstructionFaults, SecondManagerRegistersNoSecondClass) {
    HostWindow host;
    // Restarted after the host window exists, so window and class calls made for the host are not
    // counted.
    win32layer::test::ResetCounts();
    CDSManager first(host.hwnd());
    CDSManager second(host.hwnd());
    EXPECT_EQ(CallCount(Op::RegisterClassA), 1);
    EXPECT_EQ(CallCount(Op::CreateWindowExA), 2) << "one event window each";
}

TEST_F(ConstructionFaults, DestructionIgnoresAFailedWindowDestruction) {
    HostWindow host;
    {
        CDSManager manager(host.hwnd());
        // Armed inside the scope so that the destructor at the closing brace meets it; the
        // connection must be closed all the same.
        FailNext(Op::DestroyWindow);
        dsm().ClearLog();
    }
    EXPECT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kCloseDsm}));
}

// Neither unlinked nor destroyed, the event window outlives its manager
// until the owner goes: what that sends it must reach no freed manager
// (AddressSanitizer tells in the sanitize tier) and nothing of TWAIN.
TEST_F(ConstructionFaults, AnEventWindowThatOutlivesItsManagerReachesItNoMore) {
    HostWindow host;
    {
        CDSManager manager(host.hwnd());
        FailNext(Op::SetWindowLongA);
        FailNext(Op::DestroyWindow);
        dsm().ClearLog();
    }
    EXPECT_EQ(win32layer::test::LiveWindows(), windowsBefore + 2) << "the host's window and the event window";
    DestroyWindow(host.hwnd());
    EXPECT_EQ(win32layer::test::LiveWindows(), windowsBefore);
    EXPECT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kCloseDsm}));
}

}  // namespace
