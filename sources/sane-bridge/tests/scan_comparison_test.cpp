// korvane-scan through our manager and the SANE bridge against SANE's own
// scanimage, on the test backend: the same pictures at the same settings
// must come out the same, sample for sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "sane_test_backend.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using testhost::TestBackend;

// Runs korvane-scan to its end with the backend's private folder as its SANE_CONFIG_DIR. The
// settings reach the tool only through its environment, so this process's own SANE configuration
// plays no part, and the backend has to stay alive during the call because it owns that folder.
testhost::ToolRun Tool(const TestBackend& backend, std::vector<std::string> args) {
    testhost::ToolCall call;
    call.args = std::move(args);
    call.environment = {{"SANE_CONFIG_DIR", backend.configDir()}};
    return testhost::RunTool(call);
}

TEST(SaneListing, BothTestDevicesAppearBesideTheVirtualScanner) {
    const TestBackend backend;
    const testhost::ToolRun run = Tool(backend, {"--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string first = std::string(testhost::kFirstDevice) + "\n";
    const std::string second = std::string(testhost::kSecondDevice) + "\n";
    // The two names are sought as one string, so the lines must stand next to each other and in
    // this order; each name appearing somewhere would not be enough.
    EXPECT_NE(run.out.find(first + second), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Korvane Virtual Scanner\n"), std::string::npos) << run.out;
}

TEST(SaneListing, NoDeviceConfiguredListsNone) {
    const TestBackend backend;
    // A folder without a dll.conf names no backend, so SANE has no device to offer.
    testhost::ScratchFolder empty;
    testhost::ToolCall call;
    call.args = {"--list"};
    call.environment = {{"SANE_CONFIG_DIR", empty.path()}};
    const testhost::ToolRun run = testhost::RunTool(call);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both test devices' names begin with this word, so its absence rules out either of them.
    EXPECT_EQ(run.out.find("Noname"), std::string::npos) << run.out;
    // The virtual scanner does not come from SANE, so it must be listed even when SANE has
    // nothing.
    EXPECT_NE(run.out.find("Korvane Virtual Scanner\n"), std::string::npos) << run.out;
}

// KORVANE_TWAIN_SELECT names the source for --select and for the default
// alike; a name not installed falls back to the first source for both
// (here SANE's first test device), and the tool says which it opened.
TEST(SaneListing, SelectAndTheDefaultFollowOneRuleAndNameTheSource) {
    const TestBackend backend;
    struct Choice {
        const char* select;
        const char* opened;
    };
    // The first choice is installed and must be opened itself; the second is not, so the first
    // SANE device is expected in its place.
    for (const Choice choice : {Choice{testhost::kSecondDevice, testhost::kSecondDevice},
                                Choice{"No Such Scanner", testhost::kFirstDevice}}) {
        // Each choice runs without and with --select, four runs in all, and both ways must open
        // the same source.
        for (const bool dialog : {false, true}) {
            testhost::ScratchFolder folder;
            testhost::ToolCall call;
            // No --source is given, since a source named there would leave KORVANE_TWAIN_SELECT
            // nothing to decide.
            call.args = {"--mode", "gray", "-o", folder.File("page.pgm")};
            if (dialog) {
                call.args.push_back("--select");
            }
            // Set here and not through Tool, which passes SANE_CONFIG_DIR alone.
            call.environment = {{"SANE_CONFIG_DIR", backend.configDir()}, {"KORVANE_TWAIN_SELECT", choice.select}};
            const testhost::ToolRun run = testhost::RunTool(call);
            const std::string what = std::string(choice.select) + (dialog ? " with --select" : "");
            EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            // The closing quote and line end are part of the match, so a longer name that merely
            // starts the same does not pass.
            EXPECT_NE(run.err.find("scanning from \"" + std::string(choice.opened) + "\"\n"), std::string::npos)
                << what << ": " << run.err;
        }
    }
}

// One kind of picture as each program has to be asked for it. The words differ: "bw" for
// korvane-scan is "Gray" at depth 1 for scanimage.
struct Mode {
    const char* tool;       // korvane-scan's --mode
    const char* sane;       // scanimage's --mode
    const char* depth;      // scanimage's --depth, korvane-scan's too
    const char* extension;  // the Netpbm format both write
};

const Mode kModes[] = {
    {"bw", "Gray", "1", "pbm"},    {"gray", "Gray", "8", "pgm"},   {"color", "Color", "8", "ppm"},
    {"gray", "Gray", "16", "pgm"}, {"color", "Color", "16", "ppm"},
};
const char* const kPictures[] = {"Solid black", "Solid white", "Color pattern", "Grid"};
const int kResolutions[] = {50, 100, 300};

// The strings are literals and the mode is held by value, so a case can be copied freely and
// outlives the vector it was built in.
struct Case {
    const char* picture;
    Mode mode;
    int dpi;
};

// Names the case in GoogleTest's output, in place of its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.picture << ", " << c.mode.tool << " " << c.mode.depth << "-bit, " << c.dpi << " dpi";
}

class SaneComparison : public ::testing::TestWithParam<Case> {};

TEST_P(SaneComparison, KorvaneScanWritesWhatScanimageWrites) {
    const Case& c = GetParam();
    // The inner quotes belong to the value as test.conf holds it; picture names such as "Color
    // pattern" contain a space.
    const TestBackend backend(testhost::Settings{{"test-picture", "\"" + std::string(c.picture) + "\""}});
    testhost::ScratchFolder folder;
    // Both images go into one folder, so the stems must differ: the extension is the same for
    // both.
    const std::string ours = folder.File(std::string("korvane.") + c.mode.extension);
    const std::string theirs = folder.File(std::string("scanimage.") + c.mode.extension);
    const std::string dpi = std::to_string(c.dpi);

    std::vector<std::string> args = {"--source", testhost::kFirstDevice, "--dpi", dpi, "--mode", c.mode.tool,
                                     "-o",       ours,                   "-q"};
    // Only 16 bits has to be asked for; for 1 and 8 the mode alone is expected to give the depth.
    // The std::string makes this a comparison of text, not of pointers.
    if (std::string(c.mode.depth) == "16") {
        args.insert(args.end(), {"--depth", "16"});
    }
    const testhost::ToolRun run = Tool(backend, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The same backend object serves both programs, so they scan the same picture under the same
    // settings.
    const testhost::ScanimageRun reference =
        testhost::Scanimage(backend, {"--mode", c.mode.sane, "--depth", c.mode.depth, "--resolution", dpi}, theirs);
    ASSERT_TRUE(reference.ok) << reference.why;

    std::string why;
    EXPECT_TRUE(testhost::SamePixels(testhost::ReadPnm(ours), testhost::ReadPnm(theirs), why)) << why;
}

// Every combination: 4 pictures, 5 modes and 3 resolutions make 60 cases, with the resolution
// changing fastest.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const char* picture : kPictures) {
        for (const Mode& mode : kModes) {
            for (const int dpi : kResolutions) {
                cases.push_back(Case{picture, mode, dpi});
            }
        }
    }
    return cases;
}

// GoogleTest wants unique names of letters, digits and underscores. "Color pattern" in 16-bit gray
// at 300 dpi becomes Color_pattern_gray16_300dpi; the depth is what keeps it apart from the 8-bit
// gray case.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.picture) + "_" + info.param.mode.tool + info.param.mode.depth + "_" +
                       std::to_string(info.param.dpi) + "dpi";
    for (char& ch : name) {
        if (ch == ' ') {
            ch = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestBackend, SaneComparison, ::testing::ValuesIn(AllCases()), CaseName);

// A hand scanner's page of unknown length, in every format: the streaming
// ones fill in the height at the end, PNG holds the rows until then.
class SaneHandScanner : public ::testing::TestWithParam<const char*> {};

TEST_P(SaneHandScanner, ThePageIsAsLongAsTheRowsThatCame) {
    const TestBackend backend(testhost::Settings{{"hand-scanner", "true"}, {"test-picture", "\"Grid\""}});
    testhost::ScratchFolder folder;
    const std::string ours = folder.File(std::string("page.") + GetParam());
    const testhost::ToolRun run = Tool(backend, {"--source", testhost::kFirstDevice, "--mode", "gray", "-o", ours});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The reference is a PGM whatever format is under test, so all the formats are held to the
    // same samples.
    const testhost::ScanimageRun reference =
        testhost::Scanimage(backend, {"--mode", "Gray"}, folder.File("scanimage.pgm"));
    ASSERT_TRUE(reference.ok) << reference.why;
    const testhost::Pnm theirs = testhost::ReadPnm(folder.File("scanimage.pgm"));
    ASSERT_EQ(theirs.error, "");
    // The size the tool reports must be the final one, with the height counted from the rows that
    // came.
    EXPECT_NE(run.err.find(std::to_string(theirs.width) + " x " + std::to_string(theirs.height) + ", 8-bit gray"),
              std::string::npos)
        << run.err;
    const testhost::DecodedImage image = testhost::Decode(ours);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.width, theirs.width);
    EXPECT_EQ(image.height, theirs.height);
    // A plain comparison inside EXPECT_TRUE keeps the failure to one phrase, without a dump of
    // sample values.
    EXPECT_TRUE(image.samples == theirs.data) << "the samples differ";
}

// With no naming function the cases are numbered in this order, so a failure in /0 is png and in
// /3 is pgm.
INSTANTIATE_TEST_SUITE_P(Formats, SaneHandScanner, ::testing::Values("png", "tif", "bmp", "pgm"));

TEST(SaneFeederBatch, TenSheetsIntoTenFilesEachAsScanimageScansIt) {
    const TestBackend backend;
    testhost::ScratchFolder folder;
    const testhost::ToolRun run = Tool(backend, {"--source", testhost::kFirstDevice, "--mode", "gray", "--batch=" +
                                                 folder.File("page-%02d.pgm")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One scanimage page stands for all ten sheets, which relies on the backend drawing the same
    // picture on each.
    const testhost::ScanimageRun reference =
        testhost::Scanimage(backend, {"--mode", "Gray"}, folder.File("scanimage.pgm"));
    ASSERT_TRUE(reference.ok) << reference.why;
    const testhost::Pnm theirs = testhost::ReadPnm(folder.File("scanimage.pgm"));
    std::vector<std::string> expected;
    for (int page = 1; page <= 10; ++page) {
        // "page-10.pgm" takes 11 characters and the terminator, so 16 is enough.
        char name[16];
        std::snprintf(name, sizeof name, "page-%02d.pgm", page);
        expected.push_back(name);
        std::string why;
        EXPECT_TRUE(testhost::SamePixels(testhost::ReadPnm(folder.File(name)), theirs, why)) << name << ": " << why;
    }
    // The reference lies in the same folder and sorts after the pages. The list must match the
    // order Entries gives, and the two-digit numbers keep page-10 behind page-09.
    expected.push_back("scanimage.pgm");
    // The whole listing is compared, so an eleventh page or a leftover file fails as well as a
    // missing one.
    EXPECT_EQ(folder.Entries(), expected) << "the feeder empties after ten sheets";
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << "the feeder is empty, and said so: " << run.err;
}

struct StatusCase {
    const char* sane;
    int exitCode;
    const char* message;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.sane; }

class SaneStatusThroughTheTool : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SaneStatusThroughTheTool, EndsCleanlyWithItsCodeAndNoFile) {
    const StatusCase& c = GetParam();
    // The backend is set to answer reads with this status, so the scan gets under way before it
    // fails.
    const TestBackend backend(testhost::Settings{{"read-status-code", "\"" + std::string(c.sane) + "\""}});
    testhost::ScratchFolder folder;
    const testhost::ToolRun run =
        Tool(backend, {"--source", testhost::kFirstDevice, "--mode", "gray", "-o", folder.File("page.png")});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // No entry of any name may remain, which also covers a partly written file.
    EXPECT_TRUE(folder.Entries().empty()) << "nothing is saved";
}

// A cancel exits with 3 and every other status with 4, including an end of data before the first
// row. Some messages are only the tail of the line, where the condition code is what matters. The
// 196 rows follow from the default area and resolution, as no --dpi is passed; changing those
// defaults changes these texts.
const StatusCase kToolStatuses[] = {
    {"SANE_STATUS_JAMMED", 4, "after sending 0 of 196 rows: the paper jammed in the feeder (TWRC_FAILURE, TWCC_PAPERJAM)"},
    {"SANE_STATUS_COVER_OPEN", 4, "a cover or door of the device is open (TWRC_FAILURE, TWCC_INTERLOCK)"},
    {"SANE_STATUS_NO_DOCS", 4, "there is no sheet in the feeder (TWRC_FAILURE, TWCC_NOMEDIA)"},
    {"SANE_STATUS_IO_ERROR", 4, "(TWRC_FAILURE, TWCC_BUMMER)"},
    {"SANE_STATUS_NO_MEM", 4, "TWCC_LOWMEMORY)"},
    {"SANE_STATUS_DEVICE_BUSY", 4, "TWCC_MAXCONNECTIONS)"},
    {"SANE_STATUS_INVAL", 4, "TWCC_BADVALUE)"},
    {"SANE_STATUS_ACCESS_DENIED", 4, "(TWRC_FAILURE, TWCC_BUMMER)"},
    {"SANE_STATUS_UNSUPPORTED", 4, "(TWRC_FAILURE, TWCC_BUMMER)"},
    {"SANE_STATUS_CANCELLED", 3, "cancelled in the source after 0 of 196 rows; nothing was saved"},
    {"SANE_STATUS_EOF", 4, "ended the image after 0 of 196 rows"},
};

// The status names already consist of letters and underscores, so unlike the picture names they
// need no replacing.
std::string ToolStatusName(const ::testing::TestParamInfo<StatusCase>& info) { return info.param.sane; }

INSTANTIATE_TEST_SUITE_P(Injected, SaneStatusThroughTheTool, ::testing::ValuesIn(kToolStatuses), ToolStatusName);

}  // namespace
