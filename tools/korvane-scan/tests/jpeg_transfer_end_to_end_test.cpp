// korvane-scan against the virtual scanner sending JPEG (ICAP_COMPRESSION
// TWCP_JPEG): a page that comes as one stream is in the .jpg, and in each
// PDF page, byte for byte as the scanner encoded it (the scanner's own
// encoder, run here on the chart, says which bytes those are); streams
// per strip, abbreviated or not, are decoded; a damaged stream is a clear
// error that keeps the pages before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chart_image.h"
#include "decoded_image.h"
#include "jpeg_encoding.h"
#include "pdf_structure.h"
#include "scratch_folder.h"
#include "sheet_back.h"
#include "tool_process.h"

namespace {

using testhost::RunTool;
using testhost::ScratchFolder;
using testhost::ToolCall;
using testhost::ToolRun;

// Starts korvane-scan as a process of its own and judges it by its exit code, its stderr and the
// files it leaves in a scratch folder. JpegScan turns a test's settings into environment
// variables, RunTool carries out the call, and the results are held against the chart:
// SourceStream encodes a sheet again to compare bytes, CloseToChart compares decoded samples, and
// Count looks for whole streams inside a PDF. The expected streams rest on the same size,
// resolution and sheet number as the scan, so these have to change together.
const char kSource[] = "Korvane Virtual Scanner";
// A4 at 50 dpi.
constexpr std::uint32_t kWidth = 413;
// A4 is 210 by 297 mm: 210 / 25.4 * 50 is 413.4 and 297 / 25.4 * 50 is 584.6, rounded to whole
// pixels.
constexpr std::uint32_t kHeight = 585;

// The caller's arguments follow the fixed ones. A setting reaches the scanner only if its key is
// in the list below; one with another key is dropped without a word, so a new setting has to be
// added there first.
ToolCall JpegScan(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> settings) {
    ToolCall call;
    call.args = {"--source", kSource, "--dpi", "50", "--transfer-compression", "jpeg"};
    call.args.insert(call.args.end(), args.begin(), args.end());
    call.environment = {{"KORVANE_VS_SETTINGS", ""}, {"KORVANE_TWAIN_SELECT", ""}};
    // A key the test did not give is passed with an empty value, not left out, so the call spells
    // out the whole list.
    for (const char* key : {"PAGES", "PREFERRED_BUFFER", "STRIP_ROWS", "JPEG_STRIPS", "JPEG_ABBREVIATED",
                            "JPEG_TRUNCATE_PAGE", "REFUSE_CAP", "VANILLA", "PAPER"}) {
        std::string value;
        for (const auto& setting : settings) {
            // Keeps the value found so far unless the key matches, so the last of two equal keys
            // wins.
            value = setting.first == key ? setting.second : value;
        }
        call.environment.emplace_back(std::string("KORVANE_VS_") + key, value);
    }
    return call;
}

std::string Describe(const ToolRun& run) {
    return "exit " + std::to_string(run.exitCode) + run.startError + "\n--- stderr\n" + run.err;
}

// The same description serves the encoder and the sample comparison. Colour is three samples of 8
// bits, hence 24 bits a pixel.
vscan::chart::Format ChartPage(std::uint32_t sheet, bool rgb) {
    vscan::chart::Format chart;
    chart.width = kWidth;
    chart.height = kHeight;
    chart.page = sheet;
    chart.pixelType = rgb ? TWPT_RGB : TWPT_GRAY;
    chart.bitDepth = rgb ? 24 : 8;
    return chart;
}

// The stream the scanner sends for the front of `sheet`.
std::string SourceStream(std::uint32_t sheet, bool rgb) {
    const vscan::chart::Format chart = ChartPage(sheet, rgb);
    std::vector<std::uint8_t> row;
    vscan::JpegPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.components = rgb ? 3 : 1;
    // The same 50 as JpegScan's --dpi: whole streams are compared, so the encoder has to be given
    // what the scan was given.
    picture.xDpi = picture.yDpi = 50;
    // The pointer handed out points into `row`, which the next call replaces, so it holds for one
    // row at a time. `row` is declared outside the lambda so that it outlives the call.
    picture.row = [&](std::uint32_t y) {
        row = vscan::chart::SideRow(chart, vscan::chart::Side::Front, y);
        return row.data();
    };
    std::vector<std::uint8_t> stream;
    // EXPECT, as an ASSERT returns without a value and would not compile in a function that
    // returns a string.
    EXPECT_TRUE(vscan::EncodeJpeg(picture, &stream));
    return std::string(stream.begin(), stream.end());
}

// JPEG's loss, measured: the mean difference of the samples from the
// chart's, which a misplaced strip, swapped colours or an inverted page
// take far past.
::testing::AssertionResult CloseToChart(const testhost::DecodedImage& image, bool rgb) {
    if (!image.error.empty()) {
        return ::testing::AssertionFailure() << image.error;
    }
    // Has to come before the loop, which indexes the decoded rows by the chart's width and height.
    if (image.width != kWidth || image.height != kHeight || image.channels != (rgb ? 3 : 1)) {
        return ::testing::AssertionFailure() << image.width << " x " << image.height << " of " << image.channels;
    }
    // Sheet 1 is fixed here, so this fits only an image of a scan's first sheet.
    const vscan::chart::Format chart = ChartPage(1, rgb);
    double difference = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const std::vector<std::uint8_t> expected = vscan::chart::SideRow(chart, vscan::chart::Side::Front, y);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            difference += std::abs(int{expected[i]} - int{image.Row(y)[i]});
        }
    }
    // Divides by samples, not pixels: 413 * 585 is 241605 for gray, and three times that, 724815,
    // for colour. One limit then serves both.
    const double mean = difference / (double{kWidth} * kHeight * image.channels);
    if (mean > 4) {
        return ::testing::AssertionFailure() << "samples differ from the chart's by " << mean << " on average";
    }
    return ::testing::AssertionSuccess();
}

// Counts matches that do not overlap, as the search goes on behind each one: "aa" is found twice
// in "aaaa". `part` must not be empty, or the search would stay at the same place for ever.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(JpegTransfer, AWholeStreamIsKeptByteForByteInAJpgAndInEveryPdfPage) {
    ScratchFolder folder;
    // Buffers of 1000 bytes: each page's stream comes in dozens of strips.
    const ToolRun jpg = RunTool(JpegScan({"--mode", "gray", "-o", folder.File("page.jpg")},
                                         {{"PREFERRED_BUFFER", "1000"}}));
    ASSERT_EQ(jpg.exitCode, 0) << Describe(jpg);
    EXPECT_NE(jpg.err.find("(the source's JPEG, as it came)"), std::string::npos) << jpg.err;
    const std::vector<std::uint8_t> file = testhost::ReadAll(folder.File("page.jpg"));
    const std::string gray = SourceStream(1, false);
    // A stream above 10000 bytes cannot fit into ten buffers of 1000, so the run does put a stream
    // together from many pieces.
    EXPECT_GT(gray.size(), 10000u);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // strings.
    EXPECT_TRUE(std::string(file.begin(), file.end()) == gray) << "the .jpg is not the source's stream";

    const ToolRun pdf = RunTool(JpegScan({"--mode", "color", "--batch", "-o", folder.File("doc.pdf")},
                                         {{"PAGES", "3"}, {"PREFERRED_BUFFER", "1000"}}));
    ASSERT_EQ(pdf.exitCode, 0) << Describe(pdf);
    const testhost::PdfStructure document = testhost::ReadPdfStructure(folder.File("doc.pdf"));
    ASSERT_EQ(document.error, "");
    EXPECT_EQ(document.pages, 3u);
    // One JPEG filter for each of the three pages.
    EXPECT_EQ(Count(document.bytes, "/Filter /DCTDecode"), 3u);
    for (std::uint32_t sheet = 1; sheet <= 3; ++sheet) {
        // The keywords on both sides pin the ends of the stream: a byte too many or too few at
        // either end gives a count of 0.
        EXPECT_EQ(Count(document.bytes, "stream\n" + SourceStream(sheet, true) + "\nendstream"), 1u)
            << "page " << sheet << "'s stream is not the source's";
    }
}

TEST(JpegTransfer, StreamsPerStripAndFormatsWithoutJpegAreDecoded) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* mode;
    };
    const Case cases[] = {
        {"one stream into a PNG", {{"PREFERRED_BUFFER", "1000"}}, "color"},
        {"a stream per strip", {{"JPEG_STRIPS", "1"}, {"STRIP_ROWS", "50"}}, "gray"},
        {"abbreviated after the first", {{"JPEG_STRIPS", "1"}, {"JPEG_ABBREVIATED", "1"}}, "color"},
        // Vanilla is what the rows would be: JPEG's samples are chocolate.
        {"abbreviated, vanilla asked", {{"JPEG_STRIPS", "1"}, {"JPEG_ABBREVIATED", "1"}, {"VANILLA", "1"}}, "gray"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("page.png");
        const ToolRun run = RunTool(JpegScan({"--mode", c.mode, "-o", path}, c.settings));
        // The cases share one path, so a failed run has to end the test here; the check below
        // could otherwise read the picture of the case before.
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_NE(run.err.find("(decoded from the source's JPEG)"), std::string::npos) << run.err;
        // The mode is made a std::string because == on two char pointers compares addresses.
        EXPECT_TRUE(CloseToChart(testhost::Decode(path), std::string(c.mode) == "color"));
    }
    // Into a .jpg and a PDF page, decoded and encoded again.
    for (const char* name : {"strips.jpg", "strips.pdf"}) {
        const ToolRun run = RunTool(JpegScan({"--mode", "gray", "-o", folder.File(name)},
                                             {{"JPEG_STRIPS", "1"}, {"JPEG_ABBREVIATED", "1"}}));
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_NE(run.err.find("(decoded from the source's JPEG)"), std::string::npos) << run.err;
    }
    EXPECT_EQ(testhost::ReadPdfStructure(folder.File("strips.pdf")).error, "");
}

TEST(JpegTransfer, ADamagedStreamIsAClearErrorAndThePagesBeforeItAreKept) {
    ScratchFolder folder;
    const ToolRun batch = RunTool(JpegScan({"--mode", "gray", "--batch", "-o", folder.File("doc.pdf")},
                                           {{"PAGES", "3"}, {"JPEG_TRUNCATE_PAGE", "2"}}));
    // Pages 1 to 3 are asked for and page 2 is cut short: the run fails, yet the document has to
    // be complete and readable.
    EXPECT_EQ(batch.exitCode, 4) << Describe(batch);
    EXPECT_NE(batch.err.find("the source's JPEG data is damaged: it ends before its end-of-image marker (EOI) on "
                             "page 2"),
              std::string::npos)
        << batch.err;
    const testhost::PdfStructure document = testhost::ReadPdfStructure(folder.File("doc.pdf"));
    EXPECT_EQ(document.error, "");
    // Page 1 alone: neither the damaged page nor the one after it is in the document.
    EXPECT_EQ(document.pages, 1u);

    const ToolRun strips = RunTool(JpegScan({"--mode", "gray", "-o", folder.File("page.png")},
                                            {{"JPEG_STRIPS", "1"}, {"JPEG_TRUNCATE_PAGE", "1"}}));
    EXPECT_EQ(strips.exitCode, 4) << Describe(strips);
    EXPECT_NE(strips.err.find("damaged"), std::string::npos) << strips.err;
    // With no good page before the damage, no output file may be left behind.
    EXPECT_FALSE(testhost::FileExists(folder.File("page.png")));
}

TEST(JpegTransfer, ARefusalNamesWhatTheSourceAccepts) {
    ScratchFolder folder;
    const ToolRun run = RunTool(JpegScan({"-o", folder.File("page.jpg")}, {{"REFUSE_CAP", "ICAP_COMPRESSION"}}));
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_NE(run.err.find("the source refused JPEG transfers"), std::string::npos) << run.err;
    // The refusal also has to tell the user which choices remain.
    EXPECT_NE(run.err.find("; it accepts none or jpeg"), std::string::npos) << run.err;
    EXPECT_FALSE(testhost::FileExists(folder.File("page.jpg")));
}

// Judged from its decoded rows, a blank page is left out; the others are
// still kept as they came.
TEST(JpegTransfer, ABlankPageIsLeftOutAndTheOthersKeptAsTheyCame) {
    ScratchFolder folder;
    const ToolRun run = RunTool(JpegScan({"--mode", "gray", "--batch", "--skip-blank", "-o", folder.File("doc.pdf")},
                                         {{"PAGES", "3"}, {"PAPER", "chart,blank,chart"}}));
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.err.find("skipped page 2: blank"), std::string::npos) << run.err;
    const testhost::PdfStructure document = testhost::ReadPdfStructure(folder.File("doc.pdf"));
    EXPECT_EQ(document.error, "");
    // Three sheets less the blank one in the middle.
    EXPECT_EQ(document.pages, 2u);
    EXPECT_EQ(Count(document.bytes, "stream\n" + SourceStream(1, false) + "\nendstream"), 1u);
    // The last page is still sheet 3 of the scanner, although it is the second in the document, so
    // its stream is the one encoded for 3.
    EXPECT_EQ(Count(document.bytes, "stream\n" + SourceStream(3, false) + "\nendstream"), 1u);
}

}  // namespace
