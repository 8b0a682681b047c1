// Sessions recorded through korvane-scan and replayed through it: the same
// files, byte for byte, the same exit status and the same messages; and a
// replay asked for something else says what, by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What one run of the tool left behind, in a form two runs can be compared by: Scan fills it,
// ExpectSameRun compares two of them.
struct Outcome {
    int exitCode = -1;
    std::string messages;  // with the run's folder taken out
    // Keyed by bare file name, so that a page in the recording's folder pairs with the page of the
    // same name in the replay's.
    std::map<std::string, std::string> files;
};

// Erases each occurrence of `part`, searching again from the front until none is left. `part` must
// not be empty: an empty string is found at 0 each time and the loop would not end.
std::string Without(std::string text, const std::string& part) {
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) {
        text.erase(at, part.size());
    }
    return text;
}

// Record and Replay both go through Scan and share one session file, so a test has to call Record
// before Replay.
class ReplayThroughTheTool : public ::testing::Test {
protected:
    // korvane-scan with `args`, its files written into the folder `name`
    // (the placeholder @ in an argument stands for it).
    Outcome Scan(const std::string& name, std::vector<std::string> args, const Environment& environment,
                 const std::string& program = "") {
        const std::string folder = scratch_.File(name);
        std::filesystem::create_directories(folder);
        // `args` is a copy, so a test can hand the same list to Record and then to Replay and have
        // each run's own folder filled in.
        for (std::string& arg : args) {
            // The search starts over after each replacement, so the folder's path must hold no @
            // itself.
            for (std::size_t at; (at = arg.find('@')) != std::string::npos;) {
                arg.replace(at, 1, folder);
            }
        }
        testhost::ToolCall call;
        call.program = program;
        call.args = args;
        call.environment = environment;
        const testhost::ToolRun run = testhost::RunTool(call);
        Outcome outcome;
        outcome.exitCode = run.exitCode;
        // The folder goes together with its slash: recorded/page.pgm and replayed/page.pgm both
        // become page.pgm, and the messages of two runs can be equal.
        outcome.messages = Without(Without(run.err, folder + "/"), session_);
        // Whatever lies in the folder counts as this run's output. Scan does not empty the folder
        // first, so a second run under the same name would also report the files of the first.
        for (const std::string& file : ListFolder(folder)) {
            outcome.files[file] = testhost::ReadText(folder + "/" + file);
        }
        return outcome;
    }

    Outcome Record(std::vector<std::string> args, Environment environment) {
        args.insert(args.begin(), {"--record", session_});
        return Scan("recorded", args, environment);
    }

    // Without the recorded run's environment, and with a virtual scanner
    // that would draw blank paper: only the replay gives the recorded bytes.
    Outcome Replay(std::vector<std::string> args, const std::string& folder = "replayed") {
        args.insert(args.begin(), {"--replay", session_});
        return Scan(folder, args, {{"SANE_CONFIG_DIR", scratch_.File("no-sane")}, {"KORVANE_VS_PAPER", "blank"}});
    }

    // Names come in no particular order and subfolders are not entered; the map in Outcome does
    // the sorting.
    static std::vector<std::string> ListFolder(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Equal counts, plus each recorded name found again, mean the two sets of names are the same.
    // A failed ASSERT here leaves only this function, not the test that called it.
    void ExpectSameRun(const Outcome& recorded, const Outcome& replayed) {
        EXPECT_EQ(replayed.exitCode, recorded.exitCode) << replayed.messages;
        EXPECT_EQ(replayed.messages, recorded.messages);
        // A successful run without files would make the loop below pass with nothing compared. A
        // failed run may rightly have none.
        if (recorded.exitCode == 0) {
            ASSERT_FALSE(recorded.files.empty()) << recorded.messages;
        }
        EXPECT_EQ(replayed.files.size(), recorded.files.size());
        for (const auto& file : recorded.files) {
            const auto again = replayed.files.find(file.first);
            ASSERT_NE(again, replayed.files.end()) << file.first;
            // Compared inside EXPECT_TRUE so that a failure prints the file's name instead of two
            // images' bytes.
            EXPECT_TRUE(again->second == file.second) << file.first << " differs";
        }
    }

    // Must stay declared before session_, whose initializer calls it: members are initialized in
    // the order of declaration.
    testhost::ScratchFolder scratch_;
    const std::string session_ = scratch_.File("scan.korvane-session");
};

// One recording to make and replay. `what` becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct Recorded {
    const char* what;
    Environment scanner;  // the virtual scanner's behaviour while recording
    std::vector<std::string> args;
    int exitCode;
};

class ReplayOfTheVirtualScanner : public ReplayThroughTheTool, public ::testing::WithParamInterface<Recorded> {};

TEST_P(ReplayOfTheVirtualScanner, GivesTheRecordedFilesExitStatusAndMessages) {
    const Recorded& c = GetParam();
    Environment environment = c.scanner;
    // Keeps the recording away from the SANE configuration of the machine the test runs on.
    environment.emplace_back("SANE_CONFIG_DIR", scratch_.File("no-sane"));
    const Outcome recorded = Record(c.args, environment);
    // Checked before the replay, since two runs that failed alike for some unrelated reason would
    // otherwise pass as the same.
    ASSERT_EQ(recorded.exitCode, c.exitCode) << recorded.messages;
    ExpectSameRun(recorded, Replay(c.args));
}

// Failing runs are replayed too: a jam must end in 4, a cancel in 3 and an empty feeder in 6 both
// times, with the same files left behind.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ReplayOfTheVirtualScanner,
    ::testing::Values(
        Recorded{"black_and_white", {}, {"--dpi", "60", "--mode", "bw", "-o", "@/page.png"}, 0},
        Recorded{"gray", {}, {"--dpi", "60", "--mode", "gray", "-o", "@/page.pgm"}, 0},
        Recorded{"color", {}, {"--dpi", "60", "--mode", "color", "-o", "@/page.tif"}, 0},
        Recorded{"duplex_batch",
                 {{"KORVANE_VS_PAGES", "2"}},
                 {"--dpi", "50", "--mode", "gray", "--duplex", "--batch=@/page-%d.png"},
                 0},
        Recorded{"jam_midway",
                 {{"KORVANE_VS_PAGES", "3"}, {"KORVANE_VS_JAM_SHEET", "2"}},
                 {"--dpi", "50", "--mode", "gray", "--batch=@/page-%d.pgm"},
                 4},
        Recorded{"cancel",
                 {{"KORVANE_VS_PAGES", "2"}, {"KORVANE_VS_CANCEL_SHEET", "2"}},
                 {"--dpi", "50", "--mode", "gray", "--batch=@/page-%d.pgm"},
                 3},
        // The source asks to be closed (MSG_CLOSEDSREQ) as its dialog's
        // Cancel does.
        Recorded{"close_request",
                 {{"KORVANE_VS_UI_CANCEL", "1"}},
                 {"--ui", "--dpi", "50", "--mode", "gray", "-o", "@/page.pgm"},
                 3},
        Recorded{"empty_feeder", {{"KORVANE_VS_PAGES", "0"}}, {"--batch=@/page-%d.pgm"}, 6}),
    [](const ::testing::TestParamInfo<Recorded>& param) { return param.param.what; });

#if defined(KORVANE_REPLAY_WITH_SANE)
TEST_F(ReplayThroughTheTool, AFeederBatchFromSanesTestBackendReplaysAsRecorded) {
    const std::string sane = scratch_.File("sane");
    std::filesystem::create_directories(sane);
    // dll.conf names the backends SANE loads, here the test backend alone. Each temporary stream
    // closes at the end of its statement, so both files are complete before the tool starts.
    std::ofstream(sane + "/dll.conf") << "test\n";
    std::ofstream(sane + "/test.conf") << "number_of_devices 1\nmode Gray\nresolution 50.0\n"
                                          "test-picture \"Color pattern\"\ngeometry_max 300.0\n"
                                          "geometry_quant 0.0\nbr_x 60.0\nbr_y 80.0\n";
    const std::vector<std::string> args = {"--source", "Noname frontend-tester", "--mode", "gray",
                                           "--batch-count", "3", "--batch=@/page-%d.pgm"};
    // Only the recording is given this folder. Replay points SANE elsewhere, so the three pages
    // have to come from the session.
    const Outcome recorded = Record(args, {{"SANE_CONFIG_DIR", sane}});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.messages;
    EXPECT_EQ(recorded.files.size(), 3u);
    ExpectSameRun(recorded, Replay(args));
}
#endif

TEST_F(ReplayThroughTheTool, AnotherResolutionThanRecordedIsReportedByName) {
    const Outcome recorded =
        Record({"--dpi", "60", "--mode", "gray", "-o", "@/page.pgm"}, {{"SANE_CONFIG_DIR", scratch_.File("no-sane")}});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.messages;
    const Outcome replayed = Replay({"--dpi", "120", "--mode", "gray", "-o", "@/page.pgm"});
    EXPECT_EQ(replayed.exitCode, 7);
    // The call's number is left out of both searches, so the test does not depend on how many
    // calls come before the resolution is set.
    EXPECT_NE(replayed.messages.find("replay: divergence at call"), std::string::npos) << replayed.messages;
    EXPECT_NE(replayed.messages.find("MSG_SET ICAP_XRESOLUTION: the recording expected ICAP_XRESOLUTION set to 60; "
                                     "came ICAP_XRESOLUTION set to 120"),
              std::string::npos)
        << replayed.messages;
    EXPECT_TRUE(replayed.files.empty());
}

// Another order than recorded: the recorded run set the resolution before
// the mode, the tool always sets them in its own order; a replay that leaves
// a setting out is answered from the recording's values.
TEST_F(ReplayThroughTheTool, SettingsLeftOutAreAnsweredWithTheRecordedValues) {
    const Outcome recorded =
        Record({"--dpi", "60", "--mode", "gray", "-o", "@/page.pgm"}, {{"SANE_CONFIG_DIR", scratch_.File("no-sane")}});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.messages;
    // The same command without --dpi: the page can match only if the recorded 60 still applies.
    const Outcome replayed = Replay({"--mode", "gray", "-o", "@/page.pgm"});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.messages;
    // count comes first because at throws when the replay wrote no such file.
    EXPECT_TRUE(replayed.files.count("page.pgm") == 1 && replayed.files.at("page.pgm") == recorded.files.at("page.pgm"));
}

// Refused before any source is asked, so that no other source can answer
// in the replay's place: neither with a file that is no session nor
// without the replay source beside the tool.
TEST_F(ReplayThroughTheTool, AFileThatIsNoReplayableSessionIsRefusedWithItsReasonBeforeTheScan) {
    struct Case {
        const char* what;
        std::string path;
        const char* message;
        std::string program;
    };
    // A good session is needed for the last case, so that only the absent replay source can be the
    // reason for its refusal.
    const Outcome recorded =
        Record({"--dpi", "60", "--mode", "gray", "-o", "@/page.pgm"}, {{"SANE_CONFIG_DIR", scratch_.File("no-sane")}});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.messages;
    // The tool in a product folder whose sources are the scanner alone.
    const std::string bare = scratch_.File("bare");
    std::filesystem::create_directories(bare + "/twain_32");
    // Copied, not linked like the libraries below, so that the program's file really lies in this
    // folder.
    std::filesystem::copy_file(testhost::ToolPath(), bare + "/korvane-scan");
    std::filesystem::permissions(bare + "/korvane-scan", std::filesystem::perms::owner_all);
    // The folder part of the tool's path: /x/dist/korvane-scan gives /x/dist. The path must
    // contain a slash, or the whole of it is kept.
    const std::string dist = testhost::ToolPath().substr(0, testhost::ToolPath().rfind('/'));
    std::filesystem::create_symlink(dist + "/twain_32.dll", bare + "/twain_32.dll");
    std::filesystem::create_symlink(dist + "/twain_32/korvane-virtual-scanner.ds",
                                    bare + "/twain_32/korvane-virtual-scanner.ds");
    const std::string notSession = scratch_.File("not.korvane-session");
    std::ofstream(notSession) << "not a session";
    for (const Case& c : {Case{"no session", notSession, "cannot be replayed", ""},
                          Case{"no file", scratch_.File("no/such/file"), "cannot read the session file", ""},
                          Case{"no replay source", session_, "the replay source is not installed",
                               bare + "/korvane-scan"}}) {
        // Scan is called directly because Replay is bound to session_ and cannot choose another
        // program.
        const Outcome replayed =
            Scan("refused", {"--replay", c.path, "-o", "@/page.png"}, {{"KORVANE_TWAIN_PATH", ""}}, c.program);
        EXPECT_EQ(replayed.exitCode, 2) << c.what;
        EXPECT_NE(replayed.messages.find(c.message), std::string::npos) << c.what << ": " << replayed.messages;
        // The cases share one folder, so a file written by one would fail those after it as well.
        EXPECT_TRUE(replayed.files.empty()) << c.what;
    }
}

}  // namespace
