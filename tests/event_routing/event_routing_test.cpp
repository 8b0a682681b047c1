// Messages reaching the event window: offered to the enabled source, the
// events it claims passed to the notification procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "manager_fixture.h"

using testhost::Dsm;
using testhost::BaseManagerTest;

namespace {

// What the notification procedure saw, and the flags at that moment.
struct Seen {
    TW_UINT16 message;
    BOOL dsReady;
    BOOL xferActive;
    TW_UINT16 status;
};
std::vector<Seen> seen;

// The cast holds because the managers tested here are constructed as Probe; a plain CDSManager
// would make it undefined behaviour. The values are copied during the call, since later events
// change them.
TW_UINT16 Record(CDSManager* manager, TW_UINT16 message) {
    auto* probe = static_cast<testhost::Probe<CDSManager>*>(manager);
    seen.push_back({message, probe->dsReady, probe->xferActive, probe->GetTWStatus()});
    return 0x1234;  // ignored by the library
}

class EventRouting : public BaseManagerTest {
protected:
    void SetUp() override {
        BaseManagerTest::SetUp();
        seen.clear();
    }
    // The length of the event window's title, as DefWindowProcA answers.
    static constexpr LRESULT kTitleLength = sizeof("Korvane Event Handler") - 1;
};

TEST_F(EventRouting, NotOfferedWhileTheSourceIsNotEnabled) {
    manager->SetNotificationProc(Record);
    Open();
    // Written after Open, whose own calls store a code. A call made for the message below would
    // replace the 42.
    manager->twStatus = 42;
    EXPECT_EQ(SendMessageA(manager->hEventWnd, WM_GETTEXTLENGTH, 0, 0), kTitleLength);
    EXPECT_EQ(dsm().CountOf(testhost::kProcessEvent), 0u);
    EXPECT_EQ(manager->GetTWStatus(), 42) << "status unchanged";
    EXPECT_TRUE(seen.empty());
}

TEST_F(EventRouting, UnclaimedMessagesGoToTheDefaultProcedureWithTheCodeStored) {
    OpenAndEnable();
    // A failing call counts as unclaimed just like TWRC_NOTDSEVENT: the default procedure answers
    // with the title length, 21, and the code stays readable.
    for (TW_UINT16 code : {TWRC_NOTDSEVENT, TWRC_FAILURE}) {
        dsm().QueueResult(testhost::kProcessEvent, code);
        EXPECT_EQ(SendMessageA(manager->hEventWnd, WM_GETTEXTLENGTH, 0, 0), kTitleLength);
        EXPECT_EQ(manager->GetTWStatus(), code);
    }
    ASSERT_EQ(dsm().CountOf(testhost::kProcessEvent), 2u);
    const testhost::Call& call = *dsm().Last(testhost::kProcessEvent);
    ASSERT_TRUE(call.hasDest);
    EXPECT_EQ(call.dest.Id, manager->dsIdentity.Id);
    // The record points at a message built from the window procedure's
    // arguments.
    MSG offered{};
    // The recorded bytes are the TW_EVENT followed by a copy of the MSG it pointed at, so the size
    // is checked before reading past the first part.
    ASSERT_GE(call.record.size(), sizeof(TW_EVENT) + sizeof(MSG));
    std::memcpy(&offered, call.record.data() + sizeof(TW_EVENT), sizeof(MSG));
    EXPECT_EQ(offered.hwnd, manager->hEventWnd);
    EXPECT_EQ(offered.message, static_cast<UINT>(WM_GETTEXTLENGTH));
}

TEST_F(EventRouting, EachClaimedEventReachesTheNotificationProcedure) {
    struct Case {
        TW_UINT16 event;
        BOOL raisesFlags;
    } cases[] = {{MSG_NULL, FALSE}, {MSG_CLOSEDSREQ, FALSE}, {0x7777, FALSE}, {MSG_XFERREADY, TRUE}};
    manager->SetNotificationProc(Record);
    OpenAndEnable();
    for (const Case& c : cases) {
        seen.clear();
        // The flags are lowered by hand before each event, so what Record sees comes from that
        // event alone.
        manager->dsReady = manager->xferActive = FALSE;
        Deliver(c.event);
        ASSERT_EQ(seen.size(), 1u) << "event " << c.event;
        EXPECT_EQ(seen[0].message, c.event);
        // For a ready transfer the flags are up before the host hears of it.
        EXPECT_EQ(seen[0].dsReady, c.raisesFlags);
        EXPECT_EQ(seen[0].xferActive, c.raisesFlags);
        EXPECT_EQ(seen[0].status, TWRC_DSEVENT);
        EXPECT_EQ(manager->DSIsReady(), c.raisesFlags);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_DSEVENT);
        EXPECT_TRUE(manager->DSIsOpen());
        EXPECT_TRUE(manager->dsEnabled) << "no event disables the source by itself";
    }
    EXPECT_EQ(dsm().CountOf(testhost::kDisableDs) + dsm().CountOf(testhost::kCloseDs), 0u);
}

TEST_F(EventRouting, AClaimedMessageIsAnsweredWithZeroNotByTheDefaultProcedure) {
    manager->SetNotificationProc(Record);
    OpenAndEnable();
    // Claims a message that has a visible default answer. If the window procedure passed it on
    // after the claim, the result would be 21, not 0.
    dsm().SetHandler(testhost::kProcessEvent,
                     [](const testhost::Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
                         static_cast<TW_EVENT*>(data)->TWMessage = MSG_NULL;
                         return TWRC_DSEVENT;
                     });
    EXPECT_EQ(SendMessageA(manager->hEventWnd, WM_GETTEXTLENGTH, 0, 0), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, MSG_NULL);
    EXPECT_FALSE(manager->DSIsReady());
}

TEST_F(EventRouting, ReadyEventRaisesBothFlagsWithoutANotificationProcedure) {
    OpenAndEnable();
    // With no procedure set there is nobody to notify, yet the flags must go up, because a host
    // that polls DSIsReady depends on them.
    Deliver(MSG_XFERREADY);
    EXPECT_TRUE(manager->DSIsReady());
    EXPECT_TRUE(manager->xferActive);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_DSEVENT);
}

TEST_F(EventRouting, IsDSEventComparesTheWindowOnly) {
    MSG msg{};
    // The message number stays zero throughout, so the answer can change only with hwnd. A null
    // window, as thread messages have, is not the manager's.
    msg.hwnd = manager->hEventWnd;
    EXPECT_TRUE(manager->IsDSEvent(msg));
    msg.hwnd = host.hwnd();
    EXPECT_FALSE(manager->IsDSEvent(msg));
    msg.hwnd = nullptr;
    EXPECT_FALSE(manager->IsDSEvent(msg));
    // IsDSEvent only compares; it offers the message to no source.
    EXPECT_TRUE(dsm().Calls().empty());
}

TEST_F(EventRouting, EachManagerHearsOnlyItsOwnSource) {
    testhost::Probe<CDSManager> other(host.hwnd());
    ASSERT_TRUE(other.OpenDS(testhost::kSourceName));
    ASSERT_TRUE(other.StartTransfer(FALSE));
    // The fixture's manager is enabled last, so an event for the other one cannot be routed right
    // by taking the most recently enabled manager; the window it arrives at has to decide.
    OpenAndEnable();
    ASSERT_TRUE(dsm().PostEventTo(other.hEventWnd, MSG_XFERREADY));
    testhost::PumpPending();
    EXPECT_TRUE(other.DSIsReady());
    EXPECT_FALSE(manager->DSIsReady());
    ASSERT_TRUE(other.EndTransfer());
    ASSERT_TRUE(other.CloseDS());
}

}  // namespace
