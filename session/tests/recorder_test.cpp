#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "record_codec.h"
#include "session_file.h"
#include "session_read_back.h"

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
// it cannot write changes nothing for the host.
TEST_F(Recorder, ASessionFileThatCannotBeWrittenStillLetsTheScanThrough) {
    EXPECT_EQ(Scan(Recording(dir_ + "/no/such/folder/s"), "-o '" + dir_ + "/page.png'"), 0)
        << Slurp(dir_ + "/out.txt");
    EXPECT_NE(Slurp(dir_ + "/out.txt").find("korvane recorder: cannot write the session file"), std::string::npos);
    EXPECT_FALSE(Slurp(dir_ + "/page.png").empty());
}

TEST_F(Recorder, KorvaneScanRefusesASessionFileItCannotWriteBeforeTheScan) {
    EXPECT_EQ(Scan("", "--record '" + dir_ + "/no/such/folder/s' -o '" + dir_ + "/page.png'"), 5);
    EXPECT_NE(Slurp(dir_ + "/out.txt").find("cannot write the session file"), std::string::npos);
    EXPECT_TRUE(Slurp(dir_ + "/page.png").empty());
}

}  // namespace
