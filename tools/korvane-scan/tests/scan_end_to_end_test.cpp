// korvane-scan as a user runs it, against the Korvane Virtual Scanner: on
// Linux through our Data Source Manager, on Windows (under Wine) through
// Wine's own. Every saved file is read back with its format's library and
// compared pixel by pixel with the scanner's test chart; every failure must
// give its exit code, name what went wrong, and leave no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

#include "decoded_image.h"
#include "pdf_structure.h"
#include "scratch_folder.h"
#include "document_page.h"
#include "sheet_back.h"
#include "chart_image.h"
#include "tool_process.h"

namespace {

using testhost::Decode;
using testhost::DecodedImage;
using testhost::RunTool;
using testhost::ScratchFolder;
using testhost::ToolCall;
using testhost::ToolRun;

// Passed to --source, and also searched for in the output of --list and in the error for an
// unknown source, so it must match the scanner's own name exactly.
const char kSource[] = "Korvane Virtual Scanner";

// The scanner's behaviour comes only from each test, never from the
// environment the tests happen to run in.
ToolCall Call(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> settings = {}) {
    // Builds a run in two steps: every known variable is first set to an empty value, then the
    // test's own settings replace those values in place. No name therefore appears twice in the
    // environment.
    ToolCall call;
    call.args = std::move(args);
    call.environment = {{"KORVANE_VS_SETTINGS", ""}, {"KORVANE_TWAIN_SELECT", ""}};
    for (const char* key : {"PAGES", "CANCEL_AFTER_STRIPS", "CANCEL_PAGE", "REFUSE_CAP", "FAIL_SETUPMEMXFER",
                            "SLOW_STRIP_MS", "READY_DELAY_MS", "STRIP_ROWS", "PREFERRED_BUFFER", "ROW_ALIGN",
                            "VARY_STRIPS", "UI_CANCEL", "JAM_SHEET", "CANCEL_SHEET", "COUNT_UNKNOWN", "BED", "PAPER",
                            "VANILLA"}) {
        call.environment.emplace_back(std::string("KORVANE_VS_") + key, "");
    }
    for (auto& setting : settings) {
        for (auto& variable : call.environment) {
            // Settings are given without the prefix: {"PAGES", "3"} becomes KORVANE_VS_PAGES=3. A
            // key takes effect only if it is in the list above, so a new scanner setting must be
            // added there before a test can use it.
            if (variable.first == "KORVANE_VS_" + setting.first) {
                variable.second = setting.second;
            }
        }
    }
    return call;
}

std::string Describe(const ToolRun& run) {
    // Joins the exit code, any start error and both output streams into one text, so that a failed
    // check on the exit code also shows what the tool said.
    return "exit " + std::to_string(run.exitCode) + (run.killed ? " (killed by the guard)" : "") + run.startError +
           "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

// Rounds to the nearest pixel and works for any length, not just A4's. At 50 dpi 210 mm is 413.4,
// so 413 pixels, and 297 mm is 584.6, so 585 rows, the row count that several messages below are
// checked for.
std::uint32_t A4Pixels(double millimetres, int dpi) { return static_cast<std::uint32_t>(std::lround(millimetres / 25.4 * dpi)); }

std::uint16_t PixelTypeOf(const std::string& mode) {
    // Any mode other than bw and gray counts as colour.
    return mode == "bw" ? TWPT_BW : (mode == "gray" ? TWPT_GRAY : TWPT_RGB);
}

using vscan::chart::Side;

// Every pixel against the chart, as the scanner renders that side of that
// sheet (the front of sheet 1 unless told otherwise), on its A4 bed or the
// area given in millimetres.
::testing::AssertionResult MatchesChart(const DecodedImage& image, const std::string& mode, int dpi,
                                        std::uint32_t sheet = 1, Side side = Side::Front, double widthMm = 210,
                                        double heightMm = 297,
                                        vscan::chart::Paper paper = vscan::chart::Paper::Chart) {
    // A decoding error is reported first, because the size and the pixels mean nothing after one.
    if (!image.error.empty()) {
        return ::testing::AssertionFailure() << image.error;
    }
    vscan::chart::Format chart;
    chart.width = A4Pixels(widthMm, dpi);
    chart.height = A4Pixels(heightMm, dpi);
    chart.page = sheet;
    chart.pixelType = PixelTypeOf(mode);
    // This depth is per pixel, 24 for colour, while `storedBits` below is per channel and so 8 for
    // the same image.
    chart.bitDepth = chart.pixelType == TWPT_BW ? 1 : (chart.pixelType == TWPT_GRAY ? 8 : 24);
    // Size and channels must agree before the rows are compared: the loop runs over the chart's
    // height and reads as many bytes of each image row as the chart row expands to.
    if (image.width != chart.width || image.height != chart.height) {
        return ::testing::AssertionFailure() << "image of " << image.width << " x " << image.height << ", chart of "
                                             << chart.width << " x " << chart.height;
    }
    const int channels = chart.pixelType == TWPT_RGB ? 3 : 1;
    const int storedBits = chart.pixelType == TWPT_BW ? 1 : 8;
    if (image.channels != channels || image.storedBits != storedBits) {
        return ::testing::AssertionFailure() << "stored with " << image.channels << " channels of " << image.storedBits
                                             << " bits, expected " << channels << " of " << storedBits;
    }
    std::uint32_t wrongRows = 0, firstWrong = 0;
    for (std::uint32_t y = 0; y < chart.height; ++y) {
        std::vector<std::uint8_t> row = vscan::chart::SideRow(chart, side, y);
        // The side's chart row is rendered first and then handed to RenderDocumentRow with the
        // paper, which works on that same buffer; the order of the two calls matters.
        vscan::chart::RenderDocumentRow(chart, paper, y, row.data());
        const std::vector<std::uint8_t> expected = testhost::ExpandRow(row.data(), chart.width, chart.bitDepth);
        if (!std::equal(expected.begin(), expected.end(), image.Row(y))) {
            // The increment happens after the test against zero, so only the first difference sets
            // `firstWrong`. If rows 7 and 9 differ, the result is 2 wrong rows and a first one of
            // 7.
            firstWrong = wrongRows++ == 0 ? y : firstWrong;
        }
    }
    if (wrongRows != 0) {
        return ::testing::AssertionFailure() << wrongRows << " rows differ from the chart, the first is row " << firstWrong;
    }
    return ::testing::AssertionSuccess();
}

TEST(ScanEndToEnd, EveryModeAtTwoResolutionsMatchesTheChart) {
    struct Case {
        const char* mode;
        int dpi;
        const char* file;
    };
    // No --format is given, so the file's extension has to select the format, with .tif and .tiff
    // both covered. The widths are awkward on purpose of the sizes alone: 413 pixels at 50 dpi and
    // 620 at 75 both leave the last byte of a black-and-white row partly filled, and a gray BMP
    // row of 413 bytes needs padding to 416.
    const Case cases[] = {
        {"bw", 50, "bw50.png"},       {"bw", 75, "bw75.tif"},       {"gray", 50, "gray50.png"},
        {"gray", 75, "gray75.tif"},   {"color", 50, "color50.png"}, {"color", 75, "color75.tiff"},
        {"bw", 50, "bw50.pbm"},       {"gray", 50, "gray50.bmp"},   {"color", 50, "color50.ppm"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.dpi) + " dpi into " + c.file);
        const std::string path = folder.File(c.file);
        const ToolRun run = RunTool(Call({"--source", kSource, "--dpi", std::to_string(c.dpi), "--mode", c.mode,
                                          "--output", path}));
        // Without a successful run there is no file worth decoding, so this ends the test where
        // the checks below it merely record a failure.
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_NE(run.err.find("saved " + path), std::string::npos) << run.err;
        // Standard error is captured here rather than being a terminal, so the bar must not
        // appear.
        EXPECT_EQ(run.err.find("scanning ["), std::string::npos) << "a progress bar on a file:\n" << run.err;
        EXPECT_TRUE(MatchesChart(Decode(path), c.mode, c.dpi));
    }
    // Only the finished files: no temporary file is left behind.
    EXPECT_EQ(folder.Entries().size(), sizeof(cases) / sizeof(cases[0]));
}

TEST(ScanEndToEnd, TheDefaultSourceAndTheDefaultFileName) {
    ScratchFolder folder;
    // No --source is passed and the selection variable is empty, so the tool has to settle on a
    // source by itself. The output is still named, which keeps the file inside the scratch folder.
    ToolCall call = Call({"--mode", "gray", "--dpi", "50", "--quiet", "-o", folder.File("scan.png")});
    const ToolRun run = RunTool(call);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The whole stream is compared, so even the "saved" line counts as a failure under --quiet.
    EXPECT_EQ(run.err, "") << "--quiet prints nothing but errors";
    EXPECT_TRUE(MatchesChart(Decode(folder.File("scan.png")), "gray", 50));
}

TEST(ScanEndToEnd, AProgressBarIsDrawnOnATerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "no pseudo-terminal here";
#else
    ScratchFolder folder;
    // Strips of 100 rows make the intermediate states predictable. After the first one, 100 of 585
    // rows is 17.1 %, shown as 17%, and 100 * 32 / 585 is 5.5, shown as 5 of the bar's 32 cells.
    ToolCall call = Call({"--source", kSource, "--dpi", "50", "-o", folder.File("page.png")}, {{"STRIP_ROWS", "100"}});
    call.errorIsTerminal = true;
    const ToolRun run = RunTool(call);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Redrawn in place as the strips arrive, and ended with its own line.
    EXPECT_NE(run.err.find("\rscanning [................................]   0%  0 of 585 rows"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\rscanning [#####...........................]  17%  100 of 585 rows"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\rscanning [################################] 100%  585 of 585 rows"), std::string::npos)
        << run.err;
    // The terminal turns the tool's newline into a carriage return and a newline, hence "\r\n".
    // Finding the "saved" message right behind it shows that the bar's line was ended first.
    EXPECT_NE(run.err.find("rows\r\nkorvane-scan: saved"), std::string::npos) << run.err;
    // Never with --quiet.
    call.args.push_back("--quiet");
    // The same call, still on a terminal, so --quiet is the only difference between the two runs.
    const ToolRun quiet = RunTool(call);
    ASSERT_EQ(quiet.exitCode, 0) << Describe(quiet);
    EXPECT_EQ(quiet.err, "");
#endif
}

TEST(ScanEndToEnd, OddStripHeightsAndPaddedRowsArePlacedByTheirOffsets) {
    // Strips of 1, 2, 3 ... 9 rows, each row padded to 64 bytes.
    struct Case {
        const char* mode;
        const char* paddedRows;  // what the source must have sent, so the case is real
    };
    // The padded sizes follow from a width of 413 pixels and the 64-byte alignment: colour needs
    // 1239 bytes and gets 1280, black and white needs 52 and gets 64, gray needs 413 and gets 448.
    // The row counts 3, 7 and 2 are each the height of one of the varying strips.
    const Case cases[] = {{"color", "3 rows of 1280 bytes"}, {"bw", "7 rows of 64 bytes"}, {"gray", "2 rows of 448 bytes"}};
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = folder.File(std::string(c.mode) + ".png");
        const ToolRun run =
            RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", c.mode, "--verbose", "-o", path},
                         {{"VARY_STRIPS", "1"}, {"STRIP_ROWS", "9"}, {"ROW_ALIGN", "64"}}));
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        // Checked before the pixels: if the source had sent unpadded rows, a matching image would
        // say nothing about how padding is handled.
        EXPECT_NE(run.err.find(c.paddedRows), std::string::npos) << run.err;
        EXPECT_TRUE(MatchesChart(Decode(path), c.mode, 50));
    }
}

TEST(ScanEndToEnd, ListShowsTheInstalledSources) {
    const ToolRun run = RunTool(Call({"--list"}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The list belongs on standard output, not among the messages. The newline in the search text
    // makes sure that the name ends its line.
    EXPECT_NE(run.out.find(std::string(kSource) + "\n"), std::string::npos) << run.out;
}

TEST(ScanEndToEnd, AMissingManagerIsNamedWithWhereItWasLookedFor) {
#if defined(_WIN32)
    GTEST_SKIP() << "the tool travels with its DLLs here";
#else
    // The tool alone, away from the manager beside it.
    ScratchFolder folder;
    const std::string alone = folder.File("korvane-scan");
    // Only the executable is copied, so the search beside the tool finds nothing in this folder.
    // The message must then name this folder rather than the one the tool was built in.
    std::filesystem::copy_file(testhost::ToolPath(), alone);
    // Gives the copy execute permission for its owner, which starting it requires.
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    ToolCall call = Call({"--list"});
    call.program = alone;
    const ToolRun run = RunTool(call);
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_NE(run.err.find("could not be loaded; looked for twain_32.dll, then TWAINDSM.DLL, beside korvane-scan in " +
                           folder.path() + ", then on the system's library path"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("is TWAIN installed?"), std::string::npos) << run.err;
#endif
}

TEST(ScanEndToEnd, AnUnknownSourceIsNamedWithTheInstalledOnes) {
    ScratchFolder folder;
    const ToolRun run = RunTool(Call({"--source", "Flatbed 9000", "-o", folder.File("page.png")}));
    // An unknown source has an exit code of its own, 2, apart from the 4 that a source's refusal
    // or a missing manager gives.
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("there is no source named \"Flatbed 9000\""), std::string::npos) << run.err;
    // The message must also offer the names that would have worked.
    EXPECT_NE(run.err.find(kSource), std::string::npos) << run.err;
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(ScanEndToEnd, ACancelInTheSourceSavesNothing) {
    ScratchFolder folder;
    const std::string path = folder.File("page.png");
    {
        // An earlier file under the same name shows whether a cancelled run touches its target.
        // Both runs below write to this path, so it has to survive each of them.
        std::FILE* earlier = std::fopen(path.c_str(), "wb");
        std::fputs("an earlier scan", earlier);
        std::fclose(earlier);
    }
    // Mid-image: two strips arrive, then the source cancels.
    const ToolRun midImage = RunTool(Call({"--source", kSource, "--dpi", "50", "-o", path},
                                          {{"STRIP_ROWS", "20"}, {"CANCEL_AFTER_STRIPS", "2"}}));
    EXPECT_EQ(midImage.exitCode, 3) << Describe(midImage);
    // Two strips of 20 rows arrived, hence 40 of the page's 585 rows.
    EXPECT_NE(midImage.err.find("cancelled in the source after 40 of 585 rows"), std::string::npos) << midImage.err;
    // In its dialog, before any image.
    const ToolRun inDialog = RunTool(Call({"--source", kSource, "--ui", "-o", path}, {{"UI_CANCEL", "1"}}));
    EXPECT_EQ(inDialog.exitCode, 3) << Describe(inDialog);
    EXPECT_NE(inDialog.err.find("cancelled in the source"), std::string::npos) << inDialog.err;

    // Checks two things at once: no temporary file is left, and the target still exists.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.png"});
    EXPECT_TRUE(testhost::ReadText(path) == "an earlier scan") << "the earlier file was replaced";
}

TEST(ScanEndToEnd, RefusalsAndFailuresNameTheTwainCodes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* message;
    };
    // Each case pairs options or scanner settings with the message they must produce. The
    // scanner's own limits cause some refusals: 2400 dpi is above its 1200, and an area starting
    // at 300 mm lies off the 210 mm bed. The others are forced, as brightness 100 shows: it lies
    // inside the range that the message itself quotes, and is refused only because REFUSE_CAP
    // names that capability.
    const Case cases[] = {
        {{"--dpi", "2400"},
         {},
         "the source refused 2400 dpi: the value is out of range (TWRC_FAILURE, TWCC_BADVALUE); it accepts 50 to "
         "1200 dpi"},
        {{"-r75", "--area", "10x10+300+0"},
         {},
         "the source refused the scan area 10 x 10 mm at (300, 0) mm: the value is out of range (TWRC_FAILURE, "
         "TWCC_BADVALUE); its bed is 210 x 297 mm"},
        {{"--brightness", "100"},
         {{"REFUSE_CAP", "ICAP_BRIGHTNESS"}},
         "the source refused brightness 100: the value is out of range (TWRC_FAILURE, TWCC_BADVALUE); it accepts "
         "-1000 to 1000"},
        {{"--batch", "--duplex", "--format", "tiff"},
         {{"REFUSE_CAP", "CAP_DUPLEXENABLED"}},
         "the source refused to scan both sides of each sheet"},
        {{"--mode", "gray"}, {{"REFUSE_CAP", "ICAP_PIXELTYPE"}}, "the source refused 8-bit gray"},
        {{"--mode", "gray", "--depth", "16"},
         {},
         "the source refused 16-bit gray: the value is out of range (TWRC_FAILURE, TWCC_BADVALUE); it accepts 8 bits "
         "per pixel"},
        {{}, {{"REFUSE_CAP", "ICAP_XFERMECH"}}, "cannot hand images over in memory"},
        {{}, {{"FAIL_SETUPMEMXFER", "1"}}, "the image could not be started (TWRC_FAILURE, TWCC_BUMMER)"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--source", kSource, "-o", folder.File("page.png")};
        // The case's options go behind the common ones, so every run has the same source and the
        // same output name.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunTool(Call(args, c.settings));
        // Exit code 4 covers every case here, whether the source refused a value or failed to
        // start the transfer; the message is what tells them apart.
        EXPECT_EQ(run.exitCode, 4) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Checked once after all cases: they share the folder, so a file left by any of them would
    // still be here.
    EXPECT_TRUE(folder.Entries().empty());
}

#if !defined(_WIN32)
// The README's exit table row for `code`: "| 5 | ... |".
std::string ExitTableRow(int code) {
    const std::string readme = testhost::ReadText(KORVANE_SCAN_README);
    // The leading newline ties the match to the start of a line, so a number in the middle of
    // another row cannot match.
    const std::string start = "\n| " + std::to_string(code) + " | ";
    const std::string::size_type at = readme.find(start);
    // Skips that leading newline and stops before the one that ends the row. For "\n| 5 | x |\n",
    // found at 0, it takes 10 - 0 - 1 = 9 characters from position 1. On a last line without a
    // newline the length is huge and substr stops at the end of the text. A missing row gives an
    // empty string.
    return at == std::string::npos ? std::string() : readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
}
#endif

TEST(ScanEndToEnd, AnImageItsFormatCannotHoldIsAnOutputErrorAsTheReadmeSays) {
    // The scanner sends colour by default; a PGM file holds only gray.
    ScratchFolder folder;
    const ToolRun run = RunTool(Call({"--source", kSource, "--dpi", "50", "-o", folder.File("page.pgm")}));
    // The scan settings were accepted, so this counts as an output error, 5, and not as the
    // source's failure, 4.
    EXPECT_EQ(run.exitCode, 5) << Describe(run);
    EXPECT_NE(run.err.find("a PGM file cannot hold the"), std::string::npos) << run.err;
#if !defined(_WIN32)
    // The README is read from the source tree, which a Windows build's
    // test may not see.
    EXPECT_NE(ExitTableRow(5).find("format cannot hold the image"), std::string::npos) << ExitTableRow(5);
    EXPECT_EQ(ExitTableRow(4).find("cannot save"), std::string::npos) << ExitTableRow(4);
#endif
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(ScanEndToEnd, APathOutsideTheAnsiCodePageIsWrittenAsNamed) {
    // Greek and Cyrillic, which no Western code page holds: on Windows the
    // tool must take its arguments and open its files in UTF-16.
    ScratchFolder folder;
    const std::string subfolder = folder.File(u8"\u03a3\u03ba\u03b1\u03bd-\u0441\u043a\u0430\u043d");
    const std::string name = subfolder + u8"/\u03c3\u03b5\u03bb\u03af\u03b4\u03b1-1.png";
    // u8path marks the bytes as UTF-8. A plain string would be read in the system's code page on
    // Windows and would name a different folder.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(subfolder)));
    const ToolRun run = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "-o", name}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // The message must give the name back in the same UTF-8 bytes that went in.
    EXPECT_NE(run.err.find("saved " + name), std::string::npos) << run.err;
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(name)));
    // Read back under a plain name, which every decoder opens.
    std::filesystem::copy_file(std::filesystem::u8path(name), std::filesystem::u8path(folder.File("copy.png")));
    EXPECT_TRUE(MatchesChart(Decode(folder.File("copy.png")), "gray", 50));
    std::size_t entries = 0;
    // Walks the subfolder itself, because the scratch folder's own list would be of its top level.
    // Every entry must carry the requested name and there must be just one, so a leftover
    // temporary file fails both checks.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(subfolder))) {
        EXPECT_EQ(entry.path().filename().u8string(), u8"\u03c3\u03b5\u03bb\u03af\u03b4\u03b1-1.png");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(ScanEndToEnd, AnUnwritableOutputStopsTheToolBeforeItScans) {
    ScratchFolder folder;
    // A folder that happens to carry an image's name.
    std::filesystem::create_directory(folder.File("taken.png"));
    // Two ways in which a path cannot be written: its folder does not exist, or the name already
    // belongs to a folder.
    for (const std::string& path : {folder.File("missing/page.png"), folder.File("taken.png")}) {
        const ToolRun run = RunTool(Call({"--source", kSource, "--verbose", "-o", path}));
        EXPECT_EQ(run.exitCode, 5) << Describe(run);
        EXPECT_NE(run.err.find("cannot write " + path), std::string::npos) << run.err;
        // --verbose traces the calls to the source, so the missing "OpenDS" shows that the path
        // was tested before the source was opened. Without --verbose this check would prove
        // nothing.
        EXPECT_EQ(run.err.find("OpenDS"), std::string::npos) << "no source should have been opened:\n" << run.err;
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"taken.png"});
}

TEST(ScanEndToEnd, AnySignalMidImageCancelsCleanly) {
#if defined(_WIN32)
    GTEST_SKIP() << "a console interrupt cannot be sent to one process from here";
#else
    // SIGPIPE too: it once killed the tool, leaving its temporary file and
    // the source open.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        // A page of 585 rows in strips of 20 takes 30 strips, and the delay of 50 ms keeps the
        // transfer going long enough for the signal to land in the middle of it.
        ToolCall call = Call({"--source", kSource, "--dpi", "50", "--verbose", "-o", folder.File("page.png")},
                             {{"STRIP_ROWS", "20"}, {"SLOW_STRIP_MS", "50"}});
        // The signal is sent once this text turns up on standard error. It comes from the trace,
        // so --verbose is needed for the signal to be sent at all.
        call.interruptOnceErrorHolds = "FetchData():";
        call.interruptSignal = signal;
        const ToolRun run = RunTool(call);
        // A signal ends the run with the same exit code, 3, as a cancel in the source. A process
        // killed by the signal would show up differently, as the SIGKILL test below does.
        EXPECT_EQ(run.exitCode, 3) << Describe(run);
        EXPECT_NE(run.err.find("cancelled after"), std::string::npos) << run.err;
        // The transfer was still ended with the source, and the source closed.
        EXPECT_NE(run.err.find("EndImage()"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("CloseDS()"), std::string::npos) << run.err;
        EXPECT_TRUE(folder.Entries().empty());
    }
#endif
}

TEST(ScanEndToEnd, ASignalMidBatchKeepsAWholePdfOfThePagesBeforeIt) {
#if defined(_WIN32)
    GTEST_SKIP() << "a console interrupt cannot be sent to one process from here";
#else
    // Four pages are in the feeder, so after one, two or three finished pages at least one more is
    // still to come when the signal is sent.
    for (unsigned kept = 1; kept <= 3; ++kept) {
        SCOPED_TRACE(kept);
        ScratchFolder folder;
        const std::string book = folder.File("book.pdf");
        // Each page takes 12 strips of up to 50 rows. The delay per strip stretches the page that
        // follows the message, so that the signal arrives before the page is complete.
        ToolCall call = Call({"--source", kSource, "--dpi", "50", "--mode", "bw", "--batch", "-o", book},
                             {{"PAGES", "4"}, {"STRIP_ROWS", "50"}, {"SLOW_STRIP_MS", "30"}});
        // Sent while the next page arrives.
        call.interruptOnceErrorHolds = "scanned page " + std::to_string(kept) + " of";
        const ToolRun run = RunTool(call);
        EXPECT_EQ(run.exitCode, 3) << Describe(run);
        // The message uses the singular for one page, so the expected text changes with `kept`.
        EXPECT_NE(run.err.find("keeping " + book + " (" + std::to_string(kept) + (kept == 1 ? " page)" : " pages)")),
                  std::string::npos)
            << run.err;
        // A matching page count alone would not show that the file was closed properly. An empty
        // error means that the table, each object's offset and the trailer agree, as they can only
        // once the end of the file has been written.
        const testhost::PdfStructure pdf = testhost::ReadPdfStructure(book);
        EXPECT_EQ(pdf.error, "");
        EXPECT_EQ(pdf.pages, kept);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"book.pdf"});
    }
#endif
}

TEST(ScanEndToEnd, WhatAKilledRunLeftIsRemovedByTheNextRun) {
#if defined(_WIN32)
    GTEST_SKIP() << "no SIGKILL here";
#else
    ScratchFolder folder;
    const std::string path = folder.File("page.png");
    ToolCall killed = Call({"--source", kSource, "--dpi", "50", "--verbose", "-o", path},
                           {{"STRIP_ROWS", "20"}, {"SLOW_STRIP_MS", "50"}});
    killed.interruptOnceErrorHolds = "FetchData():";
    // SIGKILL cannot be caught, so the tool gets no chance to remove its temporary file. The
    // runner reports such an end as exit code -1.
    killed.interruptSignal = SIGKILL;
    const ToolRun first = RunTool(killed);
    EXPECT_EQ(first.exitCode, -1) << Describe(first);
    // Nothing could clean up after SIGKILL: the temporary file stays.
    ASSERT_EQ(folder.Entries().size(), 1u);
    // The size check above must hold before the first entry is used. The leftover has a temporary
    // name containing ".part", so it cannot be mistaken for a finished image.
    EXPECT_NE(folder.Entries()[0].find(".part"), std::string::npos) << folder.Entries()[0];
    // The second run writes to the same output path, and that is how it comes across the leftover.
    // Exactly one file must remain, the finished image.
    const ToolRun next = RunTool(Call({"--source", kSource, "--dpi", "50", "-o", path}));
    ASSERT_EQ(next.exitCode, 0) << Describe(next);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.png"});
    EXPECT_TRUE(MatchesChart(Decode(path), "color", 50));
#endif
}

TEST(ScanEndToEnd, AReaderThatGoesAwayCancelsCleanly) {
#if defined(_WIN32)
    GTEST_SKIP() << "no broken pipes here";
#else
    // `korvane-scan --verbose 2>&1 | head`, once head has exited.
    ScratchFolder folder;
    ToolCall call = Call({"--source", kSource, "--dpi", "50", "--verbose", "-o", folder.File("page.png")},
                         {{"STRIP_ROWS", "20"}, {"SLOW_STRIP_MS", "20"}});
    // With the reader gone, writing a trace line raises SIGPIPE or fails. --verbose makes sure
    // that there is plenty to write while the page is still arriving.
    call.errorToClosedPipe = true;
    const ToolRun run = RunTool(call);
    // Counted as a cancel, 3, and not as an output error: the messages failed, not the image file.
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_TRUE(folder.Entries().empty());
#endif
}

TEST(ScanEndToEnd, AListThatCannotBeWrittenFails) {
#if defined(_WIN32)
    GTEST_SKIP() << "no /dev/full here";
#else
    ToolCall call = Call({"--list"});
    // Every write to /dev/full fails for lack of space, which makes this error repeatable without
    // filling a disk.
    call.outputFile = "/dev/full";
    const ToolRun run = RunTool(call);
    // A list that was lost must not end in success, or a script reading it would take an empty
    // list for an answer.
    EXPECT_EQ(run.exitCode, 5) << Describe(run);
    EXPECT_NE(run.err.find("cannot write the list of sources to standard output: No space left on device"),
              std::string::npos)
        << run.err;
#endif
}

TEST(ScanEndToEnd, ClosedStandardDescriptorsNeverTakeTheImageOrTheMessages) {
#if defined(_WIN32)
    GTEST_SKIP() << "descriptors are closed through posix_spawn";
#else
    // Standard output closed: what is for it fails at once, saying so.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--source", kSource, "--verbose", "-o", "-"},
                                                 std::vector<std::string>{"--list"},
                                                 std::vector<std::string>{"--version"}}) {
        ToolCall call = Call(args);
        // With descriptor 1 closed, POSIX gives that number to the next file the tool opens, since
        // open takes the lowest free one. Text meant for standard output could then end up in that
        // file, so the tool must notice the closed descriptor at the start.
        call.closedDescriptors = {1};
        const ToolRun run = RunTool(call);
        EXPECT_EQ(run.exitCode, 5) << args.back() << ": " << Describe(run);
        EXPECT_NE(run.err.find("standard output is closed"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("OpenDS"), std::string::npos) << "no source should have been opened:\n" << run.err;
    }
    // Every one closed, and a chatty run: the messages go nowhere, never
    // into the image, which is saved whole.
    ScratchFolder folder;
    ToolCall call = Call({"--source", kSource, "--dpi", "50", "--verbose", "-o", folder.File("page.pgm"), "--mode",
                          "gray"});
    // Now the image file itself could be given descriptor 0, 1 or 2. --verbose makes the tool
    // write many messages during the scan, and any that reached the image would spoil its pixels
    // or its header.
    call.closedDescriptors = {0, 1, 2};
    const ToolRun run = RunTool(call);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(MatchesChart(Decode(folder.File("page.pgm")), "gray", 50));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.pgm"});
#endif
}

#if !defined(_WIN32)
// The bytes a run wrote somewhere other than a file, read back as `name`.
DecodedImage DecodeBytes(const ScratchFolder& folder, const std::string& name, const std::string& bytes) {
    // The decoders take a path, so the bytes go through a file in the test's folder. It stays
    // there afterwards and counts among the folder's entries.
    std::FILE* out = std::fopen(folder.File(name).c_str(), "wb");
    if (out != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return Decode(folder.File(name));
}

mode_t FileTypeAt(const std::string& path) {
    struct stat info {};
    // lstat looks at the path itself, so a link would be reported as a link and not as its target.
    // A path that does not exist gives 0, which equals none of the types the tests compare with.
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Runs the tool with a reader open on `fifo` all along, which gets `bytes`.
ToolRun RunReadingFifo(const ToolCall& call, const std::string& fifo, std::string* bytes) {
    bytes->clear();
    // Without O_NONBLOCK this open would wait until a writer came. Opening the read end before the
    // tool starts also means that the tool finds a reader as soon as it looks for one.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0) {
        return ToolRun{};
    }
    ToolRun run;
    std::atomic<bool> done{false};
    // The tool runs on its own thread because the FIFO has to be read at the same time. `run`
    // belongs to that thread until the join below; `done` only ends the reading loop.
    std::thread tool([&] {
        run = RunTool(call);
        done = true;
    });
    // A gray page at 50 dpi has 413 * 585 = 241605 bytes, more than the 64 KiB a Linux pipe holds
    // by default, so the tool would block if nobody emptied the FIFO while it wrote.
    for (bool finished = false; !finished;) {
        // Read before the FIFO is drained, not after. When the tool has finished, the loop thus
        // makes one more full pass and picks up what was written just before the end.
        finished = done;
        pollfd watched{reader, POLLIN, 0};
        // Waits at most 20 ms, so `done` is looked at again even when no data comes.
        poll(&watched, 1, 20);
        char buffer[65536];
        ssize_t got = 0;
        // Zero means that no writer has the FIFO open and a negative result that it is empty for
        // now. Both end only this drain; the outer loop decides when to stop for good.
        while ((got = read(reader, buffer, sizeof(buffer))) > 0) {
            bytes->append(buffer, static_cast<std::size_t>(got));
        }
    }
    tool.join();
    close(reader);
    return run;
}
#endif

TEST(ScanEndToEnd, APipeOrADescriptorGetsTheImageAndIsNeverReplaced) {
#if defined(_WIN32)
    GTEST_SKIP() << "no /dev/fd here";
#else
    // Standard output a pipe, named every way a shell user names it; the
    // image spooled and copied in once complete, or streamed.
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{"-o", "-"}, std::vector<std::string>{"-o", "/dev/stdout", "--format", "pnm"},
          std::vector<std::string>{"-o", "/dev/fd/1", "--format", "pnm"},
          std::vector<std::string>{"-o", "/proc/self/fd/1", "--format", "png"},
          std::vector<std::string>{"-o", "-", "--stream"},
          std::vector<std::string>{"-o", "/dev/stdout", "--stream", "--format", "png"}}) {
        SCOPED_TRACE(output[1] + (output.size() > 2 ? " " + output[2] : std::string()));
        ScratchFolder folder;
        std::vector<std::string> args = {"--source", kSource, "--dpi", "50", "--mode", "gray"};
        // The output options come last, so that the last argument tells the PNG cases from the
        // others below.
        args.insert(args.end(), output.begin(), output.end());
        ToolCall call = Call(args);
        call.outputIsPipe = true;
        const ToolRun run = RunTool(call);
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        const bool png = output.back() == "png";
        // Uses the raw bytes of standard output, since an image is binary. Every case but the PNG
        // ones yields a PNM.
        EXPECT_TRUE(MatchesChart(DecodeBytes(folder, png ? "out.png" : "out.pnm", run.rawOut), "gray", 50));
        EXPECT_TRUE(folder.Entries().size() == 1u) << "only the copy read back";
    }
    // A shell's >> : written at the descriptor's own position, after what
    // the file held, where a rename would have replaced it.
    ScratchFolder folder;
    const std::string log = folder.File("log");
    {
        std::FILE* f = std::fopen(log.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // These five bytes stand for what the log held before the shell's append.
        std::fputs("kept\n", f);
        std::fclose(f);
    }
    ToolCall appending = Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "-o", "/dev/stdout", "-f", "pgm"});
    appending.outputFile = log;
    appending.appendToOutputFile = true;
    const ToolRun appended = RunTool(appending);
    ASSERT_EQ(appended.exitCode, 0) << Describe(appended);
    const std::string text = testhost::ReadText(log);
    // rfind with position 0 matches only at the very start. The old text must be followed directly
    // by "P5", the mark of a binary PGM file.
    ASSERT_EQ(text.rfind("kept\nP5", 0), 0u) << text.substr(0, 16);
    // Drops the five bytes of "kept\n" so that the rest decodes as an image of its own.
    EXPECT_TRUE(MatchesChart(DecodeBytes(folder, "appended.pgm", text.substr(5)), "gray", 50));
    // A descriptor that is not open for writing is refused before the scan.
    const ToolRun closed = RunTool(Call({"--source", kSource, "--verbose", "-o", "/dev/fd/9", "--format", "pnm"}));
    EXPECT_EQ(closed.exitCode, 5) << Describe(closed);
    EXPECT_NE(closed.err.find("descriptor 9 is not open"), std::string::npos) << closed.err;
    EXPECT_EQ(closed.err.find("OpenDS"), std::string::npos) << closed.err;
#endif
}

TEST(ScanEndToEnd, AFifoOrADeviceGetsTheImageAndStaysWhatItIs) {
#if defined(_WIN32)
    GTEST_SKIP() << "no FIFOs or devices here";
#else
    ScratchFolder folder;
    const std::string fifo = folder.File("page.pgm");
    // The FIFO carries an image's name, so its extension gives the format and no --format is
    // needed.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Without a reader: refused at once, never waited on.
    const ToolRun unread = RunTool(Call({"--source", kSource, "--verbose", "-o", fifo}));
    // Opening a FIFO for writing normally waits for a reader. The tool has to refuse instead, and
    // before it opens the source.
    EXPECT_EQ(unread.exitCode, 5) << Describe(unread);
    EXPECT_NE(unread.err.find("it is a FIFO that no process reads: start its reader first"), std::string::npos)
        << unread.err;
    EXPECT_EQ(unread.err.find("OpenDS"), std::string::npos) << unread.err;
    // With one, the reader gets the whole image; from a scan that fails,
    // nothing.
    std::string bytes;
    const ToolRun run = RunReadingFifo(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "-o", fifo}),
                                       fifo, &bytes);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Had the tool renamed a finished file onto this path, as it may with a regular file, the FIFO
    // would be gone and the type would differ.
    EXPECT_EQ(FileTypeAt(fifo), static_cast<mode_t>(S_IFIFO));
    EXPECT_TRUE(MatchesChart(DecodeBytes(folder, "read.pgm", bytes), "gray", 50));
    const ToolRun cancelled = RunReadingFifo(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "-o", fifo},
                                                  {{"CANCEL_AFTER_STRIPS", "3"}}),
                                             fifo, &bytes);
    EXPECT_EQ(cancelled.exitCode, 3) << Describe(cancelled);
    // RunReadingFifo clears `bytes` first, so this counts the cancelled run alone. Three strips
    // had arrived by then, which shows that the image is held back until it is complete.
    EXPECT_EQ(bytes.size(), 0u);

    // A character device: the null device, or, as root, a node made here
    // (a run as root once replaced it with a regular file).
    const std::string node = getuid() == 0 ? folder.File("null.pgm") : "/dev/null";
    if (getuid() == 0) {
        // Making a device node takes root's rights, so other users fall back on the system's own
        // null device. Root gets a private node, so that a mistake would replace only a file in
        // the scratch folder.
        ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const ToolRun device = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--format", "pgm",
                                         "-o", node}));
    EXPECT_EQ(device.exitCode, 0) << Describe(device);
    EXPECT_EQ(FileTypeAt(node), static_cast<mode_t>(S_IFCHR));
    // A block device is a disk: refused unless the user says so.
    if (getuid() == 0) {
        const std::string disk = folder.File("disk.pgm");
        ASSERT_EQ(mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
        const ToolRun refused = RunTool(Call({"--source", kSource, "--verbose", "-o", disk}));
        // Refused with the output error, and the type checked below shows that the node was not
        // replaced either.
        EXPECT_EQ(refused.exitCode, 5) << Describe(refused);
        EXPECT_NE(refused.err.find("it is a block device (a disk or a partition); add --overwrite-device"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.err.find("OpenDS"), std::string::npos) << refused.err;
        EXPECT_EQ(FileTypeAt(disk), static_cast<mode_t>(S_IFBLK));
    }
    // The FIFO, the copy read back and root's nodes are meant to be here, so the entries are
    // searched for temporary names instead of being counted.
    for (const std::string& entry : folder.Entries()) {
        EXPECT_EQ(entry.find(".part"), std::string::npos) << entry;
    }
#endif
}

// ---- Batches -----------------------------------------------------------

// The sheet and side of page `page` (1 for the first) of a batch.
std::uint32_t SheetOf(unsigned page, bool duplex) { return duplex ? (page + 1) / 2 : page; }
// Even pages of a duplex batch are backs. Page 4 is the back of sheet (4 + 1) / 2 = 2 and page 5
// the front of sheet 3; without duplex every page is a front.
Side SideOf(unsigned page, bool duplex) { return duplex && page % 2 == 0 ? Side::Back : Side::Front; }

TEST(ScanEndToEnd, FiveDuplexSheetsIntoTenNumberedFilesAndOneTenPageTiff) {
    // The README's batch command, both ways.
    ScratchFolder folder;
    // PAGES counts sheets, so five of them scanned on both sides give the ten pages checked below.
    const ToolRun files = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--batch",
                                        "--duplex", "--batch=" + folder.File("page-%03d.png")},
                                       {{"PAGES", "5"}}));
    ASSERT_EQ(files.exitCode, 0) << Describe(files);
    const ToolRun book = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--batch", "--duplex",
                                       "-o", folder.File("book.tif")},
                                      {{"PAGES", "5"}}));
    ASSERT_EQ(book.exitCode, 0) << Describe(book);
    EXPECT_NE(book.err.find("saved " + folder.File("book.tif") + " (10 pages)"), std::string::npos) << book.err;
    EXPECT_EQ(book.err.find("warning"), std::string::npos) << book.err;

    // The loop below asks the TIFF for each page by index, so the page count has to be right
    // first.
    ASSERT_EQ(testhost::TiffPageCount(folder.File("book.tif")), 10u);
    for (unsigned page = 1; page <= 10; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        char name[32];
        // Must produce the same names as the "%03d" pattern given to the tool, from page-001.png
        // to page-010.png.
        std::snprintf(name, sizeof(name), "page-%03u.png", page);
        EXPECT_TRUE(MatchesChart(Decode(folder.File(name)), "gray", 50, SheetOf(page, true), SideOf(page, true)));
        // File names count from 1 but TIFF pages from 0, hence the minus one.
        EXPECT_TRUE(MatchesChart(testhost::DecodeTiff(folder.File("book.tif"), page - 1), "gray", 50,
                                 SheetOf(page, true), SideOf(page, true)));
    }
    EXPECT_EQ(folder.Entries().size(), 11u) << "only the pages and the book";
}

TEST(ScanEndToEnd, BlankPagesAreLeftOutAndASingleLineOfTextIsKept) {
    using vscan::chart::Paper;
    // Three duplex sheets: the chart, a blank back, a line of text, a back
    // showing the front through, a back with punch holes, the chart's back.
    const std::vector<std::pair<std::string, std::string>> sheets = {{"PAGES", "3"},
                                                                     {"PAPER", "chart,blank,line,bleed,holes,chart"}};
    // PAPER lists the sides in scan order, so pages 2, 4 and 5 are the blank, bleed and holes
    // sides. The page number in the message counts scanned pages, not saved ones.
    const char* const skipped[] = {"skipped page 2: blank (0% ink", "skipped page 4: blank", "skipped page 5: blank"};
    for (const char* mode : {"bw", "gray", "color"}) {
        SCOPED_TRACE(mode);
        ScratchFolder folder;
        const std::vector<std::string> scan = {"--source", kSource, "--dpi", "50", "--mode", mode, "--duplex",
                                               "--skip-blank"};
        std::vector<std::string> files = scan;
        // The pattern itself switches the batch on, so this run needs neither a bare --batch nor
        // -o.
        files.push_back("--batch=" + folder.File("page-%d.png"));
        const ToolRun numbered = RunTool(Call(files, sheets));
        ASSERT_EQ(numbered.exitCode, 0) << Describe(numbered);
        std::vector<std::string> book = scan;
        for (const char* option : {"--batch", "-o"}) {
            book.push_back(option);
        }
        book.push_back(folder.File("book.tif"));
        const ToolRun tiff = RunTool(Call(book, sheets));
        ASSERT_EQ(tiff.exitCode, 0) << Describe(tiff);
        // The output path is the last argument, so replacing it repeats the same scan into a PDF.
        book.back() = folder.File("book.pdf");
        const ToolRun pdf = RunTool(Call(book, sheets));
        ASSERT_EQ(pdf.exitCode, 0) << Describe(pdf);
        EXPECT_NE(pdf.err.find("saved " + folder.File("book.pdf") + " (3 pages)"), std::string::npos) << pdf.err;
        // The decision to skip a page must not depend on the kind of output, so all three runs
        // have to report the same three pages.
        for (const ToolRun* run : {&numbered, &tiff, &pdf}) {
            for (const char* line : skipped) {
                EXPECT_NE(run->err.find(line), std::string::npos) << run->err;
            }
        }
        // Named without gaps; the multi-page TIFF cut back past each blank page.
        EXPECT_EQ(folder.Entries(),
                  (std::vector<std::string>{"book.pdf", "book.tif", "page-1.png", "page-2.png", "page-3.png"}));
        ASSERT_EQ(testhost::TiffPageCount(folder.File("book.tif")), 3u);
        const struct {
            std::uint32_t sheet;
            Side side;
            // The sheets and sides that remain: page 1 is the front of sheet 1, page 3 the front
            // of sheet 2 and page 6 the back of sheet 3. They become files 1, 2 and 3.
            Paper paper;
        } kept[] = {{1, Side::Front, Paper::Chart}, {2, Side::Front, Paper::TextLine}, {3, Side::Back, Paper::Chart}};
        for (unsigned page = 0; page < 3; ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            const auto& k = kept[page];
            EXPECT_TRUE(MatchesChart(Decode(folder.File("page-" + std::to_string(page + 1) + ".png")), mode, 50,
                                     k.sheet, k.side, 210, 297, k.paper));
            EXPECT_TRUE(MatchesChart(testhost::DecodeTiff(folder.File("book.tif"), page), mode, 50, k.sheet, k.side,
                                     210, 297, k.paper));
        }
    }
}

TEST(ScanEndToEnd, TheBlankThresholdDecidesAndTheDespeckleKeepsNoiseOut) {
    struct Case {
        const char* paper;
        const char* option;
        bool kept;
    };
    // The option's number is a percentage of ink, and a page above it is kept. The line of text
    // shows both sides of the limit: its 0.12 % passes 0.1 and fails 0.2. The noise lies above its
    // limit of 0.01 and is still skipped, because it is not counted as ink.
    const Case cases[] = {
        // Noise alone is 1 pixel in 4099 (0.024 %): below the despeckle.
        {"blank", "--skip-blank=0.01", false},
        // The line covers 0.12 % at 50 dpi.
        {"line", "--skip-blank=0.1", true},
        {"line", "--skip-blank=0.2", false},
        {"holes", "--skip-blank", false},
        {"chart", "--skip-blank=50", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.paper) + " " + c.option);
        ScratchFolder folder;
        const ToolRun run = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", c.option, "-o",
                                          folder.File("page.png")},
                                         {{"PAPER", c.paper}}));
        // Leaving out the only page is still a success, so the exit code stays 0 even when no file
        // is written.
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(folder.Entries().size(), c.kept ? 1u : 0u) << run.err;
        // Compares two truth values: the message must be there when the page was skipped and must
        // be missing when it was kept.
        EXPECT_EQ(run.err.find("skipped the page: blank") != std::string::npos, !c.kept) << run.err;
        if (!c.kept) {
            EXPECT_NE(run.err.find("nothing was saved: every page was blank"), std::string::npos) << run.err;
        }
    }
}

TEST(ScanEndToEnd, BatchFilesAreNumberedFromTheStartInSteps) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    // The second case starts at 9 and adds 3, giving 09, 12 and 15 with two digits, and its "%%"
    // stands for one percent sign. The third starts at 0 and --batch-double steps by two: 0, 2, 4.
    const Case cases[] = {
        {{"--batch=scan-%d.pgm"}, {"scan-1.pgm", "scan-2.pgm", "scan-3.pgm"}},
        {{"--batch=p%02d-100%%.pgm", "--batch-start", "9", "--batch-increment", "3"},
         {"p09-100%.pgm", "p12-100%.pgm", "p15-100%.pgm"}},
        {{"--batch=%d.pgm", "--batch-start", "0", "--batch-double"}, {"0.pgm", "2.pgm", "4.pgm"}},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> args = {"--source", kSource, "--dpi", "50", "--mode", "gray"};
        for (const std::string& option : c.options) {
            // Puts the scratch folder in front of the pattern. "--batch=" is 8 characters long, so
            // substr(8) leaves the pattern itself; the other options pass through unchanged.
            args.push_back(option.compare(0, 8, "--batch=") == 0 ? "--batch=" + folder.File(option.substr(8))
                                                                  : option);
        }
        const ToolRun run = RunTool(Call(args, {{"PAGES", "3"}}));
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>(c.names.begin(), c.names.end())));
        for (unsigned page = 1; page <= 3; ++page) {
            // Names follow the numbering, but the chart follows the sheet, so the first name must
            // hold sheet 1 whatever number it carries.
            EXPECT_TRUE(MatchesChart(Decode(folder.File(c.names[page - 1])), "gray", 50, page));
        }
    }
}

TEST(ScanEndToEnd, PagesTheSourceStillHoldsAreNeverDroppedSilently) {
    ScratchFolder folder;
    // One page asked for, three in the feeder.
    const ToolRun single = RunTool(Call({"--source", kSource, "--dpi", "50", "-o", folder.File("one.png")},
                                        {{"PAGES", "3"}}));
    // Leaving pages behind is a warning and not a failure: the page that was asked for is saved
    // and the exit code is 0.
    ASSERT_EQ(single.exitCode, 0) << Describe(single);
    EXPECT_NE(single.err.find("warning: the source held 2 more pages that were not scanned; scan every page with "
                              "--batch"),
              std::string::npos)
        << single.err;
    EXPECT_TRUE(MatchesChart(Decode(folder.File("one.png")), "color", 50));
    // --verbose shows every request the library sends for it.
    const ToolRun traced = RunTool(Call({"--source", kSource, "--dpi", "50", "--verbose", "-o", folder.File("one.png")},
                                        {{"PAGES", "3"}}));
    ASSERT_EQ(traced.exitCode, 0) << Describe(traced);
    // Shows the order on the wire: the finished transfer is ended first, and only then are the two
    // pending pages discarded with a reset.
    EXPECT_NE(traced.err.find("MSG_ENDXFER, then MSG_RESET (2 more pages discarded)"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("MSG_DISABLEDS, then DG_CONTROL / DAT_IDENTITY / MSG_CLOSEDS"), std::string::npos)
        << traced.err;
    // Two asked for of five: the source takes the count, the feeder keeps
    // three sheets.
    const ToolRun two = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "bw", "--batch",
                                      "--batch-count", "2", "-o", folder.File("two.tif")},
                                     {{"PAGES", "5"}}));
    ASSERT_EQ(two.exitCode, 0) << Describe(two);
    // A different warning from the one above: the source was told to deliver two pages, so it
    // reports none pending, and the sheets are found still lying in the feeder.
    EXPECT_NE(two.err.find("warning: the document feeder still holds sheets that were not scanned (--batch-count 2)"),
              std::string::npos)
        << two.err;
    EXPECT_EQ(testhost::TiffPageCount(folder.File("two.tif")), 2u);
    // A feeder that cannot count its sheets: the count is said to be unknown.
    const ToolRun unknown = RunTool(Call({"--source", kSource, "--dpi", "50", "-o", folder.File("first.png")},
                                         {{"PAGES", "3"}, {"COUNT_UNKNOWN", "1"}}));
    ASSERT_EQ(unknown.exitCode, 0) << Describe(unknown);
    EXPECT_NE(unknown.err.find("warning: the source held more pages (it cannot tell how many) that were not scanned"),
              std::string::npos)
        << unknown.err;
    // And nothing is said when nothing is left.
    const ToolRun all = RunTool(Call({"--source", kSource, "--dpi", "50", "--batch", "-o", folder.File("all.tif")},
                                     {{"PAGES", "3"}, {"COUNT_UNKNOWN", "1"}}));
    ASSERT_EQ(all.exitCode, 0) << Describe(all);
    // The counter-check: the source still cannot count its sheets, but once all three are scanned
    // there is nothing to warn about.
    EXPECT_EQ(all.err.find("warning"), std::string::npos) << all.err;
    EXPECT_EQ(testhost::TiffPageCount(folder.File("all.tif")), 3u);
}

TEST(ScanEndToEnd, AJamOrACancelMidBatchKeepsThePagesBeforeIt) {
    struct Case {
        const char* setting;
        int exitCode;
        const char* message;
    };
    // The same sheet fails in two ways. A jam is the source's failure and exits with 4, a cancel
    // exits with 3, and in both cases the pages before it are kept.
    const Case cases[] = {
        {"JAM_SHEET", 4, "of page 3: the paper jammed in the feeder (TWRC_FAILURE, TWCC_PAPERJAM)"},
        {"CANCEL_SHEET", 3, "the scan was cancelled in the source after "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ScratchFolder folder;
        const ToolRun files = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray",
                                            "--batch=" + folder.File("page-%d.pgm")},
                                           {{"PAGES", "5"}, {c.setting, "3"}}));
        EXPECT_EQ(files.exitCode, c.exitCode) << Describe(files);
        EXPECT_NE(files.err.find(c.message), std::string::npos) << files.err;
        EXPECT_NE(files.err.find(" rows of page 3"), std::string::npos) << files.err;
        EXPECT_NE(files.err.find("; kept 2 pages, " + folder.File("page-1.pgm") + " to " + folder.File("page-2.pgm")),
                  std::string::npos)
            << files.err;
        // No trace of the partial page.
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"page-1.pgm", "page-2.pgm"}));
        const ToolRun book = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--batch", "-o",
                                           folder.File("book.tif")},
                                          {{"PAGES", "5"}, {c.setting, "3"}}));
        EXPECT_EQ(book.exitCode, c.exitCode) << Describe(book);
        EXPECT_NE(book.err.find("keeping " + folder.File("book.tif") + " (2 pages)"), std::string::npos) << book.err;
        // Page 3 had begun when the scan stopped. A count of 2 shows that its part was taken out
        // of the TIFF again.
        ASSERT_EQ(testhost::TiffPageCount(folder.File("book.tif")), 2u);
        for (unsigned page = 1; page <= 2; ++page) {
            EXPECT_TRUE(MatchesChart(Decode(folder.File("page-" + std::to_string(page) + ".pgm")), "gray", 50, page));
            EXPECT_TRUE(MatchesChart(testhost::DecodeTiff(folder.File("book.tif"), page - 1), "gray", 50, page));
        }
        // The two numbered pages and the book: both runs share this folder.
        EXPECT_EQ(folder.Entries().size(), 3u);
    }
}

TEST(ScanEndToEnd, AnEmptyFeederHasAnExitCodeOfItsOwn) {
    ScratchFolder folder;
    // A single scan and a batch must both report the empty feeder in the same way, with exit code
    // 6, and without leaving a file.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-o", folder.File("page.png")},
          std::vector<std::string>{"--batch", "-o", folder.File("book.tif")}}) {
        std::vector<std::string> args = {"--source", kSource};
        args.insert(args.end(), mode.begin(), mode.end());
        const ToolRun run = RunTool(Call(args, {{"PAGES", "0"}}));
        EXPECT_EQ(run.exitCode, 6) << Describe(run);
        EXPECT_NE(run.err.find("the document feeder is empty"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(ScanEndToEnd, AnImageToStandardOutput) {
    struct Case {
        std::vector<std::string> options;
        const char* file;  // what the bytes are read back as
        unsigned pages;
    };
    // Without --format the bytes on standard output are a PNM. The last case puts two pages into
    // one TIFF, and "tif" is accepted as a name for the format as well.
    const Case cases[] = {
        {{"-o", "-"}, "out.pnm", 1},
        {{"-o", "-", "--format", "tiff"}, "out.tif", 1},
        {{"--batch", "-o", "-", "--format=tif"}, "book.tif", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder;
        std::vector<std::string> args = {"--source", kSource, "--dpi", "50", "--mode", "gray"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The feeder holds exactly as many sheets as the case reads back.
        const ToolRun run = RunTool(Call(args, {{"PAGES", std::to_string(c.pages)}}));
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        {
            // Binary mode matters on Windows, where text mode would change each newline byte
            // inside the image.
            std::FILE* out = std::fopen(folder.File(c.file).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(run.rawOut.data(), 1, run.rawOut.size(), out);
            std::fclose(out);
        }
        for (unsigned page = 1; page <= c.pages; ++page) {
            const DecodedImage image =
                c.pages == 1 ? Decode(folder.File(c.file)) : testhost::DecodeTiff(folder.File(c.file), page - 1);
            EXPECT_TRUE(MatchesChart(image, "gray", 50, page));
        }
    }
}

TEST(ScanEndToEnd, TheScanAreaInMillimetresOrAPaperSize) {
    ScratchFolder folder;
    const ToolRun area = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--area",
                                       "100x50+10+20", "-o", folder.File("area.pgm")}));
    ASSERT_EQ(area.exitCode, 0) << Describe(area);
    // At 50 dpi 100 x 50 mm comes to 197 x 98 pixels. Only this size enters the comparison; the
    // offset of 10 and 20 mm is not passed to it.
    EXPECT_TRUE(MatchesChart(Decode(folder.File("area.pgm")), "gray", 50, 1, Side::Front, 100, 50));
    // A5 fits the A4 bed; A3 does not, and the source says what it took.
    const ToolRun a5 = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--area", "A5", "-o",
                                     folder.File("a5.pgm")}));
    ASSERT_EQ(a5.exitCode, 0) << Describe(a5);
    // A5 is 148 x 210 mm, so 291 x 413 pixels.
    EXPECT_TRUE(MatchesChart(Decode(folder.File("a5.pgm")), "gray", 50, 1, Side::Front, 148, 210));
    const ToolRun a3 = RunTool(Call({"--source", kSource, "--dpi", "50", "--mode", "gray", "--area", "a3", "-o",
                                     folder.File("a3.pgm")}));
    ASSERT_EQ(a3.exitCode, 0) << Describe(a3);
    // An area larger than the bed is cut down rather than refused: the run succeeds, the message
    // says what was scanned, and the image has the full size of the bed. The lower-case name is
    // accepted too.
    EXPECT_NE(a3.err.find("the source scans 210 x 297 mm of the a3 (297 x 420 mm) asked for"), std::string::npos)
        << a3.err;
    EXPECT_TRUE(MatchesChart(Decode(folder.File("a3.pgm")), "gray", 50));
}

TEST(ScanEndToEnd, HelpAndUsageErrors) {
    const ToolRun help = RunTool(Call({"--help"}));
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    // Help that was asked for goes to standard output with exit code 0, and the usage line must be
    // the very first text.
    EXPECT_EQ(help.out.rfind("Usage: korvane-scan [OPTION]...", 0), 0u) << help.out;
    const ToolRun wrong = RunTool(Call({"--mode", "sepia"}));
    // A wrong option exits with 1 and explains itself on standard error, pointing to --help.
    EXPECT_EQ(wrong.exitCode, 1) << Describe(wrong);
    EXPECT_NE(wrong.err.find("--mode takes bw, gray or color, not 'sepia'"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("Try 'korvane-scan --help'"), std::string::npos) << wrong.err;
#if !defined(_WIN32)
    for (const char* what : {"--help", "--version"}) {
        ToolCall full = Call({what});
        full.outputFile = "/dev/full";
        const ToolRun run = RunTool(full);
        // The same rule as for --list: text that could not be written is an output error, even
        // though no scan was involved.
        EXPECT_EQ(run.exitCode, 5) << what << ": " << Describe(run);
        EXPECT_NE(run.err.find("cannot write standard output: No space left on device"), std::string::npos) << run.err;
    }
#endif
}

}  // namespace
