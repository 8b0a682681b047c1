// The command line: what is accepted, what each option sets, and the
// refusals a user sees (exit 1) before any TWAIN call is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace scan {
namespace {

// Feeds argument lists to ParseOptions and checks the options or the error that comes back; no
// scanner is involved. Accepted lines come first, grouped by what they set, then page-number
// patterns on their own, then a table of refusals, and last the help text. A result's `options`
// count for something when `ok` is set, and `error` when it is not, so most tests assert `ok`
// before they look further. Lists are given without the program's name.
ParseResult Parse(std::vector<std::string> args) { return ParseOptions(args); }

TEST(Options, DefaultsScanTheDefaultSourceIntoScanPng) {
    const ParseResult r = Parse({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.action, Action::kScan);
    EXPECT_EQ(r.options.sourceChoice, SourceChoice::kDefault);
    // 0 stands for a resolution that was not given. It cannot be mistaken for a user's choice,
    // because --dpi 0 is refused.
    EXPECT_EQ(r.options.dpi, 0);
    EXPECT_EQ(r.options.mode, Mode::kUnchanged);
    EXPECT_FALSE(r.options.showSourceUI);
    // The name and the format are checked apart, as each can be set without the other.
    EXPECT_EQ(r.options.outputPath, "scan.png");
    EXPECT_EQ(r.options.outputFormat, FileType::kPng);
    EXPECT_EQ(r.options.verbosity, Verbosity::kNormal);
}

TEST(Options, EveryOptionInLongShortAndEqualsForms) {
    // Four spellings of one command line, which have to end in the same options: long names, short
    // names, values after an equals sign and values attached to a short name. The second also says
    // grey for gray.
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
        // The ending is matched without regard to case, while the path above is kept as it was
        // typed.
        EXPECT_EQ(r.options.outputFormat, FileType::kTiff);
        EXPECT_EQ(r.options.verbosity, Verbosity::kVerbose);
    }
}

TEST(Options, ActionsAndChoices) {
    EXPECT_EQ(Parse({"--list"}).options.action, Action::kList);
    EXPECT_EQ(Parse({"-l", "-q"}).options.verbosity, Verbosity::kQuiet);
    EXPECT_EQ(Parse({"--select"}).options.sourceChoice, SourceChoice::kDialog);
    // Help wins over anything else on the line, even a mistake.
    EXPECT_EQ(Parse({"--dpi", "0", "--help"}).options.action, Action::kHelp);
    // The same --dpi 0 without --help is an error, so the mistake must not be reported before the
    // whole line has been searched for help.
    EXPECT_TRUE(Parse({"--dpi", "0", "--help"}).ok);
    EXPECT_EQ(Parse({"-V"}).options.action, Action::kVersion);
    // --json and a source are among the few options that go with --list-options; --dpi, --list and
    // --skip-blank are refused beside it.
    const ParseResult listed = Parse({"--list-options", "--json", "-s", "Flatbed"});
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.options.action, Action::kListOptions);
    EXPECT_TRUE(listed.options.json);
    EXPECT_EQ(listed.options.sourceName, "Flatbed");
}

TEST(Options, SkipBlankTakesAnOptionalPercent) {
    const ParseResult plain = Parse({"--skip-blank"});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_TRUE(plain.options.skipBlank);
    // An exact comparison of doubles: the default has to be the very value that the literal 0.05
    // gives.
    EXPECT_EQ(plain.options.blankPercent, 0.05);
    // The percentage comes after an equals sign, as the value is optional; 0 and anything above
    // 100 are refused.
    const ParseResult given = Parse({"--batch", "--skip-blank=0.5"});
    ASSERT_TRUE(given.ok) << given.error;
    EXPECT_EQ(given.options.blankPercent, 0.5);
    EXPECT_FALSE(Parse({}).options.skipBlank);
}

TEST(Options, ModesAndFormats) {
    struct Case {
        const char* mode;
        Mode expected;
    };
    // SANE's spellings as its backends give them, too.
    for (const Case& c : {Case{"bw", Mode::kBlackWhite}, Case{"lineart", Mode::kBlackWhite}, Case{"gray", Mode::kGray},
                          Case{"color", Mode::kColor}, Case{"colour", Mode::kColor}, Case{"rgb", Mode::kColor},
                          Case{"Lineart", Mode::kBlackWhite}, Case{"Gray", Mode::kGray}, Case{"Color", Mode::kColor},
                          Case{"GREY", Mode::kGray}}) {
        // The output is a .pnm because that format takes each of these modes; a .pgm would turn
        // the colour cases into refusals.
        const ParseResult r = Parse({"--mode", c.mode, "-o", "x.pnm"});
        ASSERT_TRUE(r.ok) << c.mode << ": " << r.error;
        EXPECT_EQ(r.options.mode, c.expected) << c.mode;
    }
    struct FormatCase {
        const char* path;
        FileType expected;
    };
    // The last case has a dot in the folder's name: the format comes from the file name's ending
    // alone. Its counterpart, dir.png/scan, is refused further down.
    for (const FormatCase& c : {FormatCase{"a.png", FileType::kPng}, FormatCase{"a.tif", FileType::kTiff},
                                FormatCase{"A.TIFF", FileType::kTiff}, FormatCase{"a.bmp", FileType::kBmp},
                                FormatCase{"a.pnm", FileType::kPnm}, FormatCase{"a.pbm", FileType::kPbm},
                                FormatCase{"a.pgm", FileType::kPgm}, FormatCase{"a.ppm", FileType::kPpm},
                                FormatCase{"a.jpg", FileType::kJpeg}, FormatCase{"a.JPEG", FileType::kJpeg},
                                FormatCase{"a.pdf", FileType::kPdf}, FormatCase{"dir.v2/a.png", FileType::kPng}}) {
        const ParseResult r = Parse({"-o", c.path});
        ASSERT_TRUE(r.ok) << c.path << ": " << r.error;
        EXPECT_EQ(r.options.outputFormat, c.expected) << c.path;
    }
}

TEST(Options, PdfAndJpegChoices) {
    const ParseResult jpeg = Parse({"-o", "a.jpg"});
    EXPECT_EQ(jpeg.options.quality, 90);
    // A flag of its own tells the default of 90 from a 90 that was typed, which matters because
    // --quality is refused for formats without JPEG.
    EXPECT_FALSE(jpeg.options.qualitySet);
    // Standard output has no ending to judge by, so --format names the type.
    const ParseResult pdf = Parse({"--batch", "--format", "pdf", "-o", "-", "--quality=75", "--title", "Minutes"});
    ASSERT_TRUE(pdf.ok) << pdf.error;
    EXPECT_EQ(pdf.options.outputFormat, FileType::kPdf);
    // A PDF takes the whole batch, so there are no numbered files even though this is a batch.
    EXPECT_FALSE(pdf.options.numberedFiles);
    EXPECT_EQ(pdf.options.quality, 75);
    EXPECT_TRUE(pdf.options.qualitySet);
    EXPECT_EQ(pdf.options.title, "Minutes");
    EXPECT_EQ(Parse({"--format", "jpg", "-o", "-"}).options.outputFormat, FileType::kJpeg);
    // Both spellings of the format give files that end in .jpg, and a batch without a pattern gets
    // the name scan- and a number.
    EXPECT_EQ(Parse({"--batch", "--format", "jpeg"}).options.batchNames.pattern(), "scan-%d.jpg");
}

TEST(Options, ScanimagesResolutionIsTheDpi) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--resolution", "150"},
                                                 std::vector<std::string>{"--resolution=150"}}) {
        const ParseResult r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        // Both names fill one field, but a refusal quotes the name that was typed, as the table of
        // mistakes checks.
        EXPECT_EQ(r.options.dpi, 150);
    }
    // scanimage's -l (the area's left edge) stays our --list.
    EXPECT_EQ(Parse({"-l"}).options.action, Action::kList);
}

TEST(Options, TiffCompression) {
    // LZW is the default for TIFF without any option.
    EXPECT_EQ(Parse({"-o", "a.tif"}).options.tiffCompression, TiffCompression::kLzw);
    EXPECT_EQ(Parse({"-o", "a.tif", "--compression", "none"}).options.tiffCompression, TiffCompression::kNone);
    EXPECT_EQ(Parse({"-o", "a.tiff", "--compression=deflate"}).options.tiffCompression, TiffCompression::kDeflate);
    // --compression stands before the output that makes it valid, so whether it fits the format
    // can be judged only once the whole line is read.
    EXPECT_EQ(Parse({"--compression", "lzw", "-o", "a.TIF"}).options.tiffCompression, TiffCompression::kLzw);
}

TEST(Options, TransferCompressionIsAskedOfTheSourceOnlyWhenGiven) {
    // Not given and none are two different values: the first leaves the source's setting alone,
    // the second is a request.
    EXPECT_EQ(Parse({}).options.transferCompression, TransferCompression::kUnchanged);
    // Upper case is accepted for the value.
    EXPECT_EQ(Parse({"--transfer-compression", "JPEG"}).options.transferCompression, TransferCompression::kJpeg);
    EXPECT_EQ(Parse({"--transfer-compression=none", "-o", "a.pdf"}).options.transferCompression,
              TransferCompression::kNone);
}

TEST(Options, ScanSettingsAndStandardOutput) {
    // The area reads as width x height + left + top, so 100x50.5+10+20 is 100 wide, 50.5 high, 10
    // from the left and 20 from the top. The -250 has to be taken as the value of --brightness
    // although it starts with a dash.
    const ParseResult r = Parse({"--area", "100x50.5+10+20", "--brightness", "-250", "--contrast=300.5",
                                 "--no-indicators", "-o", "-"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.options.areaSet);
    EXPECT_DOUBLE_EQ(r.options.area.width, 100);
    EXPECT_DOUBLE_EQ(r.options.area.height, 50.5);
    EXPECT_DOUBLE_EQ(r.options.area.left, 10);
    EXPECT_DOUBLE_EQ(r.options.area.top, 20);
    // A flag beside the number, since 0 is within the range a user may ask for.
    EXPECT_TRUE(r.options.brightnessSet);
    EXPECT_DOUBLE_EQ(r.options.brightness, -250);
    EXPECT_DOUBLE_EQ(r.options.contrast, 300.5);
    EXPECT_TRUE(r.options.hideIndicators);
    // Standard output is PNM unless told otherwise, as scanimage's is.
    EXPECT_EQ(r.options.outputFormat, FileType::kPnm);
    EXPECT_EQ(Parse({"-o", "-", "--format", "TIFF"}).options.outputFormat, FileType::kTiff);
    // --format wins over the file's ending: page.png is written as TIFF. The short form also takes
    // its value attached.
    EXPECT_EQ(Parse({"-o", "page.png", "-ftif"}).options.outputFormat, FileType::kTiff);
    // A paper's name is matched without regard to case. Sizes are in millimetres: 8.5 by 11 inches
    // are 8.5 * 25.4 = 215.9 and 11 * 25.4 = 279.4.
    const ParseResult letter = Parse({"--area", "Letter"});
    ASSERT_TRUE(letter.ok) << letter.error;
    EXPECT_DOUBLE_EQ(letter.options.area.width, 215.9);
    EXPECT_DOUBLE_EQ(letter.options.area.height, 279.4);
}

TEST(Options, BatchesInScanimagesConventions) {
    // What a batch line has to lead to. Which field `firstName` is held against depends on
    // `numberedFiles`.
    struct Case {
        std::vector<std::string> args;
        bool numberedFiles;
        std::string firstName;  // of the numbered files, or the multi-page file
        FileType format;
        int count;
        unsigned long long start, increment;
    };
    // A count of -1 means that none was given, and start and increment are 1 by default.
    // --batch-double is an increment of 2, for filling in the other sides later, and a start of 0
    // is allowed. A pattern's ending decides the format. With -o and a type that holds many pages
    // the batch goes into one file, and numberedFiles is false.
    const Case cases[] = {
        {{"--batch"}, true, "scan-1.png", FileType::kPng, -1, 1, 1},
        {{"-b", "--format", "pnm"}, true, "scan-1.pnm", FileType::kPnm, -1, 1, 1},
        {{"--batch=page-%03d.tif", "--batch-start", "0", "--batch-count", "4"}, true, "page-000.tif",
         FileType::kTiff, 4, 0, 1},
        {{"--batch=p%d.pgm", "--batch-double", "--batch-start=7"}, true, "p7.pgm", FileType::kPgm, -1, 7, 2},
        {{"--batch", "--duplex", "-o", "book.tif", "--batch-increment", "5"}, false, "book.tif", FileType::kTiff,
         -1, 1, 5},
        {{"--batch", "-o", "-", "--format", "tiff"}, false, "-", FileType::kTiff, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
        const ParseResult r = Parse(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.batch);
        EXPECT_EQ(r.options.numberedFiles, c.numberedFiles);
        // Numbered files are checked through the name made for the first number: page-%03d.tif
        // with a start of 0 gives page-000.tif.
        EXPECT_EQ(c.numberedFiles ? r.options.batchNames.Name(r.options.batchStart) : r.options.outputPath,
                  c.firstName);
        EXPECT_EQ(r.options.outputFormat, c.format);
        EXPECT_EQ(r.options.batchCount, c.count);
        EXPECT_EQ(r.options.batchStart, c.start);
        EXPECT_EQ(r.options.batchIncrement, c.increment);
    }
}

TEST(BatchNames, NumbersArePlacedAsThePatternSays) {
    struct Case {
        const char* pattern;
        unsigned long long number;
        const char* name;
    };
    // The width is a minimum, so %03d turns 7 into 007 but leaves 12345 whole, and without the 0
    // the padding is blanks. A doubled percent sign stands for one: 100%%-%02d%%.tif with 3
    // becomes 100%-03%.tif.
    const Case cases[] = {
        {"page-%d.png", 7, "page-7.png"},       {"page-%03d.png", 7, "page-007.png"},
        {"page-%03d.png", 12345, "page-12345.png"}, {"%4d.pgm", 42, "  42.pgm"},
        {"100%%-%02d%%.tif", 3, "100%-03%.tif"},  {"%d", 0, "0"},
    };
    for (const Case& c : cases) {
        BatchNames names;
        std::string why;
        ASSERT_TRUE(BatchNames::Parse(c.pattern, &names, &why)) << c.pattern << ": " << why;
        EXPECT_EQ(names.Name(c.number), c.name) << c.pattern;
    }
    // Only one number, and nothing printf would read further.
    for (const char* bad : {"page.png", "%d-%d.png", "%s.png", "%x.png", "%n.png", "%.png", "%-3d.png", "%99d.png",
                            "page-%"}) {
        // Among the refused patterns are one without a number, which would give each page the same
        // name, one with two numbers, and one that ends in a lone percent sign.
        BatchNames names;
        std::string why;
        EXPECT_FALSE(BatchNames::Parse(bad, &names, &why)) << bad;
        // The reason has to quote the pattern, so the user sees which text was not understood.
        EXPECT_NE(why.find(bad), std::string::npos) << why;
    }
}

TEST(Options, MistakesAreRefusedWithAReason) {
    // `reasonPart` is a piece of the message, not the whole, so the rest of a sentence can be
    // reworded without touching this table.
    struct Case {
        std::vector<std::string> args;
        const char* reasonPart;
    };
    // Numbers have to be plain decimals from end to end: blanks, units, a hexadecimal prefix, an
    // exponent or the letter O for a zero are refused, and so is a 20-digit value, which must not
    // wrap round into the range. Other cases are pairs of options that are each valid alone but
    // not together, such as a .pgm with colour. The --stream cases differ by platform, as Windows
    // refuses the option itself.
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
        {{"--dpi", " 75"}, "not ' 75'"},
        {{"--dpi", "75 "}, "not '75 '"},
        {{"--dpi", "0x4b"}, "not '0x4b'"},
        {{"--dpi", "99999999999999999999"}, "from 1 to 32767"},
        {{"--resolution", "0"}, "--resolution takes a whole number"},
        {{"--mode", "sepia"}, "bw, gray or color, not 'sepia'"},
        {{"--source", ""}, "product name"},
        {{"--source", "A", "--select"}, "--source and --select"},
        {{"-q", "-v"}, "--quiet and --verbose"},
        {{"--list", "--dpi", "100"}, "--list only lists"},
        {{"--list", "--source", "A"}, "--list only lists"},
        {{"--list-options", "--dpi", "100"}, "--list-options only lists what the source accepts; it does not take --dpi"},
        {{"--list-options", "--list"}, "it does not take --list"},
        {{"--json"}, "--json is for --list-options"},
        {{"--skip-blank=0"}, "above 0 and up to 100"},
        {{"--skip-blank=101"}, "not '101'"},
        {{"--skip-blank=some"}, "not 'some'"},
        {{"--list-options", "--skip-blank"}, "it does not take --skip-blank"},
        {{"-o", "scan.gif"}, "cannot tell the image format of 'scan.gif'"},
        {{"--duplex=no"}, "--duplex takes no value, not 'no'"},
#if !defined(_WIN32)
        {{"--stream", "-o", "-", "--skip-blank"}, "--skip-blank cannot go with --stream"},
#endif
        {{"-o", "scan"}, "cannot tell the image format of 'scan'"},
        {{"-o", "dir.png/scan"}, "cannot tell the image format"},
        {{"-o", "a.pgm", "--mode", "color"}, "PGM file cannot hold a color image"},
        {{"-o", "a.pbm", "--mode", "gray"}, "PBM file cannot hold a gray image"},
        {{"-o", "a.ppm", "--mode", "bw"}, "PPM file cannot hold a bw image"},
        {{"-o", "a.tif", "--compression", "zip"}, "none, lzw or deflate, not 'zip'"},
        {{"--transfer-compression", "lzw"}, "--transfer-compression takes none or jpeg, not 'lzw'"},
        {{"--transfer-compression", "jpeg", "--mode", "bw"}, "JPEG holds no black and white"},
        {{"--transfer-compression", "jpeg", "--mode", "gray", "--depth", "16"}, "JPEG holds no 16-bit samples"},
        {{"-o", "a.png", "--compression", "none"}, "--compression is for TIFF files"},
        {{"--format", "gif"}, "--format takes png, tiff, jpeg, pdf, bmp, pnm, pbm, pgm or ppm, not 'gif'"},
        {{"-o", "a.jpg", "--mode", "bw"}, "JPEG file cannot hold a bw image"},
        {{"-o", "a.jpg", "--mode", "gray", "--depth", "16"}, "JPEG file cannot hold 16-bit samples"},
        {{"-o", "a.pdf", "--mode", "gray", "--depth", "16", "--quality", "80"}, "JPEG pages hold 8-bit samples"},
        {{"-o", "a.jpg", "--quality", "0"}, "--quality takes a whole number from 1 to 100, not '0'"},
        {{"-o", "a.jpg", "--quality", "101"}, "not '101'"},
        {{"-o", "a.jpg", "--quality", "+90"}, "not '+90'"},
        {{"-o", "a.jpg", "--quality", "9O"}, "not '9O'"},
        {{"-o", "a.png", "--quality", "90"}, "--quality is for JPEG files and JPEG pages in a PDF"},
        {{"-o", "a.tif", "--title", "Notes"}, "--title is for PDF files"},
        {{"--area", "a9"}, "--area takes a paper size (a3, a4, a5, a6, b5, letter, legal)"},
        {{"--area", "100x"}, "not '100x'"},
        {{"--area", "0x50"}, "not '0x50'"},
        {{"--area", "100x50+10"}, "not '100x50+10'"},
        {{"--area", "-100x50"}, "not '-100x50'"},
        {{"--brightness", "1001"}, "--brightness takes a number from -1000 to 1000"},
        {{"--contrast", "bright"}, "--contrast takes a number from -1000 to 1000"},
        {{"--contrast", "0x10"}, "not '0x10'"},
        {{"--contrast", " 5"}, "not ' 5'"},
        {{"--brightness", "1e2"}, "not '1e2'"},
        {{"--brightness", "nan"}, "not 'nan'"},
        {{"--brightness", "-"}, "not '-'"},
        {{"--brightness", "1.2.3"}, "not '1.2.3'"},
        {{"--duplex"}, "--duplex is for batches: add --batch"},
        {{"--batch-count", "3"}, "--batch-count is for batches"},
        {{"--batch", "--batch-count", "0"}, "--batch-count takes a number of pages from 1 to 32767"},
        {{"--batch", "--batch-increment", "0"}, "--batch-increment takes a whole number from 1"},
        {{"--batch", "--batch-start", "-1"}, "--batch-start takes a whole number"},
        {{"--batch=page.png"}, "needs a page number"},
        {{"--batch=%s.png"}, "may hold only %d"},
        {{"--batch=p%d.png", "-o", "x.png"}, "names the files itself; it does not take --output"},
        {{"--batch", "-o", "book.png"}, "only a PDF or TIFF file holds many pages"},
        {{"--batch", "-o", "book.jpg"}, "only a PDF or TIFF file holds many pages"},
        {{"--batch", "-o", "-"}, "only a PDF or TIFF file holds many pages"},
        {{"--batch=p%d.gif"}, "cannot tell the image format of 'p%d.gif'"},
#if defined(_WIN32)
        {{"--stream", "-o", "-"}, "--stream is for the pipes and devices of Linux"},
#else
        {{"--stream", "-o", "-", "--format", "tiff"}, "--stream cannot write a TIFF file"},
        {{"--stream", "-o", "/dev/stdout", "--format", "bmp"}, "--stream cannot write a BMP file"},
        {{"--stream", "-o", "-", "--format", "pdf"}, "--stream cannot write a PDF file"},
        {{"--list", "--overwrite-device"}, "--list only lists"},
#endif
    };
    for (const Case& c : cases) {
        const ParseResult r = Parse(c.args);
        // The first argument labels the failure; each case in the table has at least one.
        EXPECT_FALSE(r.ok) << c.args[0];
        // Checked even when the line was accepted by mistake, so the failure also shows what
        // `error` held.
        EXPECT_NE(r.error.find(c.reasonPart), std::string::npos) << "got: " << r.error;
    }
}

TEST(Options, HelpNamesEveryOptionAndExitCode) {
    const std::string help = HelpText();
    // The value's placeholder is searched together with the name, so an option that lost its value
    // in the help would be noticed. The variables inside the #if are expected everywhere but on
    // Windows, and the last entry stands after it so that the list ends properly on both.
    for (const char* part : {"--list", "--source NAME", "--select", "--dpi N", "--mode MODE", "--ui", "--output FILE",
                             "--compression C", "--quiet", "--verbose", "--help", "--version", "Examples:", "Exit status:",
                             "no such source", "cancelled", "--area AREA", "--brightness N", "--contrast N",
                             "--no-indicators", "--batch[=PATTERN]", "--batch-count N", "--batch-start N",
                             "--batch-increment N", "--batch-double", "--duplex", "--format FMT", "--list-options", "--json",
                             "--skip-blank[=PERCENT]", "--quality N", "--title TEXT", "feeder is empty", "--resolution N",
                             "Environment:",
#if !defined(_WIN32)
                             "KORVANE_TWAIN_PATH", "KORVANE_TWAIN_SELECT", "TMPDIR",
#endif
                             "Lineart"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Fits a terminal of 100 columns.
    std::size_t lineStart = 0;
    // Runs one step past the last character, so that a last line without a line break is measured
    // too. The end is tested before the character is read.
    for (std::size_t i = 0; i <= help.size(); ++i) {
        if (i == help.size() || help[i] == '\n') {
            // The length leaves out the line break: 100 characters pass and 101 fail. After a
            // final line break the last round measures an empty line.
            EXPECT_LE(i - lineStart, 100u) << help.substr(lineStart, i - lineStart);
            // The next line begins behind the line break.
            lineStart = i + 1;
        }
    }
}

}  // namespace
}  // namespace scan
