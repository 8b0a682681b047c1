#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "record_codec.h"
#include "session_file.h"
#include "session_read_back.h"
#include "twain2_records.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-recorder-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // korvane-scan's exit code, run with the environment `prefix` gives.
    int Scan(const std::string& prefix, const std::string& arguments) {
        const std::string command = prefix + " SANE_CONFIG_DIR='" + dir_ + "' '" KORVANE_DIST "/korvane-scan' " +
                                    arguments + " > '" + dir_ + "/out.txt' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // callback_host through the recorder, recording to `file` (mode as
    // callback_host.cpp says); its exit code.
    int CallbackHost(const std::string& file, const std::string& mode) {
        const std::string command = "KORVANE_RECORD_FILE='" + file + "' KORVANE_RECORD_DSM='" KORVANE_CALLBACK_DSM
                                    "' '" KORVANE_CALLBACK_HOST "' '" KORVANE_DIST "/recorder/twain_32.dll' " + mode +
                                    " > '" + dir_ + "/out.txt' 2>&1";
        return std::system(command.c_str());
    }
    std::string Recording(const std::string& file) {
        return "KORVANE_WIN32_DLL_PATH='" KORVANE_DIST "/recorder' KORVANE_RECORD_FILE='" + file + "'";
    }

    std::string dir_;
};

// What the host sees is the same with the recorder in the path, and the
// session holds the whole conversation, every strip's bytes included.
TEST_F(Recorder, ASessionRecordedChangesNothingAndHoldsEveryCallAndByte) {
    ASSERT_EQ(Scan("", "--dpi 100 --mode gray -o '" + dir_ + "/plain.pgm'"), 0) << Slurp(dir_ + "/out.txt");
    const std::string file = dir_ + "/scan.korvane-session";
    ASSERT_EQ(Scan("", "--record '" + file + "' --dpi 100 --mode gray -o '" + dir_ + "/recorded.pgm'"), 0)
        << Slurp(dir_ + "/out.txt");
    const std::string image = Slurp(dir_ + "/plain.pgm");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(Slurp(dir_ + "/recorded.pgm"), image);

    const testhost::ReadBack back = testhost::ReadFile(file);
    ASSERT_TRUE(back.opened) << back.error;
    EXPECT_TRUE(back.ended) << back.error;
    const std::vector<session::Call>& calls = back.calls;
    ASSERT_GE(calls.size(), 10u);
    EXPECT_EQ(calls.front().msg, MSG_OPENDSM);
    EXPECT_EQ(calls.back().msg, MSG_CLOSEDSM);
    std::uint64_t stripBytes = 0;
    std::string pixels;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].sequence, i + 1);
        if (calls[i].dat != DAT_IMAGEMEMXFER) {
            continue;
        }
        session::StripRecord strip;
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(session::DecodeStrip(calls[i].after, strip, error)) << error;
        ASSERT_TRUE(session::InflateStrip(strip, bytes, error)) << error;
        stripBytes += bytes.size();
        pixels.append(bytes.begin(), bytes.end());
    }
    // An 8-bit gray page's rows, as the PGM holds them after its header.
    ASSERT_GT(stripBytes, 0u);
    EXPECT_EQ(image.substr(image.size() - pixels.size()), pixels);
}

// Another host sets the recorder up through the environment; a session file
// it cannot open, or a disk full under it, changes nothing for the host,
// and the recorder says so once.
TEST_F(Recorder, ASessionFileThatCannotBeWrittenStillLetsTheScanThrough) {
    ASSERT_EQ(Scan("", "--dpi 100 -o '" + dir_ + "/plain.png'"), 0) << Slurp(dir_ + "/out.txt");
    const struct {
        std::string file;
        std::string said;
    } cases[] = {
        {dir_ + "/no/such/folder/s", "korvane recorder: cannot write the session file " + dir_ +
                                         "/no/such/folder/s; recording nothing\n"},
        {"/dev/full", "korvane recorder: cannot write the session file /dev/full (" + std::string(strerror(ENOSPC)) +
                          "); recording nothing more\n"},
    };
    for (const auto& c : cases) {
        std::remove((dir_ + "/page.png").c_str());
        EXPECT_EQ(Scan(Recording(c.file), "--quiet --dpi 100 -o '" + dir_ + "/page.png'"), 0)
            << Slurp(dir_ + "/out.txt");
        EXPECT_EQ(Slurp(dir_ + "/out.txt"), c.said);
        EXPECT_EQ(Slurp(dir_ + "/page.png"), Slurp(dir_ + "/plain.png")) << c.file;
    }
}

// A host that ends without closing the manager still leaves a whole
// session, completed as the process ends; a child it forks mid-session
// ends without writing into its parent's file.
TEST_F(Recorder, AHostThatNeverClosesOrForksLeavesAWholeSession) {
    const struct {
        const char* mode;
        std::size_t calls;
        TW_UINT16 lastMessage;
    } cases[] = {{"noclose", 6, MSG_XFERREADY}, {"fork", 8, MSG_CLOSEDSM}};
    for (const auto& c : cases) {
        const std::string file = dir_ + "/" + c.mode + ".korvane-session";
        ASSERT_EQ(CallbackHost(file, c.mode), 0) << Slurp(dir_ + "/out.txt");
        const testhost::ReadBack back = testhost::ReadFile(file);
        ASSERT_TRUE(back.ended) << c.mode << ": " << back.error;
        ASSERT_EQ(back.calls.size(), c.calls) << c.mode;
        EXPECT_EQ(back.calls.back().msg, c.lastMessage) << c.mode;
    }
}

// A TWAIN 2 host takes the entry points and registers a callback; its
// source signals in its own name. Every call is recorded, with who made it,
// and the host sees what it would have seen without the recorder
// (callback_host checks that, and fails otherwise).
TEST_F(Recorder, ACallbackTheEntryPointsAndTheSourcesOwnCallsAreRecordedWithWhoCalled) {
    const std::string file = dir_ + "/callback.korvane-session";
    ASSERT_EQ(CallbackHost(file, ""), 0) << Slurp(dir_ + "/out.txt");

    const testhost::ReadBack back = testhost::ReadFile(file);
    ASSERT_TRUE(back.ended) << back.error;
    using session::Side;
    struct Expected {
        Side side;
        TW_UINT16 dat;
        TW_UINT16 msg;
        TW_UINT32 originId;
    };
    // The callback ends, and is numbered, before the source's call it
    // answers.
    const Expected expected[] = {
        {Side::kHost, DAT_PARENT, MSG_OPENDSM, 1},
        {Side::kHost, DAT_ENTRYPOINT, MSG_GET, 1},
        {Side::kHost, DAT_IDENTITY, MSG_OPENDS, 1},
        {Side::kHost, DAT_CALLBACK, MSG_REGISTER_CALLBACK, 1},
        {Side::kCallback, DAT_NULL, MSG_XFERREADY, 2},
        {Side::kSource, DAT_NULL, MSG_XFERREADY, 2},
        {Side::kHost, DAT_IDENTITY, MSG_CLOSEDS, 1},
        {Side::kHost, DAT_PARENT, MSG_CLOSEDSM, 1},
    };
    ASSERT_EQ(back.calls.size(), std::size(expected));
    for (std::size_t i = 0; i < back.calls.size(); ++i) {
        const session::Call& call = back.calls[i];
        EXPECT_EQ(call.side, expected[i].side) << i;
        EXPECT_EQ(call.dat, expected[i].dat) << i;
        EXPECT_EQ(call.msg, expected[i].msg) << i;
        EXPECT_EQ(call.origin.Id, expected[i].originId) << i;
        EXPECT_EQ(call.returnCode, TWRC_SUCCESS) << i;
        EXPECT_EQ(call.sequence, i + 1);
    }
    EXPECT_EQ(session::DescribeRecord(DAT_ENTRYPOINT, back.calls[1].after, nullptr),
              "Size " + std::to_string(sizeof(TW_ENTRYPOINT)) +
                  ", DSM_Entry, DSM_MemAllocate, DSM_MemFree, DSM_MemLock, DSM_MemUnlock");
    EXPECT_EQ(session::DescribeRecord(DAT_CALLBACK, back.calls[3].before, nullptr),
              "a callback, RefCon 7, Message 0x0000");

    const std::string printed = dir_ + "/printed.txt";
    ASSERT_EQ(std::system(("'" KORVANE_SESSION_TOOL "' '" + file + "' > '" + printed + "'").c_str()), 0);
    const std::string text = Slurp(printed);
    EXPECT_NE(text.find("DG_CONTROL / DAT_CALLBACK / MSG_REGISTER_CALLBACK: TWRC_SUCCESS"), std::string::npos)
        << text;
    for (const char* note : {"[the manager calling the host's callback]", "[the source's own call]"}) {
        const std::size_t at = text.find(note);
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t line = text.rfind('\n', at);
        EXPECT_NE(text.substr(line, at - line).find("DAT_NULL / MSG_XFERREADY: TWRC_SUCCESS"), std::string::npos)
            << note;
    }
}

// The sessions korvane-scan.exe recorded under Wine (32-bit and 64-bit,
// session_widths_test.cpp) replay here as the page a scan here gives.
TEST_F(Recorder, SessionsRecordedUnderWineReplayOnLinuxAsTheSamePage) {
    const std::string page = "--dpi 50 --mode gray --area 60x40 -o '" + dir_;
    ASSERT_EQ(Scan("", page + "/scanned.pgm'"), 0) << Slurp(dir_ + "/out.txt");
    const std::string scanned = Slurp(dir_ + "/scanned.pgm");
    ASSERT_FALSE(scanned.empty());
    for (const char* width : {"i686", "x86_64"}) {
        const std::string replayed = dir_ + "/replayed-" + width + ".pgm";
        ASSERT_EQ(Scan("", std::string("--replay '" KORVANE_SESSION_FIXTURES "/wine-") + width +
                               "-gray.korvane-session' " + page + "/replayed-" + width + ".pgm'"),
                  0)
            << Slurp(dir_ + "/out.txt");
        EXPECT_EQ(Slurp(replayed), scanned) << width;
    }
}

// A host that unloads the manager after a scan and loads it again loses no
// session: a second one goes beside the first, never over it (under Wine:
// record_callback_host.cmake); "%p" is the process.
TEST_F(Recorder, AManagerLoadedAgainRecordsANewSessionBesideTheFirst) {
    const std::string sessions = dir_ + "/sessions";
    ASSERT_EQ(mkdir(sessions.c_str(), 0700), 0);
    ASSERT_EQ(CallbackHost(sessions + "/scan-%p.korvane-session", "reload"), 0) << Slurp(dir_ + "/out.txt");

    std::vector<std::string> names;
    DIR* folder = opendir(sessions.c_str());
    ASSERT_NE(folder, nullptr);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(folder);
    // Whether the module really unloads is the platform's (Windows does;
    // our Linux layer may keep it): one session or two, no call is lost.
    ASSERT_FALSE(names.empty());
    std::size_t calls = 0;
    for (const std::string& name : names) {
        const std::size_t digits = name.find_first_not_of("0123456789", 5);
        ASSERT_EQ(name.substr(0, 5), "scan-") << name;
        ASSERT_NE(digits, 5u) << name;
        const std::string rest = name.substr(digits);
        EXPECT_TRUE(rest == ".korvane-session" || rest == "-2.korvane-session") << name;
        const testhost::ReadBack back = testhost::ReadFile(sessions + "/" + name);
        EXPECT_TRUE(back.ended) << name << ": " << back.error;
        calls += back.calls.size();
    }
    EXPECT_EQ(calls, 10u);
}

TEST_F(Recorder, KorvaneScanRefusesASessionFileItCannotWriteBeforeTheScan) {
    EXPECT_EQ(Scan("", "--record '" + dir_ + "/no/such/folder/s' -o '" + dir_ + "/page.png'"), 5);
    EXPECT_NE(Slurp(dir_ + "/out.txt").find("cannot write the session file"), std::string::npos);
    EXPECT_TRUE(Slurp(dir_ + "/page.png").empty());
}

}  // namespace
