// The bridge against a SANE that answers as a broken backend would: each
// broken answer is a clear TWAIN error where it comes, and the source still
// ends cleanly (the transfer ended, disabled, closed).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "bridge_driver.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using testhost::BridgeDriver;
using testhost::TestBackend;

constexpr const char* kHostileDevice = "Hostile Backend";

struct HostileCase {
    const char* scenario;
    bool enableFails;        // the parameters are refused at MSG_ENABLEDS
    TW_UINT16 transferRc;    // else: how the transfer ends
    TW_UINT32 rowsExpected;  // rows that arrived before it ended
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.scenario; }

class HostileSane : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileSane, ABrokenAnswerIsAClearErrorAndTheSourceEndsCleanly) {
    const HostileCase& c = GetParam();
    setenv("HOSTILE_SANE", c.scenario, 1);
    const TestBackend backend;
    BridgeDriver driver(backend, KORVANE_HOSTILE_BRIDGE_DIR);
    ASSERT_EQ(driver.Open(kHostileDevice), TWRC_SUCCESS);
    if (c.enableFails) {
        EXPECT_EQ(driver.Enable(), TWRC_FAILURE);
        EXPECT_EQ(driver.Condition(), TWCC_BUMMER);
    } else {
        ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
        ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
        const testhost::Transfer t = driver.Take(64);
        EXPECT_EQ(t.lastRc, c.transferRc);
        if (c.transferRc == TWRC_FAILURE) {
            EXPECT_EQ(t.condition, TWCC_BUMMER);
        }
        EXPECT_EQ(t.rowCount, c.rowsExpected);
        EXPECT_TRUE(t.wholeRowsInOrder);
        TW_UINT16 count = 1;
        EXPECT_EQ(driver.EndXfer(count), TWRC_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(driver.Disable(), TWRC_SUCCESS);
    }
    EXPECT_EQ(driver.Close(), TWRC_SUCCESS);
}

const HostileCase kCases[] = {
    {"short-rows", true, 0, 0},                   // rows too short for their pixels
    {"three-pass", true, 0, 0},                   // a frame of several passes
    {"odd-depth", true, 0, 0},                    // 12 bits per sample
    {"overlong-read", false, TWRC_FAILURE, 0},    // a read longer than asked for
    {"empty-reads", false, TWRC_FAILURE, 0},      // reads that never bring anything
    {"unknown-status", false, TWRC_FAILURE, 0},   // a status SANE does not define
    {"eof-mid-row", false, TWRC_FAILURE, 0},      // the page ends inside a row
    {"unknown-length", false, TWRC_XFERDONE, 25}, // the sound case: 25 rows, then the end
};

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string name = info.param.scenario;
    for (char& ch : name) {
        if (ch == '-') {
            ch = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Backend, HostileSane, ::testing::ValuesIn(kCases), CaseName);

// A feeder with a paper sensor: CAP_FEEDERLOADED is what it says, and an
// empty feeder at the start is an empty feeder to the host, not an error.
TEST(HostileSaneFeeder, FeederLoadedIsWhatTheSensorSays) {
    setenv("HOSTILE_SANE", "feeder", 1);
    setenv("HOSTILE_SANE_PAGE_LOADED", "1", 1);
    const TestBackend backend;
    BridgeDriver driver(backend, KORVANE_HOSTILE_BRIDGE_DIR);
    ASSERT_EQ(driver.Open(kHostileDevice), TWRC_SUCCESS);
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 0u) << "the flatbed is chosen";
    ASSERT_EQ(driver.Set(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 1u);
    setenv("HOSTILE_SANE_PAGE_LOADED", "0", 1);
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 0u);
    EXPECT_EQ(driver.Enable(), TWRC_FAILURE);
    EXPECT_EQ(driver.Condition(), 29) << "TWCC_NOMEDIA";
    // Sheets put in: the sensor says so before the next try.
    setenv("HOSTILE_SANE_PAGE_LOADED", "1", 1);
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 1u);
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
    EXPECT_EQ(driver.Take(64).lastRc, TWRC_XFERDONE);
}

TEST(HostileSaneFeeder, AnEmptyFeederAtTheStartEndsTheToolWithExitSix) {
    testhost::ScratchFolder folder;
    testhost::ToolCall call;
    call.args = {"--source", kHostileDevice, "--batch=" + folder.File("page-%d.pgm")};
    call.environment = {{"KORVANE_TWAIN_PATH", KORVANE_HOSTILE_BRIDGE_DIR},
                        {"HOSTILE_SANE", "feeder"},
                        {"HOSTILE_SANE_PAGE_LOADED", "0"}};
    const testhost::ToolRun run = testhost::RunTool(call);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("the document feeder is empty"), std::string::npos) << run.err;
    EXPECT_TRUE(folder.Entries().empty());
}

// Seventy devices, more than a fixed cap once allowed: every listing
// (each connection lists afresh) has them all, and the last one opens.
TEST(HostileSaneDevices, EveryListingHasEveryDevice) {
    setenv("HOSTILE_SANE", "many-devices", 1);
    const TestBackend backend;
    for (int listing = 1; listing <= 2; ++listing) {
        BridgeDriver driver(backend, KORVANE_HOSTILE_BRIDGE_DIR);
        std::vector<std::string> names;
        TW_IDENTITY listed{};
        for (TW_UINT16 rc = driver.Manager(DAT_IDENTITY, MSG_GETFIRST, &listed); rc == TWRC_SUCCESS;
             rc = driver.Manager(DAT_IDENTITY, MSG_GETNEXT, &listed)) {
            names.push_back(listed.ProductName);
        }
        ASSERT_EQ(names.size(), 70u) << "listing " << listing;
        EXPECT_EQ(names.front(), "Hostile Backend (hostile:0)");
        EXPECT_EQ(names.back(), "Hostile Backend (hostile:69)");
        if (listing == 2) {
            EXPECT_EQ(driver.Open("Hostile Backend (hostile:69)"), TWRC_SUCCESS);
        }
    }
}

TEST(HostileSaneExit, AHostWhoseBackendHangsInSaneExitStillEnds) {
    testhost::ToolCall call;
    call.args = {"--list"};
    call.environment = {{"KORVANE_TWAIN_PATH", KORVANE_HOSTILE_BRIDGE_DIR}, {"HOSTILE_SANE", "exit-hangs"}};
    const testhost::ToolRun run = testhost::RunTool(call);
    EXPECT_FALSE(run.killed) << "korvane-scan waited for sane_exit for ever";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(std::string(kHostileDevice) + "\n"), std::string::npos) << run.out;
}

// A sane_cancel that never returns (SANE's test backend joining a reader
// thread that can never end) is given up after a while: the failure is
// reported and the host ends, instead of waiting for ever.
TEST(HostileSaneCancel, ACancelThatNeverReturnsIsGivenUpAndTheHostEnds) {
    testhost::ScratchFolder folder;
    testhost::ToolCall call;
    call.args = {"--source", kHostileDevice, "-o", folder.File("page.pgm")};
    call.environment = {{"KORVANE_TWAIN_PATH", KORVANE_HOSTILE_BRIDGE_DIR}, {"HOSTILE_SANE", "cancel-hangs"}};
    const testhost::ToolRun run = testhost::RunTool(call);
    EXPECT_FALSE(run.killed) << "korvane-scan waited for sane_cancel for ever";
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("nothing was saved"), std::string::npos) << run.err;
    EXPECT_TRUE(folder.Entries().empty());
}

}  // namespace
