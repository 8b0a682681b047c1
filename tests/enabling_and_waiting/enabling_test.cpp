// Enabling and disabling the open source.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "manager_fixture.h"

using namespace testhost;
using testhost::BaseManagerTest;

namespace {

// Checks StartTransfer and EndTransfer against a scripted Data Source Manager. A test brings the
// manager into a state, clears the call log, scripts the answers and makes the call, then compares
// the triplets sent with the status and the flags left behind. The order matters: clearing the log
// after the setup keeps the setup's own calls out of the comparison. Two tables cover the plain
// transitions, and a further test lets an event arrive while enabling is still in progress.
class Enabling : public BaseManagerTest {};

TEST_F(Enabling, EnableSendsShowUIAndTheEventWindowAndReadsModalUIBack) {
    // showUI is cut to 16 bits on its way into the record, so 0x00020001 is sent as 1 and 0x1FFFF
    // as 0xFFFF. ModalUI is widened on the way back: 0x8001 must read as 32769, not as -32767.
    struct Case {
        int showUI;
        TW_BOOL sentShowUI;
        TW_BOOL modal;
    } cases[] = {{TRUE, 1, 1}, {FALSE, 0, 0}, {0x00020001, 1, 0}, {0x1FFFF, 0xFFFF, 0x8001}};
    Open();
    for (const Case& c : cases) {
        // Without this, front() below would return the enabling call of the first round.
        dsm().ClearLog();
        // Set before the call, because the manager reads ModalUI back from the record of that same
        // call.
        dsm().SetModalUI(c.modal);
        ASSERT_TRUE(manager->StartTransfer(c.showUI));
        ASSERT_EQ(Sent(), (std::vector<Triplet>{kEnableDs}));
        const Call& call = dsm().Calls().front();
        ASSERT_TRUE(call.hasDest);
        EXPECT_EQ(call.dest.Id, manager->dsIdentity.Id);
        const TW_USERINTERFACE ui = call.RecordAs<TW_USERINTERFACE>();
        EXPECT_EQ(ui.ShowUI, c.sentShowUI) << "the low 16 bits of " << c.showUI;
        EXPECT_EQ(ui.hParent, static_cast<TW_HANDLE>(manager->hEventWnd));
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
        EXPECT_EQ(manager->IsDSUIModal(), static_cast<BOOL>(c.modal)) << "widened without sign";
        // The source has to be disabled before the next round, as StartTransfer refuses one that
        // is already enabled.
        ASSERT_TRUE(manager->EndTransfer());
        EXPECT_FALSE(manager->IsDSUIModal());
        const TW_USERINTERFACE off = dsm().Last(kDisableDs)->RecordAs<TW_USERINTERFACE>();
        // Disabling sends its own fixed ShowUI, whatever value the source was enabled with.
        EXPECT_EQ(off.ShowUI, 0x00FF);
        EXPECT_EQ(off.hParent, static_cast<TW_HANDLE>(manager->hEventWnd));
    }
}

// status holds either the return code of the enabling call or, when the manager refuses by itself,
// the condition code TWCC_SEQERROR; enableCalls tells whether the source was asked at all.
struct StartCase {
    const char* name;
    bool open;
    bool enabledBefore;
    TW_UINT16 answer;
    BOOL result;
    TW_UINT16 status;
    BOOL enabledAfter;
    size_t enableCalls;
};

class StartByCase : public BaseManagerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartByCase, FollowsTheStateTable) {
    const StartCase& c = GetParam();
    if (c.open) {
        Open();
    }
    if (c.enabledBefore) {
        // Makes the modal flag nonzero, so that a refused second call has something it could
        // wrongly clear.
        dsm().SetModalUI(1);
        ASSERT_TRUE(manager->StartTransfer(TRUE));
    }
    const BOOL modalBefore = manager->IsDSUIModal();
    dsm().ClearLog();
    // Queued even for rows that are refused beforehand; there the count of 0 proves that the
    // success waiting here was never asked for.
    dsm().QueueResult(kEnableDs, c.answer);
    EXPECT_EQ(manager->StartTransfer(FALSE), c.result);
    EXPECT_EQ(dsm().CountOf(kEnableDs), c.enableCalls);
    EXPECT_EQ(manager->GetTWStatus(), c.status);
    EXPECT_EQ(manager->dsEnabled, c.enabledAfter);
    // A call refused for its order keeps the modal flag, while one the source turned down leaves
    // it FALSE.
    if (c.status == TWCC_SEQERROR) {
        EXPECT_EQ(manager->IsDSUIModal(), modalBefore) << "a refused call changes nothing";
    } else if (!c.result) {
        EXPECT_FALSE(manager->IsDSUIModal());
    }
}

// Of the answers the source gives here, TWRC_SUCCESS alone enables it. The row names become parts
// of test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    StartTransfer, StartByCase,
    ::testing::Values(StartCase{"NoSourceOpen", false, false, TWRC_SUCCESS, FALSE, TWCC_SEQERROR, FALSE, 0},
                      StartCase{"AlreadyEnabled", true, true, TWRC_SUCCESS, FALSE, TWCC_SEQERROR, TRUE, 0},
                      StartCase{"Enabled", true, false, TWRC_SUCCESS, TRUE, TWRC_SUCCESS, TRUE, 1},
                      StartCase{"CheckStatusIsFailure", true, false, TWRC_CHECKSTATUS, FALSE,
                                TWRC_CHECKSTATUS, FALSE, 1},
                      StartCase{"Refused", true, false, TWRC_FAILURE, FALSE, TWRC_FAILURE, FALSE, 1},
                      StartCase{"Cancelled", true, false, TWRC_CANCEL, FALSE, TWRC_CANCEL, FALSE, 1}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

TEST_F(Enabling, AfterAFailedEnableTheEventWindowDoesNotOfferMessages) {
    Open();
    dsm().QueueResult(kEnableDs, TWRC_CHECKSTATUS);
    ASSERT_FALSE(manager->StartTransfer(TRUE));
    dsm().ClearLog();
    // Sent rather than posted, so the window procedure has run by the time the log is checked.
    SendMessageA(manager->hEventWnd, WM_NULL, 0, 0);
    EXPECT_EQ(dsm().CountOf(kProcessEvent), 0u);
    // The status still being that of the failed enabling shows that no later call replaced it.
    EXPECT_EQ(manager->GetTWStatus(), TWRC_CHECKSTATUS);
}

// A source whose dialog runs a message loop inside MSG_ENABLEDS and posts
// its first event there: the event reaches the host during the call.
struct EnableReentryCase {
    const char* name;
    TW_UINT16 event;
    TW_UINT16 answer;  // of MSG_ENABLEDS, after the event
    bool disableOnEvent;
    BOOL result;
    std::vector<Triplet> sent;
    BOOL enabledAfter;
    BOOL readyAfter;
    BOOL modalAfter;
};

// Kept outside the fixture because the notification procedure is a plain function that gets
// nothing but the manager and the message.
std::vector<TW_UINT16> heardDuringEnable;
bool disableOnEvent = false;

// With disableOnEvent set, EndTransfer runs while StartTransfer is still waiting for its enabling
// call to return.
TW_UINT16 HearDuringEnable(CDSManager* manager, TW_UINT16 message) {
    heardDuringEnable.push_back(message);
    if (disableOnEvent) {
        manager->EndTransfer();
    }
    return 0;
}

TEST_F(Enabling, AnEventPostedDuringEnablingReachesTheHost) {
    // In the second row StartTransfer returns TRUE although the source is disabled again: the
    // result tells how enabling was answered, not the state on return. In the third the event has
    // already announced a transfer, and the failure must take enabled, ready and modal back.
    const EnableReentryCase cases[] = {
        {"ready", MSG_XFERREADY, TWRC_SUCCESS, false, TRUE, {kEnableDs, kProcessEvent}, TRUE, TRUE, TRUE},
        {"close request answered by disabling", MSG_CLOSEDSREQ, TWRC_SUCCESS, true, TRUE,
         {kEnableDs, kProcessEvent, kDisableDs}, FALSE, FALSE, FALSE},
        {"enabling then fails", MSG_XFERREADY, TWRC_FAILURE, false, FALSE, {kEnableDs, kProcessEvent}, FALSE,
         FALSE, FALSE},
    };
    Open();
    manager->SetNotificationProc(HearDuringEnable);
    dsm().SetModalUI(1);
    for (const EnableReentryCase& c : cases) {
        SCOPED_TRACE(c.name);
        heardDuringEnable.clear();
        disableOnEvent = c.disableOnEvent;
        dsm().ClearLog();
        const TW_UINT16 event = c.event;
        const TW_UINT16 answer = c.answer;
        // The default answer comes first to fill in the record, then the event is posted and
        // pumped, so the host hears it before the enabling call returns. The default return code
        // is dropped in favour of the row's answer.
        dsm().SetHandler(kEnableDs, [event, answer](const Call& call, TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                    TW_MEMREF data) -> TW_UINT16 {
            Dsm& dsm = Dsm::Get();
            dsm.DefaultAnswer(call, origin, dest, data);
            EXPECT_TRUE(dsm.PostEvent(event));
            testhost::PumpPending();
            return answer;
        });
        EXPECT_EQ(manager->StartTransfer(TRUE), c.result);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(heardDuringEnable, std::vector<TW_UINT16>{c.event});
        // Offering the event, and in one row disabling, happen inside the call, yet their codes
        // must not replace this one.
        EXPECT_EQ(manager->GetTWStatus(), c.answer) << "the code of MSG_ENABLEDS";
        EXPECT_EQ(manager->dsEnabled, c.enabledAfter);
        EXPECT_EQ(manager->DSIsReady(), c.readyAfter);
        EXPECT_EQ(manager->xferActive, c.readyAfter);
        EXPECT_EQ(manager->IsDSUIModal(), c.modalAfter);
        dsm().SetHandler(kEnableDs, nullptr);
        // Routing follows the outcome: events reach the source only while
        // it is enabled.
        dsm().ClearLog();
        Deliver(MSG_NULL);
        EXPECT_EQ(dsm().CountOf(kProcessEvent), c.enabledAfter ? 1u : 0u);
        // After the first row the source is still enabled, and the next StartTransfer would be
        // refused.
        if (manager->dsEnabled) {
            ASSERT_TRUE(manager->EndTransfer());
        }
    }
    // The flag is global and would otherwise outlive this test.
    disableOnEvent = false;
}

// pendingCount is what the source reports as left when an image is ended, and scripted lists the
// calls that are to be refused. The flags afterwards show how far EndTransfer got.
struct EndCase {
    const char* name;
    bool enabled;
    bool ready;
    TW_UINT16 pendingCount;
    std::vector<std::pair<Triplet, TW_UINT16>> scripted;
    std::vector<Triplet> sent;
    BOOL result;
    TW_UINT16 status;
    BOOL enabledAfter;
    BOOL readyAfter;
    BOOL modalAfter;
};

class EndByCase : public BaseManagerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndByCase, FollowsTheStateTable) {
    const EndCase& c = GetParam();
    Open();
    if (c.enabled) {
        dsm().SetModalUI(1);
        ASSERT_TRUE(manager->StartTransfer(TRUE));
    }
    // Readiness comes from a delivered event, so rows that set ready also set enabled.
    if (c.ready) {
        Deliver(MSG_XFERREADY);
    }
    dsm().SetPendingCount(c.pendingCount);
    dsm().ClearLog();
    for (const auto& [triplet, rc] : c.scripted) {
        dsm().QueueResult(triplet, rc);
    }
    EXPECT_EQ(manager->EndTransfer(), c.result);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(manager->GetTWStatus(), c.status);
    EXPECT_EQ(manager->dsEnabled, c.enabledAfter);
    EXPECT_EQ(manager->DSIsReady(), c.readyAfter);
    // xferActive has to agree with readiness, on the failing paths as well.
    EXPECT_EQ(manager->xferActive, c.readyAfter);
    EXPECT_EQ(manager->IsDSUIModal(), c.modalAfter);
    // Ending a transfer disables the source at most; it stays open even when a step is refused.
    EXPECT_TRUE(manager->DSIsOpen());
}

// The steps run in order and stop at the first refusal: end the image if one is ready, reset if
// any are pending, then disable. A count of 1 or 0xFFFF causes the reset, 0 skips it. A refused
// reset leaves the manager ready although the image was ended, while a refused disable leaves it
// enabled but no longer ready, with the modal flag already cleared.
INSTANTIATE_TEST_SUITE_P(
    EndTransfer, EndByCase,
    ::testing::Values(
        EndCase{"NotEnabled", false, false, 0, {}, {}, FALSE, TWCC_SEQERROR, FALSE, FALSE, FALSE},
        EndCase{"Enabled", true, false, 0, {}, {kDisableDs}, TRUE, 0, FALSE, FALSE, FALSE},
        EndCase{"TransferReady", true, true, 0, {}, {kEndXfer, kDisableDs}, TRUE, 0, FALSE, FALSE, FALSE},
        EndCase{"TransferReadyWithPending", true, true, 0xFFFF, {}, {kEndXfer, kResetXfers, kDisableDs},
                TRUE, 0, FALSE, FALSE, FALSE},
        EndCase{"DisableRefused", true, false, 0, {{kDisableDs, TWRC_FAILURE}}, {kDisableDs}, FALSE,
                TWRC_FAILURE, TRUE, FALSE, FALSE},
        EndCase{"EndImageRefused", true, true, 0, {{kEndXfer, TWRC_FAILURE}}, {kEndXfer}, FALSE,
                TWRC_FAILURE, TRUE, TRUE, TRUE},
        EndCase{"ResetRefused", true, true, 1, {{kResetXfers, TWRC_FAILURE}}, {kEndXfer, kResetXfers},
                FALSE, TWRC_FAILURE, TRUE, TRUE, TRUE},
        EndCase{"ImageEndedThenDisableRefused", true, true, 0, {{kDisableDs, TWRC_FAILURE}},
                {kEndXfer, kDisableDs}, FALSE, TWRC_FAILURE, TRUE, FALSE, FALSE}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

}  // namespace
