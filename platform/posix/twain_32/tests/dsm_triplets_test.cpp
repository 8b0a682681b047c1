// Our Linux Data Source Manager's own triplets: the connection, the source
// list and its order, choosing, opening and closing sources, forwarding to
// them, and the refusals with their condition codes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dsm_fixture.h"

namespace {

using testhost::DsmFixture;
using testhost::Named;

using Names = std::vector<std::string>;

// Two connections live side by side, and closing one must leave the other's list whole. The four
// sources counted at the end are Fake Alpha, Fake Beta, Fake Gamma and Fake Refuses.
TEST_F(DsmFixture, OpenDsmGivesEachApplicationAnIdOfItsOwn) {
    TW_IDENTITY second = testhost::Application("Second");
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    ASSERT_EQ(OpenDsm(second), TWRC_SUCCESS);
    EXPECT_NE(app.Id, 0u);
    EXPECT_NE(second.Id, 0u);
    EXPECT_NE(app.Id, second.Id);
    EXPECT_EQ(CloseDsm(second), TWRC_SUCCESS);
    // Closed, the application is unknown again.
    TW_IDENTITY record{};
    // The manager does not clear the Id in the record on closing, but no longer finds it. The
    // refusal is therefore kept in the manager's own condition, and that is what Condition reads
    // next.
    EXPECT_EQ(Identity(second, MSG_GETFIRST, record), TWRC_FAILURE);
    EXPECT_EQ(Condition(second), TWCC_SEQERROR);
    EXPECT_EQ(List(app).size(), 4u);
}

// One value for each part of the check in OpenDsm: no address at all, the address of a null
// handle, and a handle that belongs to no window.
TEST_F(DsmFixture, OpenDsmNeedsTheAddressOfAWindow) {
    HWND none = nullptr;
    HWND bogus = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x7777));
    for (void* data : {static_cast<void*>(nullptr), static_cast<void*>(&none), static_cast<void*>(&bogus)}) {
        EXPECT_EQ(Call(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, data), TWRC_FAILURE);
        EXPECT_EQ(Condition(app), TWCC_BADVALUE);
    }
    // The refused attempts gave out no Id and stored no application, so the same record can still
    // open the connection.
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
}

TEST_F(DsmFixture, SourcesAreListedFolderByFolderInNameOrder) {
    // A folder named twice lists once; modules without DS_Entry, files that
    // are no modules, directories and other names are left out.
    env.Set("KORVANE_TWAIN_PATH",
            "::" + testhost::FakeFolder("first") + ":/no/such/folder:" + testhost::FakeFolder("second") + ":" +
                testhost::FakeFolder("first"));
    // The two leading colons make empty parts, which are skipped; the missing folder yields no
    // modules; the second mention of first/ finds its files already seen.
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    EXPECT_EQ(List(app), (Names{"Fake Alpha", "Fake Beta", "Fake Gamma", "Fake Refuses"}));
    TW_IDENTITY record{};
    // List has moved the cursor to 4, the size of the list, and asking again does not move it on
    // or wrap it round.
    EXPECT_EQ(Identity(app, MSG_GETNEXT, record), TWRC_ENDOFLIST) << "the end stays the end";
    EXPECT_EQ(List(app).size(), 4u) << "GETFIRST starts again";
}

// The order of folders outranks the order of names: Fake Gamma comes before Fake Alpha here, while
// file names still decide within each folder.
TEST_F(DsmFixture, FolderOrderFollowsThePathVariable) {
    env.Set("KORVANE_TWAIN_PATH", testhost::FakeFolder("second") + ":" + testhost::FakeFolder("first"));
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    EXPECT_EQ(List(app), (Names{"Fake Gamma", "Fake Refuses", "Fake Alpha", "Fake Beta"}));
}

// The folders are searched only while the connection opens, so the change of variable in between
// shows up after closing and opening again. Tests that set the path must therefore do so before
// OpenDsm.
TEST_F(DsmFixture, ListIsTakenWhenTheConnectionOpens) {
    env.Set("KORVANE_TWAIN_PATH", testhost::FakeFolder("first"));
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    env.Set("KORVANE_TWAIN_PATH", testhost::FakeFolder("second"));
    EXPECT_EQ(List(app), (Names{"Fake Alpha", "Fake Beta"}));
    ASSERT_EQ(CloseDsm(app), TWRC_SUCCESS);
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    EXPECT_EQ(List(app), (Names{"Fake Gamma", "Fake Refuses"}));
}

// One empty list has three answers: the end of the list for MSG_GETFIRST, a cancelled dialog for
// MSG_USERSELECT, and a failure with TWCC_NODS for the calls that need a source.
TEST_F(DsmFixture, NoSourcesAtAll) {
    env.Set("KORVANE_TWAIN_PATH", "/no/such/folder");
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY record{};
    EXPECT_EQ(Identity(app, MSG_GETFIRST, record), TWRC_ENDOFLIST);
    EXPECT_EQ(Identity(app, MSG_USERSELECT, record), TWRC_CANCEL);
    EXPECT_EQ(Identity(app, MSG_GETDEFAULT, record), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), TWCC_NODS);
    // An empty name sends OpenDs to ChooseSource, which finds nothing to choose, rather than to
    // the search by name.
    record = Named("");
    EXPECT_EQ(Identity(app, MSG_OPENDS, record), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), TWCC_NODS);
}

// One setting of the variable with the answers expected of it. userSelected is compared only if
// userSelectRc is TWRC_SUCCESS; byDefault holds for MSG_GETDEFAULT and for opening with an empty
// name.
struct ChoiceCase {
    const char* name;
    const char* select;  // KORVANE_TWAIN_SELECT, or null
    TW_UINT16 userSelectRc;
    const char* userSelected;
    const char* byDefault;
};

// googletest finds this through the type's namespace and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceTest : public DsmFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, UserSelectAndDefaultFollowTheSetting) {
    const ChoiceCase& c = GetParam();
    if (c.select != nullptr) {
        env.Set("KORVANE_TWAIN_SELECT", c.select);
    }
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY record = Named("Fake Beta");  // a preselection is not a choice
    // The record goes in with "Fake Beta" and must come back overwritten. No row expects that
    // name, so a manager that honoured or merely kept it would fail in every one.
    EXPECT_EQ(Identity(app, MSG_USERSELECT, record), c.userSelectRc);
    if (c.userSelectRc == TWRC_SUCCESS) {
        EXPECT_STREQ(record.ProductName, c.userSelected);
    } else {
        EXPECT_EQ(Condition(app), TWCC_NODS);
    }
    ASSERT_EQ(Identity(app, MSG_GETDEFAULT, record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, c.byDefault);
    // An empty name opens the default source.
    record = Named("");
    ASSERT_EQ(Identity(app, MSG_OPENDS, record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, c.byDefault);
    EXPECT_EQ(Identity(app, MSG_CLOSEDS, record), TWRC_SUCCESS);
}

// The second row picks index 2 of the four sources. In the third no listed name matches, so the
// index stays at 0 as if the variable were not set.
const ChoiceCase kChoices[] = {
    {"unset_picks_the_first", nullptr, TWRC_SUCCESS, "Fake Alpha", "Fake Alpha"},
    {"named_source", "Fake Gamma", TWRC_SUCCESS, "Fake Gamma", "Fake Gamma"},
    {"name_not_installed", "Fake Omega", TWRC_SUCCESS, "Fake Alpha", "Fake Alpha"},
};

// Becomes the end of the test's name, where googletest takes only letters, digits and underscores
// and wants no name twice; the names in the table have to keep to that.
std::string ChoiceName(const ::testing::TestParamInfo<ChoiceCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Dsm, ChoiceTest, ::testing::ValuesIn(kChoices), ChoiceName);

// Follows one source from opening through forwarded calls to closing, and checks that the manager
// passes arguments and result through as they are.
TEST_F(DsmFixture, OpenDsAssignsAnIdAndForwardsCallsUnchanged) {
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY source = Named("Fake Gamma");
    ASSERT_EQ(Identity(app, MSG_OPENDS, source), TWRC_SUCCESS);
    EXPECT_NE(source.Id, 0u);
    EXPECT_NE(source.Id, 0xbadu) << "the manager's Id, not the source's";
    EXPECT_NE(source.Id, app.Id);
    EXPECT_STREQ(source.Manufacturer, "Fake");

    // The log belongs to the loaded module, so this pointer must not be used once MSG_CLOSEDS has
    // succeeded.
    const FakeSourceLog* log = testhost::FakeLogOf(testhost::FakeModule("second", "gamma.ds"));
    ASSERT_NE(log, nullptr);
    // Opening has already called into the module, so only the difference from here on counts.
    const int before = log->calls;
    TW_CAPABILITY cap{ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
    // The fake's own result code comes back, which shows that the manager does not replace it. The
    // address compared below shows that the data is not copied on the way.
    EXPECT_EQ(Call(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), kFakeForwardedResult);
    EXPECT_EQ(log->calls, before + 1);
    EXPECT_EQ(log->originId, app.Id);
    EXPECT_EQ(log->dg, DG_CONTROL);
    EXPECT_EQ(log->dat, DAT_CAPABILITY);
    EXPECT_EQ(log->msg, MSG_GET);
    EXPECT_EQ(log->data, &cap);
    TW_UINT32 image[16] = {};
    // With a destination the manager does not look at the data group; without one, DG_IMAGE would
    // be refused with TWCC_BADPROTOCOL.
    EXPECT_EQ(Call(&app, &source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, image), kFakeForwardedResult);
    EXPECT_EQ(log->dg, DG_IMAGE);
    EXPECT_EQ(log->data, image);

    ASSERT_EQ(Identity(app, MSG_CLOSEDS, source), TWRC_SUCCESS);
    EXPECT_EQ(testhost::FakeLogOf(testhost::FakeModule("second", "gamma.ds")), nullptr) << "unloaded";
    // The record still holds the old Id, but closing has erased it from the application's open
    // sources.
    EXPECT_EQ(Call(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), TWCC_BADDEST);
}

// The two sources come from different modules, so neither blocks the other, and the Id in the
// destination alone decides which of them gets a call.
TEST_F(DsmFixture, SeveralSourcesOpenAtOnceEachWithItsId) {
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY alpha = Named("Fake Alpha");
    TW_IDENTITY beta = Named("Fake Beta");
    ASSERT_EQ(Identity(app, MSG_OPENDS, alpha), TWRC_SUCCESS);
    ASSERT_EQ(Identity(app, MSG_OPENDS, beta), TWRC_SUCCESS);
    EXPECT_NE(alpha.Id, beta.Id);
    const FakeSourceLog* alphaLog = testhost::FakeLogOf(testhost::FakeModule("first", "alpha.ds"));
    const FakeSourceLog* betaLog = testhost::FakeLogOf(testhost::FakeModule("first", "beta.ds"));
    ASSERT_NE(alphaLog, nullptr);
    ASSERT_NE(betaLog, nullptr);
    const int alphaBefore = alphaLog->calls;
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Call(&app, &beta, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), kFakeForwardedResult);
    // An unchanged count shows that the call for Fake Beta did not reach Fake Alpha as well.
    EXPECT_EQ(alphaLog->calls, alphaBefore);
    EXPECT_EQ(betaLog->msg, MSG_GET);
    EXPECT_EQ(betaLog->dat, DAT_PENDINGXFERS);
    // Another application cannot reach them.
    TW_IDENTITY other = testhost::Application("Other");
    ASSERT_EQ(OpenDsm(other), TWRC_SUCCESS);
    // The Id in beta is valid, but it is looked up among the sources that the other application
    // opened, and there are none.
    EXPECT_EQ(Call(&other, &beta, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_FAILURE);
    EXPECT_EQ(Condition(other), TWCC_BADDEST);
    // An application may close its connection while another still has sources open; only its own
    // count.
    EXPECT_EQ(CloseDsm(other), TWRC_SUCCESS);
    EXPECT_EQ(Identity(app, MSG_CLOSEDS, alpha), TWRC_SUCCESS);
    EXPECT_EQ(Identity(app, MSG_CLOSEDS, beta), TWRC_SUCCESS);
}

// Both sources share one module path, and OpenDs compares paths before it loads anything. A
// different name on the same path gives TWCC_MAXCONNECTIONS, the same name TWCC_SEQERROR.
TEST_F(DsmFixture, AModuleOfSeveralSourcesListsEachAndOpensOneAtATime) {
    env.Set("KORVANE_TWAIN_PATH", testhost::FakeFolder("pair") + ":" + testhost::FakeFolder("second"));
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    EXPECT_EQ(List(app), (Names{"Fake Pair One", "Fake Pair Two", "Fake Gamma", "Fake Refuses"}));
    TW_IDENTITY two = Named("Fake Pair Two");
    ASSERT_EQ(Identity(app, MSG_OPENDS, two), TWRC_SUCCESS);
    EXPECT_STREQ(two.ProductName, "Fake Pair Two") << "opened by the name listed";
    // The module's entry point cannot tell two of its sources apart.
    TW_IDENTITY one = Named("Fake Pair One");
    EXPECT_EQ(Identity(app, MSG_OPENDS, one), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), TWCC_MAXCONNECTIONS);
    // This refusal comes before anything is written to the record, so two keeps the Id that
    // closing needs below.
    EXPECT_EQ(Identity(app, MSG_OPENDS, two), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), TWCC_SEQERROR);
    ASSERT_EQ(Identity(app, MSG_CLOSEDS, two), TWRC_SUCCESS);
    // Closing removed the path from the open sources, so the module's other source can now be
    // opened.
    ASSERT_EQ(Identity(app, MSG_OPENDS, one), TWRC_SUCCESS);
    EXPECT_EQ(Identity(app, MSG_CLOSEDS, one), TWRC_SUCCESS);
}

// The module must start its round again at MSG_GETFIRST. Had it carried on from the end of the
// first round, the second listing would come out short or empty.
TEST_F(DsmFixture, AModuleOfManySourcesIsListedWholeOnEveryListing) {
    env.Set("KORVANE_TWAIN_PATH", testhost::FakeFolder("crowd"));
    Names crowd;
    // Every name has its own number, since a repeated one would end the module's list early.
    for (int i = 1; i <= 70; ++i) {
        crowd.push_back("Fake Crowd " + std::to_string(i));
    }
    for (int listing = 1; listing <= 2; ++listing) {
        ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
        EXPECT_EQ(List(app), crowd) << "listing " << listing;
        // Without closing, the next OpenDsm would find the application connected and refuse with
        // TWCC_SEQERROR.
        ASSERT_EQ(CloseDsm(app), TWRC_SUCCESS);
    }
}

// namesakes/ holds a copy of first/alpha.ds, another maker's "Fake Alpha",
// and a source without a name.
TEST_F(DsmFixture, ACopyIsListedOnceAndEveryListedNameOpensItsOwnSource) {
    env.Set("KORVANE_TWAIN_PATH", testhost::FakeFolder("first") + ":" + testhost::FakeFolder("namesakes"));
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    // In namesakes/ the file names sort as alpha, nameless, other-alpha. The first has the
    // identity of first/alpha.ds and is dropped, the second is named after its file, and the third
    // shares only the product name and so gets the number.
    EXPECT_EQ(List(app), (Names{"Fake Alpha", "Fake Beta", "nameless", "Fake Alpha #2"}));

    TW_IDENTITY other = Named("Fake Alpha #2");
    ASSERT_EQ(Identity(app, MSG_OPENDS, other), TWRC_SUCCESS);
    EXPECT_STREQ(other.Manufacturer, "Other");
    // On opening, the module is told its own name, "Fake Alpha"; OpenDs writes the listed name
    // back into the record afterwards.
    EXPECT_STREQ(other.ProductName, "Fake Alpha #2") << "the name it was listed and opened by";
    EXPECT_NE(testhost::FakeLogOf(testhost::FakeModule("namesakes", "other-alpha.ds")), nullptr);
    TW_IDENTITY nameless = Named("nameless");
    ASSERT_EQ(Identity(app, MSG_OPENDS, nameless), TWRC_SUCCESS);
    EXPECT_STREQ(nameless.ProductName, "nameless");
    TW_IDENTITY alpha = Named("Fake Alpha");
    ASSERT_EQ(Identity(app, MSG_OPENDS, alpha), TWRC_SUCCESS);
    EXPECT_STREQ(alpha.Manufacturer, "Fake");
    EXPECT_NE(testhost::FakeLogOf(testhost::FakeModule("first", "alpha.ds")), nullptr) << "the first found";
    EXPECT_EQ(testhost::FakeLogOf(testhost::FakeModule("namesakes", "alpha.ds")), nullptr) << "not its copy";
    // The three come from three different files, so they can be open together, and they close in
    // an order other than that of the list.
    for (TW_IDENTITY* source : {&other, &nameless, &alpha}) {
        EXPECT_EQ(Identity(app, MSG_CLOSEDS, *source), TWRC_SUCCESS);
    }
}

// A refused opening must leave no trace: the module is unloaded, the record is back at Id 0, and
// the connection can close. The condition has to be fetched from the source before it is unloaded.
TEST_F(DsmFixture, ASourceThatRefusesToOpenIsNotOpen) {
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY source = Named("Fake Refuses");
    EXPECT_EQ(Identity(app, MSG_OPENDS, source), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), kFakeRefusalCondition) << "the source's own condition";
    EXPECT_EQ(source.Id, 0u);
    EXPECT_EQ(testhost::FakeLogOf(testhost::FakeModule("second", "refuses.ds")), nullptr) << "unloaded";
    EXPECT_EQ(CloseDsm(app), TWRC_SUCCESS) << "nothing is open";
}

// The fake declines to close while it is enabled. The manager must then keep it loaded and listed
// as open, or the MSG_DISABLEDS below could no longer reach it.
TEST_F(DsmFixture, ASourceThatRefusesToCloseStaysOpen) {
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY source = Named("Fake Alpha");
    ASSERT_EQ(Identity(app, MSG_OPENDS, source), TWRC_SUCCESS);
    TW_USERINTERFACE ui{0, 0, parent};
    ASSERT_EQ(Call(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), kFakeForwardedResult);
    EXPECT_EQ(Identity(app, MSG_CLOSEDS, source), TWRC_FAILURE);
    // This code comes from the source, through its own DAT_STATUS; the same code after CloseDsm is
    // the manager's, given because app.open is not empty.
    EXPECT_EQ(Condition(app), TWCC_SEQERROR);
    EXPECT_EQ(CloseDsm(app), TWRC_FAILURE) << "a source is still open";
    EXPECT_EQ(Condition(app), TWCC_SEQERROR);
    ASSERT_EQ(Call(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), kFakeForwardedResult);
    EXPECT_EQ(Identity(app, MSG_CLOSEDS, source), TWRC_SUCCESS);
    EXPECT_EQ(CloseDsm(app), TWRC_SUCCESS);
}

// Refusals: a call out of the manager's order, or to an unknown
// destination, answers TWRC_FAILURE and leaves its condition code.
enum class Stage { Closed, DsmOpen, SourceOpen };
// None passes a null destination, Unknown a record whose Id is not open, and Open the source that
// the test has opened itself.
enum class Dest { None, Unknown, Open };

// One call that must fail: how far the connection has come, the call itself, and the condition
// code expected. nullData passes a null pointer in place of the record.
struct RefusalCase {
    const char* name;
    Stage stage;
    Dest dest;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    bool nullData;
    TW_UINT16 cc;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Several rows pin the order of the checks in Entry. The application is looked up first, so
// closed_to_a_source gives TWCC_SEQERROR, not TWCC_BADDEST. The destination comes before the data
// group, so open_image_to_unknown gives TWCC_BADDEST. Opening and closing calls are turned away
// before the destination is looked up, hence TWCC_BADPROTOCOL even for an open source.
const RefusalCase kRefusals[] = {
    {"closed_getfirst", Stage::Closed, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, false, TWCC_SEQERROR},
    {"closed_userselect", Stage::Closed, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, false, TWCC_SEQERROR},
    {"closed_opends", Stage::Closed, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false, TWCC_SEQERROR},
    {"closed_closedsm", Stage::Closed, Dest::None, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false, TWCC_SEQERROR},
    {"closed_to_a_source", Stage::Closed, Dest::Unknown, DG_CONTROL, DAT_CAPABILITY, MSG_GET, false, TWCC_SEQERROR},
    {"open_opendsm_again", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, false, TWCC_SEQERROR},
    {"open_getnext_first", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, false, TWCC_SEQERROR},
    {"open_unknown_destination", Stage::DsmOpen, Dest::Unknown, DG_CONTROL, DAT_CAPABILITY, MSG_GET, false, TWCC_BADDEST},
    {"open_image_to_unknown", Stage::DsmOpen, Dest::Unknown, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, false, TWCC_BADDEST},
    {"open_close_unopened", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false, TWCC_BADDEST},
    {"open_opends_unknown_name", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false, TWCC_NODS},
    {"open_identity_without_record", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, true, TWCC_BADVALUE},
    {"open_status_without_record", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_STATUS, MSG_GET, true, TWCC_BADVALUE},
    {"open_unknown_triplet", Stage::DsmOpen, Dest::None, DG_CONTROL, DAT_XFERGROUP, MSG_GET, false, TWCC_BADPROTOCOL},
    {"open_image_without_source", Stage::DsmOpen, Dest::None, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, false, TWCC_BADPROTOCOL},
    {"source_closedsm", Stage::SourceOpen, Dest::None, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false, TWCC_SEQERROR},
    {"source_opened_twice", Stage::SourceOpen, Dest::None, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false, TWCC_SEQERROR},
    {"source_closeds_with_destination", Stage::SourceOpen, Dest::Open, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false, TWCC_BADPROTOCOL},
    {"source_parent_with_destination", Stage::SourceOpen, Dest::Open, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false, TWCC_BADPROTOCOL},
};

class RefusalTest : public DsmFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, FailsWithTheConditionCode) {
    const RefusalCase& c = GetParam();
    TW_IDENTITY source = Named("Fake Alpha");
    if (c.stage != Stage::Closed) {
        ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    }
    if (c.stage == Stage::SourceOpen) {
        ASSERT_EQ(Identity(app, MSG_OPENDS, source), TWRC_SUCCESS);
    }
    TW_IDENTITY unknown = Named("Fake Alpha");
    // Ids are given out in sequence, so one that lies 1000 further on is not in use: a source with
    // Id 2 gives 1002. Before any source is open 0 will do, as it is never given out.
    unknown.Id = c.stage == Stage::SourceOpen ? source.Id + 1000 : 0;
    TW_IDENTITY* dest = c.dest == Dest::None ? nullptr : c.dest == Dest::Open ? &source : &unknown;
    // Records that name a source name one that is not there, or the open one.
    TW_IDENTITY record = Named(c.stage == Stage::SourceOpen ? "Fake Alpha" : "No Such Source");
    // MSG_CLOSEDS goes by the Id, and with no source open this one is not found. MSG_OPENDS
    // ignores it and goes by the name.
    record.Id = 4242;
    HWND hwnd = parent;
    void* data = &record;
    // DAT_PARENT takes the address of a window handle. A valid one makes sure that the refusal
    // comes from the order of calls and not from the data.
    if (c.dat == DAT_PARENT) {
        data = &hwnd;
    }
    if (c.nullData) {
        data = nullptr;
    }
    EXPECT_EQ(Call(&app, dest, c.dg, c.dat, c.msg, data), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), c.cc);
    // A refusal must not disturb what is open: the source still answers a forwarded call and then
    // closes normally, which needs its entry and Id intact.
    if (c.stage == Stage::SourceOpen) {
        // The source is still open and reachable.
        TW_PENDINGXFERS pending{};
        EXPECT_EQ(Call(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), kFakeForwardedResult);
        EXPECT_EQ(Identity(app, MSG_CLOSEDS, source), TWRC_SUCCESS);
    }
}

std::string RefusalName(const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Dsm, RefusalTest, ::testing::ValuesIn(kRefusals), RefusalName);

// A failure stays readable until the next call that the manager answers with success; DAT_STATUS
// itself is the exception and changes nothing.
TEST_F(DsmFixture, StatusReportsTheLastRefusalAndSuccessClearsIt) {
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    TW_IDENTITY record = Named("Nobody");
    ASSERT_EQ(Identity(app, MSG_OPENDS, record), TWRC_FAILURE);
    EXPECT_EQ(Condition(app), TWCC_NODS);
    EXPECT_EQ(Condition(app), TWCC_NODS) << "reading it does not clear it";
    // The name left in the record does not matter here, as MSG_GETFIRST only writes to it. Handing
    // out the first source sets the condition back to TWCC_SUCCESS.
    ASSERT_EQ(Identity(app, MSG_GETFIRST, record), TWRC_SUCCESS);
    EXPECT_EQ(Condition(app), TWCC_SUCCESS);
}

TEST_F(DsmFixture, EntryIsOrdinalOneForTheWin32Layer) {
    // Loads the manager through the Win32 layer instead of the fixture's lookup by name, to reach
    // the entry point the way a host that asks for an ordinal does.
    HMODULE module = LoadLibraryA(KORVANE_LINUX_DSM_PATH);
    ASSERT_NE(module, nullptr);
    // MAKEINTRESOURCEA passes the number 1 where a name would stand. The cast goes through a plain
    // function pointer, because the type GetProcAddress returns has a different signature.
    auto entry = reinterpret_cast<DSMENTRYPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
    // The same manager as by name: it knows the application now.
    EXPECT_EQ(OpenDsm(app), TWRC_FAILURE);
    // The code for opening twice: the Id given through the ordinal was found again through the
    // fixture's entry, so both share one table of applications.
    EXPECT_EQ(Condition(app), TWCC_SEQERROR);
    FreeLibrary(module);
}

}  // namespace
