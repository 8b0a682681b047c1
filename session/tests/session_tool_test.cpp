/*
 * Runs the session tool as a separate process and checks its printed text, its exit code and the
 * copy it writes. The fixture makes a temporary folder and records the sample session into it
 * before a test, then removes the folder after. Run passes a command line through the shell and
 * collects the output, and copies are read back with the same reader the format tests use.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "session_file.h"
#include "session_read_back.h"
#include "session_sample.h"

namespace {

// A folder of the test's own for the files it writes.
class SessionTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-session-test-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array. A failed
        // ASSERT here keeps the test's body from running.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        input_ = dir_ + "/scan.korvane-session";
        std::FILE* file = std::fopen(input_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        session::SessionWriter writer(file, "korvane-scan test");
        for (const session::Call& call : testhost::SampleCalls()) {
            writer.WriteCall(call);
        }
        // Finishing adds the end record, without which the tool's input would count as cut short.
        // It has to come before the file is closed.
        ASSERT_TRUE(writer.Finish());
        std::fclose(file);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // The tool's exit code; its standard output and error in `output`.
    int Run(const std::string& arguments, std::string& output) {
        // The shell splits this line, so callers put paths in single quotes. Standard error is
        // joined to standard output, letting tests look for error messages in the same text.
        const std::string command = std::string(KORVANE_SESSION_TOOL) + " " + arguments + " 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        output.clear();
        char buffer[4096];
        std::size_t got;
        // Reads until the tool closes its output; closing the pipe earlier could stop a tool that
        // is still writing.
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            output.append(buffer, got);
        }
        const int status = pclose(pipe);
        // A tool killed by a signal has no exit code. -1 cannot be mistaken for one, as those run
        // from 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir_;
    std::string input_;
};

TEST_F(SessionTool, PrintsEachCallWithItsTripletRecordsAndCode) {
    std::string out;
    ASSERT_EQ(Run("'" + input_ + "'", out), 0) << out;
    EXPECT_NE(out.find("session recorded by korvane-scan test"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Host\" (1) -> \"Scanner\" (2)  DG_CONTROL / DAT_CAPABILITY / MSG_GETCURRENT: TWRC_SUCCESS"),
              std::string::npos)
        << out;
    // The type is printed as its number, 7 for TWTY_FIX32, with the value decoded to 300.
    EXPECT_NE(out.find("ICAP_XRESOLUTION, one value type 7: 300"), std::string::npos) << out;
    // 0x0101 is MSG_XFERREADY, the answer the sample's event carries.
    EXPECT_NE(out.find("TWMessage 0x0101"), std::string::npos) << out;
    // Row 3 marks this as the second strip, whose 24 bytes went into a 32-byte buffer.
    EXPECT_NE(out.find("3 rows of 8 bytes at row 3, 24 bytes written into 32"), std::string::npos) << out;
    EXPECT_NE(out.find("TWRC_XFERDONE"), std::string::npos) << out;
}

TEST_F(SessionTool, ACopyFitToSendHasNoImageBytesAndEndsAtItsPageLimit) {
    const std::string copy = dir_ + "/to-send.korvane-session";
    std::string out;
    ASSERT_EQ(Run("'" + input_ + "' --copy '" + copy + "' --redact --pages 1", out), 0) << out;
    const testhost::ReadBack back = testhost::ReadFile(copy);
    ASSERT_TRUE(back.opened) << back.error;
    EXPECT_EQ(back.recorder, "korvane-scan test");
    // The copy has fewer calls than the input, so it needs an end record whose count fits its own.
    EXPECT_TRUE(back.ended) << back.error;
    const std::vector<session::Call>& calls = back.calls;
    // Up to the page's MSG_ENDXFER; the close request after it is cut.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls.back().msg, MSG_ENDXFER);
    for (int strip = 0; strip < 2; ++strip) {
        session::StripRecord record;
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(session::DecodeStrip(calls[4 + static_cast<std::size_t>(strip)].after, record, error));
        ASSERT_TRUE(session::InflateStrip(record, bytes, error));
        // Length kept and content changed, the same two properties the redaction test checks on a
        // single record.
        EXPECT_EQ(bytes.size(), 24u);
        EXPECT_NE(bytes, testhost::SampleStripBytes(strip));
    }
}

TEST_F(SessionTool, ADamagedSessionIsRefusedAndLeavesNoCopy) {
    {
        std::ofstream cut(dir_ + "/cut.korvane-session", std::ios::binary);
        std::ifstream whole(input_, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
        // Twenty bytes short, the file stops within a record. The enclosing block closes the
        // stream, so the bytes are on disk before the tool opens them.
        cut << bytes.substr(0, bytes.size() - 20);
    }
    const std::string copy = dir_ + "/copy.korvane-session";
    std::string out;
    EXPECT_EQ(Run("'" + dir_ + "/cut.korvane-session' --copy '" + copy + "'", out), 4);
    EXPECT_NE(out.find("ends inside a record"), std::string::npos) << out;
    // A nonzero result means the path is not there: the failed run must not leave a partial copy
    // that looks usable.
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
    // The exit codes tell failures apart: 4 for a damaged session, 3 for a file that cannot be
    // opened, 2 for a bad argument, the last even though the input itself is good.
    EXPECT_EQ(Run("'" + dir_ + "/missing'", out), 3);
    EXPECT_EQ(Run("--pages 0 '" + input_ + "'", out), 2);
    EXPECT_NE(out.find("above 0"), std::string::npos) << out;
}

}  // namespace
