// The command line: what is accepted, what each option sets, and the
// refusals a user sees (exit 1) before any TWAIN call is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace scan {
namespace {

// Taking the vector by value lets the tests pass a braced list. The list holds the arguments
// alone, without the program name, so an empty one stands for a command line with no options.
ParseResult Parse(std::vector<std::string> args) { return ParseOptions(args); }

TEST(Options, DefaultsScanTheDefaultSourceIntoScanPng) {
    const ParseResult r = Parse({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.action, Action::kScan);
    EXPECT_EQ(r.options.sourceChoice, SourceChoice::kDefault);
    // 0 stands for no resolution asked for. It cannot be confused with a user's choice, since
    // `--dpi 0` is refused.
    EXPECT_EQ(r.options.dpi, 0);
    EXPECT_EQ(r.options.mode, Mode::kUnchanged);
    EXPECT_FALSE(r.options.showSourceUI);
    EXPECT_EQ(r.options.outputPath, "scan.png");
    EXPECT_EQ(r.options.outputFormat, OutputFormat::kPng);
    EXPECT_EQ(r.options.verbosity, Verbosity::kNormal);
}

TEST(Options, EveryOptionInLongShortAndEqualsForms) {
    // All four spellings must lead to the same options. They also cover a source name with a space
    // in it, the spelling `grey`, and an upper-case extension, which still selects TIFF while the
    // path keeps its case.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--source", "Flatbed 2", "--dpi", "300", "--mode", "gray", "--ui", "--output",
                                   "a/b.TIFF", "--verbose"},
          std::vector<std::string>{"-s", "Flatbed 2", "-r", "300", "-m", "grey", "--ui", "-o", "a/b.TIFF", "-v"},
          std::vector<std::string>{"--source=Flatbed 2", "--dpi=300", "--mode=gray", "--ui", "--output=a/b.TIFF",
                                   "--verbose"},
          // Short options with their value attached, as getopt reads them.
          std::vector<std::string>{"-sFlatbed 2", "-r300", "-mgray", "--ui", "-oa/b.TIFF", "-v"}}) {
        const ParseResult r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.sourceChoice, SourceChoice::kByName);
        EXPECT_EQ(r.options.sourceName, "Flatbed 2");
        EXPECT_EQ(r.options.dpi, 300);
        EXPECT_EQ(r.options.mode, Mode::kGray);
        EXPECT_TRUE(r.options.showSourceUI);
        EXPECT_EQ(r.options.outputPath, "a/b.TIFF");
        EXPECT_EQ(r.options.outputFormat, OutputFormat::kTiff);
        EXPECT_EQ(r.options.verbosity, Verbosity::kVerbose);
    }
}

TEST(Options, ActionsAndChoices) {
    EXPECT_EQ(Parse({"--list"}).options.action, Action::kList);
    // The verbosity options may go with a listing; options that describe a scan, such as --dpi,
    // may not, as the table of mistakes below shows.
    EXPECT_EQ(Parse({"-l", "-q"}).options.verbosity, Verbosity::kQuiet);
    EXPECT_EQ(Parse({"--select"}).options.sourceChoice, SourceChoice::kDialog);
    // Help wins over anything else on the line, even a mistake.
    EXPECT_EQ(Parse({"--dpi", "0", "--help"}).options.action, Action::kHelp);
    // On its own `--dpi 0` is an error. With help asked for, the result has to be ok as well, or
    // the caller would print the error instead of the help.
    EXPECT_TRUE(Parse({"--dpi", "0", "--help"}).ok);
    EXPECT_EQ(Parse({"-V"}).options.action, Action::kVersion);
}

TEST(Options, ModesAndFormats) {
    struct Case {
        const char* mode;
        Mode expected;
    };
    for (const Case& c : {Case{"bw", Mode::kBlackWhite}, Case{"lineart", Mode::kBlackWhite}, Case{"gray", Mode::kGray},
                          Case{"color", Mode::kColor}, Case{"colour", Mode::kColor}, Case{"rgb", Mode::kColor}}) {
        // PNM can hold black and white, gray and color alike. A narrower format such as PGM would
        // refuse some of these modes for a reason that has nothing to do with their names.
        const ParseResult r = Parse({"--mode", c.mode, "-o", "x.pnm"});
        ASSERT_TRUE(r.ok) << c.mode << ": " << r.error;
        EXPECT_EQ(r.options.mode, c.expected) << c.mode;
    }
    struct FormatCase {
        const char* path;
        OutputFormat expected;
    };
    // The extension is matched without regard to case. In `dir.v2/a.png` the dot in the folder
    // name must not be taken for the start of the extension.
    for (const FormatCase& c : {FormatCase{"a.png", OutputFormat::kPng}, FormatCase{"a.tif", OutputFormat::kTiff},
                                FormatCase{"A.TIFF", OutputFormat::kTiff}, FormatCase{"a.bmp", OutputFormat::kBmp},
                                FormatCase{"a.pnm", OutputFormat::kPnm}, FormatCase{"a.pbm", OutputFormat::kPbm},
                                FormatCase{"a.pgm", OutputFormat::kPgm}, FormatCase{"a.ppm", OutputFormat::kPpm},
                                FormatCase{"dir.v2/a.png", OutputFormat::kPng}}) {
        const ParseResult r = Parse({"-o", c.path});
        ASSERT_TRUE(r.ok) << c.path << ": " << r.error;
        EXPECT_EQ(r.options.outputFormat, c.expected) << c.path;
    }
}

TEST(Options, TiffCompression) {
    // LZW is what a TIFF file gets when no compression is named.
    EXPECT_EQ(Parse({"-o", "a.tif"}).options.tiffCompression, TiffCompression::kLzw);
    EXPECT_EQ(Parse({"-o", "a.tif", "--compression", "none"}).options.tiffCompression, TiffCompression::kNone);
    EXPECT_EQ(Parse({"-o", "a.tiff", "--compression=deflate"}).options.tiffCompression, TiffCompression::kDeflate);
    // Here --compression comes before the output file that makes it valid, so whether the two fit
    // can be judged only after the whole line has been read.
    EXPECT_EQ(Parse({"--compression", "lzw", "-o", "a.TIF"}).options.tiffCompression, TiffCompression::kLzw);
}

TEST(Options, MistakesAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* reasonPart;
    };
    // Each entry gives the arguments and a part of the message that names the mistake. For the
    // resolution, 0 and 32768 lie just outside the accepted range at either end, and `-5` must be
    // taken as the value of --dpi, not as another option. In `dir.png/scan` only the folder has an
    // extension, so the format stays unknown. The pairs at fault, such as -q with -v, consist of
    // options that are each accepted alone.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"page.png"}, "unexpected argument 'page.png'"},
        {{"--dpi"}, "--dpi needs a value"},
        {{"--output"}, "--output needs a value"},
        {{"--dpi", "0"}, "from 1 to 32767"},
        {{"--dpi", "32768"}, "from 1 to 32767"},
        {{"--dpi", "150dpi"}, "not '150dpi'"},
        {{"--dpi", "-5"}, "not '-5'"},
        {{"--dpi", ""}, "from 1 to 32767"},
        {{"--mode", "sepia"}, "bw, gray or color, not 'sepia'"},
        {{"--source", ""}, "product name"},
        {{"--source", "A", "--select"}, "--source and --select"},
        {{"-q", "-v"}, "--quiet and --verbose"},
        {{"--list", "--dpi", "100"}, "--list only lists"},
        {{"--list", "--source", "A"}, "--list only lists"},
        {{"-o", "scan.jpg"}, "cannot tell the image format of 'scan.jpg'"},
        {{"-o", "scan"}, "cannot tell the image format of 'scan'"},
        {{"-o", "dir.png/scan"}, "cannot tell the image format"},
        {{"-o", "a.pgm", "--mode", "color"}, "PGM file cannot hold a color image"},
        {{"-o", "a.pbm", "--mode", "gray"}, "PBM file cannot hold a gray image"},
        {{"-o", "a.ppm", "--mode", "bw"}, "PPM file cannot hold a bw image"},
        {{"-o", "a.tif", "--compression", "zip"}, "none, lzw or deflate, not 'zip'"},
        {{"-o", "a.png", "--compression", "none"}, "--compression is for TIFF files"},
    };
    for (const Case& c : cases) {
        // Parsing must report a mistake through the result, with ok false and the reason in
        // `error`, as nothing here expects an exception or an exit.
        const ParseResult r = Parse(c.args);
        EXPECT_FALSE(r.ok) << c.args[0];
        // Matching only a part of the text leaves the rest of the wording free to change, and the
        // full message is printed when the part is not found.
        EXPECT_NE(r.error.find(c.reasonPart), std::string::npos) << "got: " << r.error;
    }
}

TEST(Options, HelpNamesEveryOptionAndExitCode) {
    const std::string help = HelpText();
    // The options are looked up together with their placeholders, so a help text that names an
    // option but not the value it takes fails as well.
    for (const char* part : {"--list", "--source NAME", "--select", "--dpi N", "--mode MODE", "--ui", "--output FILE",
                             "--compression C", "--quiet", "--verbose", "--help", "--version", "Examples:",
                             "Exit status:", "no such source", "cancelled"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Fits a terminal of 100 columns.
    std::size_t lineStart = 0;
    // The loop goes one step past the last character so that a final line without a newline is
    // measured too. For "ab\ncd" it measures at i = 2 and at i = 5, and finds 2 characters each
    // time.
    for (std::size_t i = 0; i <= help.size(); ++i) {
        if (i == help.size() || help[i] == '\n') {
            // The newline itself is not counted, so a line of exactly 100 characters passes.
            EXPECT_LE(i - lineStart, 100u) << help.substr(lineStart, i - lineStart);
            lineStart = i + 1;
        }
    }
}

}  // namespace
}  // namespace scan
