// Opening a source by product name or through the selection dialog, and
// closing it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager_fixture.h"

using testhost::Dsm;
using testhost::Triplet;
using namespace testhost;

namespace {

// Gives each test a manager on its own host window with an empty call log. The base is set up
// first because constructing the manager already calls the scripted Data Source Manager, and the
// manager is destroyed before the base is torn down for the same reason.
class SourceSelection : public testhost::DsmTest {
protected:
    void SetUp() override {
        DsmTest::SetUp();
        manager = std::make_unique<testhost::Probe<CDSManager>>(host.hwnd());
        // Drops the calls made by the constructor, so tests can compare the log with exactly what
        // they caused.
        dsm().ClearLog();
    }
    void TearDown() override {
        manager.reset();
        DsmTest::TearDown();
    }
    testhost::HostWindow host;
    std::unique_ptr<testhost::Probe<CDSManager>> manager;
};

// One call of OpenDS: the installed sources, the return codes scripted for particular triplets,
// and the exact sequence of calls and the final state expected. Sources get their Id in the order
// they are added, starting at 1, so openedId 3 is the third entry of sources.
struct OpenCase {
    const char* name;
    std::vector<std::string> sources;
    const char* requested;  // null: the selection dialog
    std::vector<std::pair<Triplet, TW_UINT16>> scripted;
    std::vector<Triplet> sent;
    BOOL result;
    TW_UINT16 status;
    TW_UINT32 openedId;  // 0: none
};

class OpenByCase : public SourceSelection, public ::testing::WithParamInterface<OpenCase> {};

// Beyond the outcome, this checks the record passed along: each call must receive the manager's
// own dsIdentity, so that what the Data Source Manager fills in is what the manager then holds.
TEST_P(OpenByCase, SendsTheSearchAndReportsItsOutcome) {
    const OpenCase& c = GetParam();
    for (const std::string& s : c.sources) {
        dsm().AddSource(s.c_str());
    }
    for (const auto& [triplet, rc] : c.scripted) {
        dsm().QueueResult(triplet, rc);
    }

    EXPECT_EQ(manager->OpenDS(c.requested), c.result);

    EXPECT_EQ(dsm().Triplets(), c.sent);
    EXPECT_EQ(manager->GetTWStatus(), c.status);
    EXPECT_EQ(manager->DSIsOpen(), c.openedId != 0 ? TRUE : FALSE);
    EXPECT_EQ(manager->dsIdentity.Id, c.openedId);
    if (c.openedId == 0) {
        EXPECT_STREQ(manager->dsIdentity.ProductName, "") << "cleared without a source";
    }
    for (const Call& call : dsm().Calls()) {
        EXPECT_FALSE(call.hasDest) << Name(call.triplet) << " goes to the manager itself";
        EXPECT_EQ(call.data, static_cast<void*>(&manager->dsIdentity));
    }
    // The search has to start from a blank identity. The recorded copy shows the record as it was
    // sent, whereas dsIdentity has been overwritten by now.
    if (!dsm().Calls().empty()) {
        const TW_IDENTITY first = dsm().Calls().front().RecordAs<TW_IDENTITY>();
        EXPECT_EQ(first.Id, 0u);
        EXPECT_STREQ(first.ProductName, "");
    }
}

const std::vector<std::string> kThree = {"Alpha", "Beta Scanner", "Gamma"};

// The search compares whole names, case included, and stops at the first match. With three sources
// and no match, GetFirst is followed by three GetNext calls, the third of which reports the end of
// the list. Any other failure ends the search at once, and the status is the code of the call that
// failed. TWRC_CHECKSTATUS from the open call counts as a refusal too.
INSTANTIATE_TEST_SUITE_P(
    OpenDS, OpenByCase,
    ::testing::Values(
        OpenCase{"MatchOnFirstSendsNoGetNext", kThree, "Alpha", {}, {kGetFirst, kOpenDs}, TRUE, 0, 1},
        OpenCase{"MatchOnThird", kThree, "Gamma", {}, {kGetFirst, kGetNext, kGetNext, kOpenDs}, TRUE, 0, 3},
        OpenCase{"NoSuchName", kThree, "Delta", {}, {kGetFirst, kGetNext, kGetNext, kGetNext}, FALSE,
                 TWRC_ENDOFLIST, 0},
        OpenCase{"CaseDiffers", kThree, "alpha", {}, {kGetFirst, kGetNext, kGetNext, kGetNext}, FALSE,
                 TWRC_ENDOFLIST, 0},
        OpenCase{"PrefixOnly", kThree, "Beta", {}, {kGetFirst, kGetNext, kGetNext, kGetNext}, FALSE,
                 TWRC_ENDOFLIST, 0},
        OpenCase{"EmptyNameMatchesOnlyAnEmptyProduct", {"Alpha", "", "Gamma"}, "", {},
                 {kGetFirst, kGetNext, kOpenDs}, TRUE, 0, 2},
        OpenCase{"FirstOfTwoSameNames", {"Twin", "Twin"}, "Twin", {}, {kGetFirst, kOpenDs}, TRUE, 0, 1},
        OpenCase{"NoSourceInstalled", {}, "Alpha", {}, {kGetFirst}, FALSE, TWRC_ENDOFLIST, 0},
        OpenCase{"GetFirstFails", kThree, "Gamma", {{kGetFirst, TWRC_FAILURE}}, {kGetFirst}, FALSE,
                 TWRC_FAILURE, 0},
        OpenCase{"GetNextFailsMidSearch", kThree, "Gamma", {{kGetNext, TWRC_FAILURE}},
                 {kGetFirst, kGetNext}, FALSE, TWRC_FAILURE, 0},
        OpenCase{"OpenRefused", kThree, "Beta Scanner", {{kOpenDs, TWRC_FAILURE}},
                 {kGetFirst, kGetNext, kOpenDs}, FALSE, TWRC_FAILURE, 0},
        OpenCase{"DialogChoosesDefault", kThree, nullptr, {}, {kUserSelect, kOpenDs}, TRUE, 0, 1},
        OpenCase{"DialogCancelled", kThree, nullptr, {{kUserSelect, TWRC_CANCEL}}, {kUserSelect}, FALSE,
                 TWRC_CANCEL, 0},
        OpenCase{"DialogFails", kThree, nullptr, {{kUserSelect, TWRC_FAILURE}}, {kUserSelect}, FALSE,
                 TWRC_FAILURE, 0},
        OpenCase{"DialogChoiceRefused", kThree, nullptr, {{kOpenDs, TWRC_CHECKSTATUS}},
                 {kUserSelect, kOpenDs}, FALSE, TWRC_CHECKSTATUS, 0}),
    [](const ::testing::TestParamInfo<OpenCase>& p) { return std::string(p.param.name); });

// The choice is an index from zero, so 1 selects Beta, whose Id is 2. The recorded open call must
// carry that Id, which shows that the identity filled in by the dialog is the one that is opened.
TEST_F(SourceSelection, DialogOpensTheSourceTheUserChose) {
    dsm().AddSource("Alpha");
    dsm().AddSource("Beta");
    dsm().SetUserSelect(TWRC_SUCCESS, 1);
    ASSERT_TRUE(manager->OpenDS(nullptr));
    EXPECT_STREQ(manager->dsIdentity.ProductName, "Beta");
    EXPECT_EQ(dsm().Last(kOpenDs)->RecordAs<TW_IDENTITY>().Id, 2u);
}

// The product name fills all 34 bytes of its field without a terminating zero. A request of 33
// letters must fail although it matches as far as it goes, and one of 34 must succeed, so the
// comparison may neither stop early nor read on past the field.
TEST_F(SourceSelection, NameWithoutTerminatorIsComparedWithinItsField) {
    TW_IDENTITY unterminated{};
    unterminated.Id = 9;
    std::memset(unterminated.ProductName, 'N', sizeof(unterminated.ProductName));
    dsm().AddSourceIdentity(unterminated);
    const std::string full(sizeof(unterminated.ProductName), 'N');
    EXPECT_FALSE(manager->OpenDS(std::string(33, 'N').c_str()));
    EXPECT_EQ(manager->GetTWStatus(), TWRC_ENDOFLIST);
    ASSERT_TRUE(manager->OpenDS(full.c_str())) << "all 34 bytes of the field are the name";
    EXPECT_EQ(manager->dsIdentity.Id, 9u);
}

// Both ways of opening, by name and through the dialog, must be refused by the manager itself,
// with no call sent and the open source's identity unchanged to the byte.
TEST_F(SourceSelection, OpenWhileOpenIsRefusedBeforeAnyCall) {
    dsm().AddSource("Alpha");
    ASSERT_TRUE(manager->OpenDS("Alpha"));
    const TW_IDENTITY before = manager->dsIdentity;
    dsm().ClearLog();
    // The cast gives both entries the same type, without which the list's element type could not
    // be deduced.
    for (const char* name : {"Alpha", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(manager->OpenDS(name));
        EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    }
    EXPECT_TRUE(dsm().Calls().empty());
    EXPECT_TRUE(manager->DSIsOpen());
    EXPECT_EQ(std::memcmp(&before, &manager->dsIdentity, sizeof(before)), 0);
}

// The state to reach before closing, then the expected calls and what is left afterwards. ready
// needs enable, since an image is announced only to an enabled source; pendingCount is the number
// of further images the source claims to have.
struct CloseCase {
    const char* name;
    bool enable;
    bool ready;
    TW_UINT16 pendingCount;
    std::vector<std::pair<Triplet, TW_UINT16>> scripted;
    std::vector<Triplet> sent;
    BOOL result;
    TW_UINT16 status;
    BOOL openAfter;
    BOOL enabledAfter;
};

class CloseByCase : public SourceSelection, public ::testing::WithParamInterface<CloseCase> {};

// Brings the source to the wanted state with unscripted calls first. The log is cleared and the
// failures are queued only after that, so the setup neither appears in sent nor uses up a scripted
// result.
TEST_P(CloseByCase, ClosesAfterDisablingAndEndingTheImage) {
    const CloseCase& c = GetParam();
    dsm().AddSource("Alpha");
    ASSERT_TRUE(manager->OpenDS("Alpha"));
    if (c.enable) {
        ASSERT_TRUE(manager->StartTransfer(FALSE));
    }
    if (c.ready) {
        // The event is only posted; the manager becomes ready once the message has been pumped.
        ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
        testhost::PumpPending();
        ASSERT_TRUE(manager->DSIsReady());
    }
    dsm().SetPendingCount(c.pendingCount);
    dsm().ClearLog();
    for (const auto& [triplet, rc] : c.scripted) {
        dsm().QueueResult(triplet, rc);
    }

    EXPECT_EQ(manager->CloseDS(), c.result);

    EXPECT_EQ(dsm().Triplets(), c.sent);
    EXPECT_EQ(manager->GetTWStatus(), c.status);
    EXPECT_EQ(manager->DSIsOpen(), c.openAfter);
    EXPECT_EQ(manager->dsEnabled, c.enabledAfter);
    // A refused close must keep the identity, because it is needed to try again; a successful one
    // clears it.
    if (!c.openAfter) {
        EXPECT_EQ(manager->dsIdentity.Id, 0u);
        EXPECT_STREQ(manager->dsIdentity.ProductName, "");
    } else {
        EXPECT_STREQ(manager->dsIdentity.ProductName, "Alpha");
    }
}

// Closing undoes the states in order: end the image, reset the remaining ones, disable, close. The
// reset is sent only if images are pending, as with the count of 2. The first refusal stops the
// sequence, and steps already done are not taken back: when only the last call is refused, the
// source stays open but is no longer enabled.
INSTANTIATE_TEST_SUITE_P(
    CloseDS, CloseByCase,
    ::testing::Values(
        CloseCase{"Open", false, false, 0, {}, {kCloseDs}, TRUE, 0, FALSE, FALSE},
        CloseCase{"Enabled", true, false, 0, {}, {kDisableDs, kCloseDs}, TRUE, 0, FALSE, FALSE},
        CloseCase{"ImageOutstanding", true, true, 0, {}, {kEndXfer, kDisableDs, kCloseDs}, TRUE, 0,
                  FALSE, FALSE},
        CloseCase{"ImageOutstandingWithPending", true, true, 2, {},
                  {kEndXfer, kResetXfers, kDisableDs, kCloseDs}, TRUE, 0, FALSE, FALSE},
        CloseCase{"CloseRefused", false, false, 0, {{kCloseDs, TWRC_FAILURE}}, {kCloseDs}, FALSE,
                  TWRC_FAILURE, TRUE, FALSE},
        CloseCase{"DisableRefused", true, false, 0, {{kDisableDs, TWRC_FAILURE}}, {kDisableDs}, FALSE,
                  TWRC_FAILURE, TRUE, TRUE},
        CloseCase{"EndXferRefused", true, true, 0, {{kEndXfer, TWRC_FAILURE}}, {kEndXfer}, FALSE,
                  TWRC_FAILURE, TRUE, TRUE},
        CloseCase{"DisabledThenCloseRefused", true, false, 0, {{kCloseDs, TWRC_FAILURE}},
                  {kDisableDs, kCloseDs}, FALSE, TWRC_FAILURE, TRUE, FALSE}),
    [](const ::testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

// The refusal comes from the manager's own state, so the Data Source Manager sees nothing.
TEST_F(SourceSelection, CloseWithNoSourceIsRefused) {
    EXPECT_FALSE(manager->CloseDS());
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_TRUE(dsm().Calls().empty());
}

// The scripted failure applies to one close only, so the second attempt succeeds. In between the
// source still counts as open, which is why opening Beta gives a sequence error and not a search.
TEST_F(SourceSelection, RefusedCloseCanBeRetriedAndBlocksOpening) {
    dsm().AddSource("Alpha");
    dsm().AddSource("Beta");
    ASSERT_TRUE(manager->OpenDS("Alpha"));
    dsm().QueueResult(kCloseDs, TWRC_FAILURE);
    EXPECT_FALSE(manager->CloseDS());
    EXPECT_FALSE(manager->OpenDS("Beta"));
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_TRUE(manager->CloseDS());
    EXPECT_FALSE(manager->DSIsOpen());
    // After a close the same manager opens the same or another source.
    ASSERT_TRUE(manager->OpenDS("Beta"));
    EXPECT_EQ(manager->dsIdentity.Id, 2u);
    ASSERT_TRUE(manager->CloseDS());
    ASSERT_TRUE(manager->OpenDS("Alpha"));
    EXPECT_EQ(manager->dsIdentity.Id, 1u);
    EXPECT_TRUE(manager->CloseDS());
}

}  // namespace
