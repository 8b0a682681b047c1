// The virtual scanner's TWAIN state machine, called directly through its
// DS_Entry: every call out of its states is refused with TWCC_SEQERROR and
// leaves the state as it was; a legal acquisition goes 3 to 7 and back.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "source_driver.h"

namespace {

using testhost::SourceDriver;

// One illegal call: the state to reach first, then the triplet to send there. The name doubles as
// the suffix of the test's name, so it has to be unique.
struct WrongStateCase {
    const char* name;
    int state;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
};

void PrintTo(const WrongStateCase& c, std::ostream* os) { *os << c.name; }

// The first word of a name stands for the state: closed is 3, open 4, enabled 5, ready 6,
// transferring 7. Read by message, the rows bound where a call is legal: MSG_CLOSEDS is listed for
// 3, 5, 6 and 7, which leaves 4.
const WrongStateCase kWrongState[] = {
    {"closed_capability_get", 3, DG_CONTROL, DAT_CAPABILITY, MSG_GET},
    {"closed_enable", 3, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {"closed_process_event", 3, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},
    {"closed_close", 3, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {"closed_memxfer", 3, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
    {"open_disable", 4, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
    {"open_process_event", 4, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},
    {"open_endxfer", 4, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER},
    {"open_reset_pending", 4, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},
    {"open_imageinfo", 4, DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
    {"open_memxfer", 4, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
    {"open_open_again", 4, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS},
    {"enabled_enable", 5, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {"enabled_capability_set", 5, DG_CONTROL, DAT_CAPABILITY, MSG_SET},
    {"enabled_capability_reset", 5, DG_CONTROL, DAT_CAPABILITY, MSG_RESET},
    {"enabled_layout_set", 5, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET},
    {"enabled_close", 5, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {"enabled_endxfer", 5, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER},
    {"enabled_imageinfo", 5, DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
    {"enabled_memxfer", 5, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
    {"ready_enable", 6, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {"ready_disable", 6, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
    {"ready_capability_set", 6, DG_CONTROL, DAT_CAPABILITY, MSG_SET},
    {"ready_layout_set", 6, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET},
    {"ready_close", 6, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {"transferring_disable", 7, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
    {"transferring_close", 7, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {"transferring_reset_pending", 7, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},
    {"transferring_setupmemxfer", 7, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},
    {"transferring_layout_get", 7, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET},
    {"transferring_palette", 7, DG_IMAGE, DAT_PALETTE8, MSG_GET},
    {"transferring_capability_set", 7, DG_CONTROL, DAT_CAPABILITY, MSG_SET},
};

class WrongStateTest : public ::testing::TestWithParam<WrongStateCase> {};

// Takes a new driver, which starts in state 3, up to the state asked for; 3 falls to the default
// and needs no step. A failed ASSERT leaves only this helper, so the caller probes the state again
// before it relies on it.
void Reach(SourceDriver& source, int state) {
    switch (state) {
        case 4:
            ASSERT_EQ(source.Open(), TWRC_SUCCESS);
            break;
        case 5:
            ASSERT_EQ(source.Open(), TWRC_SUCCESS);
            // The announcement posted by the enable is left in the queue. Claiming it would move
            // the source on to 6.
            ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
            break;
        case 6:
            source.ToTransferReady();
            break;
        case 7:
            source.ToTransferring();
            break;
        default:
            break;
    }
}

TEST_P(WrongStateTest, RefusedWithSeqErrorAndStateKept) {
    const WrongStateCase& c = GetParam();
    SourceDriver source;
    Reach(source, c.state);
    ASSERT_EQ(source.ProbeState(), c.state);

    // Zeroed records: were the state not checked first, the call would fail
    // for another reason and show another condition code.
    alignas(8) unsigned char record[2048] = {};
    // One zeroed block serves every record type, aligned for the pointers some of them hold. An
    // enable with such a record in state 4 would fail with TWCC_BADVALUE for its null parent, so
    // TWCC_SEQERROR in states 3, 5 and 6 proves that the state was looked at first.
    EXPECT_EQ(source.Call(c.dg, c.dat, c.msg, record), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_SEQERROR);
    EXPECT_EQ(source.ProbeState(), c.state);
}

// GoogleTest accepts only letters, digits and underscores here, so a case named with a space or a
// dash would stop the whole test program at start-up.
std::string CaseName(const ::testing::TestParamInfo<WrongStateCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Source, WrongStateTest, ::testing::ValuesIn(kWrongState), CaseName);

TEST(SourceStates, LegalAcquisitionFromClosedToTransferringAndBack) {
    SourceDriver source;
    EXPECT_EQ(source.ProbeState(), 3);
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    EXPECT_EQ(source.ProbeState(), 4);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    EXPECT_EQ(source.ProbeState(), 5);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    EXPECT_EQ(source.ProbeState(), 6);

    TW_SETUPMEMXFER sizes{};
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);
    // At the default 100 dpi the image has 1169 rows and this buffer holds 26, so it takes 45
    // strips: the first call returns TWRC_SUCCESS and leaves some for the loop.
    std::vector<unsigned char> buffer(sizes.Preferred);
    TW_IMAGEMEMXFER block = testhost::BlockOver(buffer);
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_SUCCESS);
    EXPECT_EQ(source.ProbeState(), 7);
    TW_UINT16 rc;
    // The body is empty because each strip may overwrite the last. Any code but TWRC_SUCCESS ends
    // the loop, so the line after tells a finished image from a failure.
    while ((rc = source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block)) == TWRC_SUCCESS) {
    }
    ASSERT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(source.ProbeState(), 7);
    // The image is complete: a further strip is out of order.
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_SEQERROR);

    TW_UINT16 count = 0xeeee;
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.ProbeState(), 5);
    ASSERT_EQ(source.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(source.ProbeState(), 4);
    ASSERT_EQ(source.Close(), TWRC_SUCCESS);
    EXPECT_EQ(source.ProbeState(), 3);
}

TEST(SourceStates, EndXferWithoutDataUsesTheSheet) {
    testhost::ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "2");
    SourceDriver source;
    source.ToTransferReady();
    TW_UINT16 count = 0;
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 1);
    // With a sheet left the source goes to 6 by itself, before the next announcement is claimed,
    // so the second MSG_ENDXFER is legal without a NextEvent.
    EXPECT_EQ(source.ProbeState(), 6);
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.ProbeState(), 5);
}

TEST(SourceStates, ResetDiscardsThePendingTransfers) {
    testhost::ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "3");
    SourceDriver source;
    source.ToTransferReady();
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    // The sheet at hand counts as pending, so 3 and not 2.
    EXPECT_EQ(pending.Count, 3);
    pending.Count = 0xeeee;
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(source.ProbeState(), 5);
}

TEST(SourceStates, UnknownTripletAndMissingRecordAreRefused) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    TW_UINT32 record[8] = {};
    // The two refusals differ: a triplet the source does not know gives TWCC_BADPROTOCOL, a known
    // one without its record TWCC_BADVALUE.
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, record), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADPROTOCOL);
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    // Reading the status does not reset it.
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(source.ProbeState(), 4);
}

TEST(SourceStates, ApplicationsHaveSessionsOfTheirOwn) {
    SourceDriver first(1);
    SourceDriver second(2);
    first.ToTransferReady();
    ASSERT_EQ(second.Open(), TWRC_SUCCESS);
    EXPECT_EQ(second.ProbeState(), 4);
    EXPECT_EQ(first.ProbeState(), 6);
    ASSERT_EQ(second.Close(), TWRC_SUCCESS);
    EXPECT_EQ(first.ProbeState(), 6);
}

TEST(SourceIdentity, AnswersWithoutASession) {
    SourceDriver source;
    TW_IDENTITY identity{};
    identity.Id = 1234;
    // The entry point is called with no origin, so there is no application to find a session for.
    // The caller's Id must come back as it went in.
    ASSERT_EQ(source.entry()(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
    EXPECT_EQ(identity.Id, 1234u);
    EXPECT_STREQ(identity.ProductName, "Korvane Virtual Scanner");
    EXPECT_STREQ(identity.Manufacturer, "Korvane");
    EXPECT_EQ(identity.ProtocolMajor, 1);
    EXPECT_EQ(identity.ProtocolMinor, 6);
    // Copied first because EXPECT_EQ binds references, and in the packed TWAIN record this 32-bit
    // field can lie off its natural alignment.
    const TW_UINT32 groups = identity.SupportedGroups;
    EXPECT_EQ(groups, DG_CONTROL | DG_IMAGE);
    // Opening fills the same record and keeps the manager's Id.
    TW_IDENTITY opened{};
    opened.Id = 77;
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened), TWRC_SUCCESS);
    EXPECT_EQ(opened.Id, 77u);
    EXPECT_STREQ(opened.ProductName, "Korvane Virtual Scanner");
}

}  // namespace
