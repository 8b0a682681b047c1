// korvane-scan through our manager and the SANE bridge against SANE's own
// scanimage, on the test backend: the same pictures at the same settings
// must come out the same, sample for sample.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sane_test_backend.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using sanetest::TestBackend;

// Runs the tool with SANE_CONFIG_DIR set to the backend's folder, so SANE reads that configuration
// and not the one installed on the machine.
scantest::ToolRun Tool(const TestBackend& backend, std::vector<std::string> args) {
    scantest::ToolCall call;
    call.args = std::move(args);
    call.environment = {{"SANE_CONFIG_DIR", backend.configDir()}};
    return scantest::RunTool(call);
}

// Searching for both names as one string requires the two devices on adjacent lines and in this
// order; the position of the virtual scanner is left open.
TEST(SaneListing, BothTestDevicesAppearBesideTheVirtualScanner) {
    const TestBackend backend;
    const scantest::ToolRun run = Tool(backend, {"--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string first = std::string(sanetest::kFirstDevice) + "\n";
    const std::string second = std::string(sanetest::kSecondDevice) + "\n";
    EXPECT_NE(run.out.find(first + second), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Korvane Virtual Scanner\n"), std::string::npos) << run.out;
}

// Calls RunTool directly, because Tool would point SANE at the backend's configuration instead of
// the empty folder. Having no SANE device is not an error: the tool must still exit with 0 and
// list the virtual scanner.
TEST(SaneListing, NoDeviceConfiguredListsNone) {
    const TestBackend backend;
    scantest::ScratchFolder empty;
    scantest::ToolCall call;
    call.args = {"--list"};
    call.environment = {{"SANE_CONFIG_DIR", empty.path()}};
    const scantest::ToolRun run = scantest::RunTool(call);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("Noname"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Korvane Virtual Scanner\n"), std::string::npos) << run.out;
}

struct Mode {
    const char* tool;       // korvane-scan's --mode
    const char* sane;       // scanimage's --mode
    const char* depth;      // scanimage's --depth
    const char* extension;  // the Netpbm format both write
};

// Black and white has no mode name of its own on the scanimage side here; it is Gray at a depth of
// 1.
const Mode kModes[] = {
    {"bw", "Gray", "1", "pbm"},
    {"gray", "Gray", "8", "pgm"},
    {"color", "Color", "8", "ppm"},
};
const char* const kPictures[] = {"Solid black", "Solid white", "Color pattern", "Grid"};
const int kResolutions[] = {50, 100, 300};

// Holds pointers to string literals, so copies made by GoogleTest stay valid for the whole run.
struct Case {
    const char* picture;
    Mode mode;
    int dpi;
};

// Names the case in GoogleTest's output, in place of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.picture << ", " << c.mode.tool << ", " << c.dpi << " dpi"; }

class SaneComparison : public ::testing::TestWithParam<Case> {};

// Scans one picture with both programs into the same folder and compares the decoded pictures, so
// the files need not be equal byte for byte. Both runs are checked with ASSERT, since after a
// failed one there may be no file to read.
TEST_P(SaneComparison, KorvaneScanWritesWhatScanimageWrites) {
    const Case& c = GetParam();
    // The value is written with quotation marks because names such as "Solid black" contain a
    // space.
    const TestBackend backend(sanetest::Settings{{"test-picture", "\"" + std::string(c.picture) + "\""}});
    scantest::ScratchFolder folder;
    const std::string ours = folder.File(std::string("korvane.") + c.mode.extension);
    const std::string theirs = folder.File(std::string("scanimage.") + c.mode.extension);
    const std::string dpi = std::to_string(c.dpi);

    const scantest::ToolRun run =
        Tool(backend, {"--source", sanetest::kFirstDevice, "--dpi", dpi, "--mode", c.mode.tool, "-o", ours, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const sanetest::ScanimageRun reference =
        sanetest::Scanimage(backend, {"--mode", c.mode.sane, "--depth", c.mode.depth, "--resolution", dpi}, theirs);
    ASSERT_TRUE(reference.ok) << reference.why;

    std::string why;
    EXPECT_TRUE(sanetest::SamePixels(sanetest::ReadPnm(ours), sanetest::ReadPnm(theirs), why)) << why;
}

// Builds every combination: 4 pictures, 3 modes and 3 resolutions make 36 cases.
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

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. "Color pattern" in bw at 50 dpi becomes "Color_pattern_bw_50dpi".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.picture) + "_" + info.param.mode.tool + "_" +
                       std::to_string(info.param.dpi) + "dpi";
    for (char& ch : name) {
        if (ch == ' ') {
            ch = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestBackend, SaneComparison, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
