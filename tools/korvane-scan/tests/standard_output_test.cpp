// korvane-scan with standard output a regular file, as a shell's `>` gives
// it: the image is written in place as it comes, and a scan that fails
// (in the source, on a full disk, by a signal) cuts the file back to what
// it held before. Where that cannot be promised (a descriptor that
// appends, bytes after the offset, a TIFF after other bytes, standard
// error into the same file) the image is spooled and copied in once
// complete, as before. Linux only: on Windows standard output is always
// spooled.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fault_sweep_points.h"
#include "pdf_structure.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using testhost::ReadText;
using testhost::RunTool;
using testhost::ScratchFolder;
using testhost::ToolCall;
using testhost::ToolRun;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Quiet unless told --verbose.
ToolCall Scan(const std::vector<std::string>& args, const Settings& settings = {}) {
    ToolCall call;
    const bool verbose = std::find(args.begin(), args.end(), "--verbose") != args.end();
    call.args = {"--source", "Korvane Virtual Scanner", verbose ? "--verbose" : "-q"};
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.environment = {{"KORVANE_VS_SETTINGS", ""}, {"KORVANE_TWAIN_SELECT", ""}};
    for (const auto& [key, value] : settings) {
        call.environment.emplace_back("KORVANE_VS_" + key, value);
    }
    testhost::ClearScannerSettings(call);
    return call;
}

// Standard output into `file`, emptied; the shell that starts the tool
// first writes `before` and, with `fileBlocks`, limits files to that many
// 512-byte blocks, as a full disk would stop the writes.
ToolCall IntoFile(ToolCall call, const std::string& file, const std::string& before, int fileBlocks = 0) {
    call.outputFile = file;
    if (before.empty() && fileBlocks == 0) {
        return call;
    }
    const std::string limit = fileBlocks > 0 ? "trap '' XFSZ; ulimit -f " + std::to_string(fileBlocks) + " && " : "";
    call.args.insert(call.args.begin(), {"-c", limit + "printf %s \"$BEFORE\" && exec \"$0\" \"$@\"", testhost::ToolPath()});
    call.program = "/bin/sh";
    call.environment.emplace_back("BEFORE", before);
    return call;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string Describe(const ToolRun& run) { return testhost::DescribeRun(run); }

TEST(StandardOutputInPlace, AFileBehindItGetsTheSameBytesAsTheFileNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* extension;
        const char* before;  // what the file holds ahead of the image
        const char* pages;
    };
    const Case cases[] = {
        {{"--mode", "gray"}, "pgm", "", "1"},
        {{"--mode", "gray"}, "pgm", "kept\n", "1"},
        {{"--mode", "color"}, "png", "", "1"},
        {{"--mode", "color"}, "bmp", "kept\n", "1"},
        {{"--mode", "color"}, "jpg", "", "1"},
        {{"--mode", "gray"}, "tif", "", "1"},
        // Spooled: libtiff's offsets count from the file's start.
        {{"--mode", "gray"}, "tif", "kept\n", "1"},
        {{"--mode", "bw", "--batch"}, "pdf", "", "2"},
        {{"--mode", "bw", "--batch"}, "pdf", "kept\n", "2"},
        // Spooled: a TIFF of many pages is read back.
        {{"--mode", "gray", "--batch"}, "tif", "", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " after " + std::to_string(std::string(c.before).size()) + " bytes");
        ScratchFolder folder;
        std::vector<std::string> args = {"--dpi", "50"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string named = folder.File(std::string("named.") + c.extension);
        std::vector<std::string> toFile = args;
        toFile.insert(toFile.end(), {"-o", named});
        const ToolRun reference = RunTool(Scan(toFile, {{"PAGES", c.pages}}));
        ASSERT_EQ(reference.exitCode, 0) << Describe(reference);
        std::vector<std::string> toOutput = args;
        toOutput.insert(toOutput.end(), {"-o", "-", "--format", c.extension});
        const std::string out = folder.File("out");
        const ToolRun run = RunTool(IntoFile(Scan(toOutput, {{"PAGES", c.pages}}), out, c.before));
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(testhost::WithoutDate(ReadText(out)) == c.before + testhost::WithoutDate(ReadText(named)));
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{std::string("named.") + c.extension, "out"}));
    }
}

// A page of 100 dpi gray (827 x 1169, about 1 MB) in strips of 50 rows,
// large enough that much of it is in the file before the end; slow, for
// the file to be seen growing (it is looked at every few milliseconds).
Settings Page(Settings more = {}) {
    more.insert(more.end(), {{"STRIP_ROWS", "50"}, {"PAPER", "blank"}});
    return more;
}
Settings SlowPage(Settings more = {}) {
    more.emplace_back("SLOW_STRIP_MS", "20");
    return Page(more);
}

TEST(StandardOutputInPlace, AScanThatFailsMidPageLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Settings settings;
        int exitCode;
        const char* before = "";
        int fileBlocks = 0;
    };
    const Case cases[] = {
        {"a cancel in the source", {"--dpi", "100", "--mode", "gray"}, SlowPage({{"CANCEL_AFTER_STRIPS", "20"}}), 3},
        {"a cancel in the source, after other bytes", {"--dpi", "100", "--mode", "gray"},
         SlowPage({{"CANCEL_AFTER_STRIPS", "20"}}), 3, "kept\n"},
        // Compressed: a larger page, for a part of it to reach the file.
        {"a jam in the middle of a PDF's only page", {"--dpi", "150", "--mode", "color", "--batch", "--format", "pdf"},
         SlowPage({{"JAM_SHEET", "1"}}), 4},
        {"a full disk", {"--dpi", "100", "--mode", "gray"}, Page(), 5, "kept\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::vector<std::string> args = {"-o", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string out = folder.File("out");
        const ToolRun run = RunTool(IntoFile(Scan(args, c.settings), out, c.before, c.fileBlocks));
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        EXPECT_NE(run.err.find("nothing was saved"), std::string::npos) << run.err;
        EXPECT_TRUE(ReadText(out) == c.before) << ReadText(out).size() << " bytes";
        if (c.fileBlocks == 0) {
            // Written in place as it came, then cut back.
            EXPECT_GT(run.outputPeak, static_cast<long long>(std::string(c.before).size()));
        }
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out"});
    }
}

TEST(StandardOutputInPlace, ABatchThatFailsKeepsTheWholePagesBeforeIt) {
    ScratchFolder folder;
    const std::string out = folder.File("out");
    const ToolRun run = RunTool(IntoFile(Scan({"--dpi", "50", "--mode", "gray", "--batch", "-o", "-", "-f", "pdf"},
                                              {{"PAGES", "3"}, {"JAM_SHEET", "2"}}),
                                         out, ""));
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_NE(run.err.find("keeping standard output (1 page)"), std::string::npos) << run.err;
    const testhost::PdfStructure pdf = testhost::ReadPdfStructure(out);
    EXPECT_EQ(pdf.error, "");
    EXPECT_EQ(pdf.pages, 1u);
}

TEST(StandardOutputInPlace, ASignalMidPageCutsItBack) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        ToolCall call = IntoFile(Scan({"--dpi", "100", "--mode", "gray", "-o", "-"}, SlowPage()), folder.File("out"), "");
        call.interruptOnceOutputExceeds = 0;
        call.interruptSignal = signal;
        const ToolRun run = RunTool(call);
        EXPECT_EQ(run.exitCode, 3) << Describe(run);
        EXPECT_NE(run.err.find("cancelled after"), std::string::npos) << run.err;
        EXPECT_GT(run.outputPeak, 0);
        EXPECT_EQ(ReadText(folder.File("out")), "");
    }
}

// A descriptor that appends, or one with bytes after its offset: the image
// is spooled, so the file is never touched during the scan, and a scan
// that fails leaves it exactly as it was.
TEST(StandardOutputInPlace, WhereItCannotBeCutBackTheImageIsSpooled) {
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "O_APPEND" : "at offset 0 of 100000 bytes");
        ScratchFolder folder;
        const std::string out = folder.File("out");
        const std::string before = append ? std::string("kept\n") : std::string(100000, 'x');
        WriteFile(out, before);
        ToolCall call = Scan({"--dpi", "100", "--mode", "gray", "-o", "-"}, Page({{"CANCEL_AFTER_STRIPS", "20"}}));
        call.outputFile = out;
        call.appendToOutputFile = append;
        call.keepOutputFile = !append;
        const ToolRun run = RunTool(call);
        EXPECT_EQ(run.exitCode, 3) << Describe(run);
        EXPECT_EQ(run.outputPeak, static_cast<long long>(before.size()));
        EXPECT_TRUE(ReadText(out) == before);
    }
}

// Standard error into the same file (`> page.pgm 2>&1`): messages written
// during the page would land inside an image written in place, so it is
// spooled and arrives whole between them.
TEST(StandardOutputInPlace, StandardErrorIntoTheSameFileLeavesTheImageWhole) {
    ScratchFolder folder;
    // A line a strip, between the writes of a page larger than a buffer.
    const std::vector<std::string> args = {"--dpi", "100", "--mode", "gray", "--verbose"};
    std::vector<std::string> named = args;
    named.insert(named.end(), {"-o", folder.File("named.pgm")});
    const ToolRun reference = RunTool(Scan(named, Page()));
    ASSERT_EQ(reference.exitCode, 0) << Describe(reference);
    const std::string image = ReadText(folder.File("named.pgm"));
    std::vector<std::string> toOutput = args;
    toOutput.insert(toOutput.end(), {"-o", "-"});
    ToolCall call = Scan(toOutput, Page());
    call.outputFile = folder.File("out");
    call.args.insert(call.args.begin(), {"-c", "exec \"$0\" \"$@\" 2>&1", testhost::ToolPath()});
    call.program = "/bin/sh";
    const ToolRun run = RunTool(call);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::string out = ReadText(folder.File("out"));
    const std::string::size_type at = out.find(image.substr(0, 16));
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(out.compare(at, image.size(), image) == 0) << "the image is not whole";
    EXPECT_NE(out.find("FetchData()"), std::string::npos) << "the messages went elsewhere";
}

// The cut itself refused (a memory file sealed against shrinking): the
// file holds part of an image, and the run says so and fails as an output
// failure, whatever else ended it.
TEST(StandardOutputInPlace, ACutThatFailsIsReportedByName) {
    const int sealed = memfd_create("korvane-scan-output", MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    // The rows before the cancel are all written before the cut is tried.
    ToolCall call = Scan({"--dpi", "100", "--mode", "gray", "-o", "-"}, Page({{"CANCEL_AFTER_STRIPS", "20"}}));
    call.outputFile = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(sealed);
    const ToolRun run = RunTool(call);
    EXPECT_EQ(run.exitCode, 5) << Describe(run);
    EXPECT_NE(run.err.find("the scan was cancelled in the source"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot cut standard output back to the 0 bytes it held before the scan: "
                           "Operation not permitted; it holds part of an image"),
              std::string::npos)
        << run.err;
    EXPECT_GT(lseek(sealed, 0, SEEK_END), 0);
    close(sealed);
}

}  // namespace

#endif
