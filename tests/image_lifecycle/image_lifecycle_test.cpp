// Starting and ending one image with the base manager.
#include <gtest/gtest.h>

#include <vector>

#include "manager_fixture.h"

using namespace testhost;
using testhost::BaseManagerTest;

namespace {

// Takes single images from the ready event to their end and checks the manager's flags, its status
// and the requests the source double records. Deliver(MSG_XFERREADY) makes a transfer outstanding,
// StartImage only copies that readiness into xferActive, and EndImage sends kEndXfer, then
// kResetXfers when transfers are still pending. Success clears the readiness, so the next image
// needs a new ready event, while a refusal keeps it so that EndImage can be called again.
class ImageLifecycle : public BaseManagerTest {};

TEST_F(ImageLifecycle, StartImageReportsReadinessAndCopiesIt) {
    OpenAndEnable();
    // 42 is an arbitrary marker: StartImage must leave the status as it finds it. It is set again
    // after Deliver, whose own request may write the status.
    manager->twStatus = 42;
    // A stale TRUE shows that a refused StartImage clears the flag.
    manager->xferActive = TRUE;
    EXPECT_FALSE(manager->StartImage());
    EXPECT_FALSE(manager->xferActive);
    Deliver(MSG_XFERREADY);
    manager->twStatus = 42;
    EXPECT_TRUE(manager->StartImage());
    EXPECT_TRUE(manager->StartImage()) << "twice for one transfer";
    EXPECT_TRUE(manager->xferActive);
    EXPECT_EQ(manager->GetTWStatus(), 42) << "no call, no status";
    EXPECT_EQ(dsm().CountOf(kProcessEvent), 1u);
    EXPECT_EQ(dsm().Calls().size(), 1u);
}

// One scripted ending: answers are queued by triplet, and sent lists the requests that must go
// out, in order.
struct EndCase {
    const char* name;
    TW_UINT16 pendingCount;
    std::vector<std::pair<Triplet, TW_UINT16>> scripted;
    std::vector<Triplet> sent;
    BOOL result;
    TW_UINT16 status;
};

class EndImageByCase : public BaseManagerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndImageByCase, EndsTheTransferAndDiscardsThePendingOnes) {
    const EndCase& c = GetParam();
    MakeReady();
    // Set by hand so that the checks below can tell whether EndImage cleared it.
    manager->xferDone = TRUE;
    ASSERT_TRUE(manager->StartImage());
    dsm().SetPendingCount(c.pendingCount);
    for (const auto& [triplet, rc] : c.scripted) {
        dsm().QueueResult(triplet, rc);
    }
    EXPECT_EQ(manager->EndImage(), c.result);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(manager->GetTWStatus(), c.status);
    // The three flags move together: cleared by success, kept after a refusal of either request.
    const BOOL stillOutstanding = c.result ? FALSE : TRUE;
    EXPECT_EQ(manager->DSIsReady(), stillOutstanding);
    EXPECT_EQ(manager->xferActive, stillOutstanding);
    EXPECT_EQ(manager->xferDone, stillOutstanding);
    EXPECT_TRUE(manager->dsEnabled) << "the source stays enabled";
    for (const Call& call : dsm().Calls()) {
        ASSERT_TRUE(call.hasDest);
        EXPECT_EQ(call.dest.Id, manager->dsIdentity.Id);
    }
}

// A nonzero count, 0xFFFF included, calls for the reset, but a refused kEndXfer stops before it.
// TWRC_CHECKSTATUS counts as a refusal.
INSTANTIATE_TEST_SUITE_P(
    EndImage, EndImageByCase,
    ::testing::Values(
        EndCase{"NothingPending", 0, {}, {kEndXfer}, TRUE, 0},
        EndCase{"ThreePending", 3, {}, {kEndXfer, kResetXfers}, TRUE, 0},
        EndCase{"UnknownNumberPending", 0xFFFF, {}, {kEndXfer, kResetXfers}, TRUE, 0},
        EndCase{"EndXferRefused", 3, {{kEndXfer, TWRC_FAILURE}}, {kEndXfer}, FALSE, TWRC_FAILURE},
        EndCase{"ResetRefused", 3, {{kResetXfers, TWRC_FAILURE}}, {kEndXfer, kResetXfers}, FALSE,
                TWRC_FAILURE},
        EndCase{"ResetAnsweredCheckStatus", 1, {{kResetXfers, TWRC_CHECKSTATUS}}, {kEndXfer, kResetXfers},
                FALSE, TWRC_CHECKSTATUS}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

TEST_F(ImageLifecycle, EndImageWithoutAnOutstandingTransferIsRefused) {
    OpenAndEnable();
    EXPECT_FALSE(manager->EndImage());
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_TRUE(dsm().Calls().empty());
}

TEST_F(ImageLifecycle, EndImageRightAfterTheReadyEventEndsItWithoutData) {
    MakeReady();
    EXPECT_TRUE(manager->EndImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kEndXfer}));
    EXPECT_FALSE(manager->DSIsReady());
    EXPECT_FALSE(manager->EndImage()) << "a second EndImage";
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_EQ(dsm().CountOf(kEndXfer), 1u);
}

// The queued refusal is used up by the first EndImage, so the second runs both requests again and
// succeeds.
TEST_F(ImageLifecycle, ARefusedResetIsRetriedFromEndXfer) {
    MakeReady();
    dsm().SetPendingCount(1);
    dsm().QueueResult(kResetXfers, TWRC_FAILURE);
    EXPECT_FALSE(manager->EndImage());
    EXPECT_TRUE(manager->EndImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kEndXfer, kResetXfers, kEndXfer, kResetXfers}));
}

TEST_F(ImageLifecycle, ANewReadyEventIsNeededForTheNextImage) {
    MakeReady();
    ASSERT_TRUE(manager->EndImage());
    EXPECT_FALSE(manager->StartImage());
    Deliver(MSG_XFERREADY);
    EXPECT_TRUE(manager->StartImage());
    EXPECT_TRUE(manager->EndImage());
}

}  // namespace
