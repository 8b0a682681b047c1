/*
 * Turns the command line into an Options value or one error message. Run walks the arguments;
 * TakeArgument splits each into a name and a value, finds its row in the option table and calls
 * the handler that row points to. The handlers store values in result_.options and leave marks
 * such as outputSeen_ and scanOptionSeen_, which CheckCombinations reads once the whole line has
 * been taken, to choose the action, settle the output format and refuse options that contradict
 * each other. Checks across options belong there and not in a handler, which cannot know what
 * follows it on the line.
 */
#include "options.h"

#include <cctype>
#include <cstdlib>

#include "KorvaneTwain.h"
#include "blank_page.h"
#include "option_parser.h"
#include "output_file.h"

namespace scan {

namespace {

constexpr long kMaxDpi = 32767;  // the whole part of a TW_FIX32

// A word the command line accepts for a value.
template <typename Value>
struct Word {
    // Must be lower case: FindWord lowers only what the user typed, so a capital here would never
    // match.
    const char* text;
    Value value;
};

std::string Lowered(std::string text) {
    for (char& c : text) {
        // tolower is undefined for a negative char, which a byte above 127 can be, hence the cast
        // to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// In any letter case: SANE's backends spell their modes "Color", "Gray".
template <typename Value, std::size_t count>
bool FindWord(const Word<Value> (&words)[count], const std::string& text, Value* value) {
    // Without a match *value is left as it was, so a handler can pass a field of the options
    // directly. The compiler works out `count` from the array, so a word added to a list needs no
    // other change.
    const std::string lowered = Lowered(text);
    for (const Word<Value>& known : words) {
        if (lowered == known.text) {
            *value = known.value;
            return true;
        }
    }
    return false;
}

constexpr Word<TiffCompression> kCompressionWords[] = {
    {"none", TiffCompression::kNone}, {"lzw", TiffCompression::kLzw}, {"deflate", TiffCompression::kDeflate},
};

constexpr Word<TransferCompression> kTransferCompressionWords[] = {
    {"none", TransferCompression::kNone}, {"jpeg", TransferCompression::kJpeg}, {"jpg", TransferCompression::kJpeg},
};

// Several words may share one value, and the error message names just bw, gray and color.
// "Lineart" is lowered to "lineart" and gives kBlackWhite.
constexpr Word<Mode> kModeWords[] = {
    {"bw", Mode::kBlackWhite}, {"lineart", Mode::kBlackWhite}, {"gray", Mode::kGray},
    {"grey", Mode::kGray},     {"color", Mode::kColor},        {"colour", Mode::kColor},
    {"rgb", Mode::kColor},
};

// kUnchanged would come out as TWPT_RGB here, so CheckCombinations asks only when a mode was
// chosen.
std::uint16_t PixelTypeOf(Mode mode) {
    switch (mode) {
        case Mode::kBlackWhite: return TWPT_BW;
        case Mode::kGray: return TWPT_GRAY;
        default: return TWPT_RGB;
    }
}

// Only the characters of a plain decimal number: strtol and strtod would
// also take leading blanks, and strtod hexadecimal, exponents and "inf".
bool IsDecimal(const std::string& text, bool fraction) {
    // With `fraction`, "-12.5" and ".5" pass, "1.2.3" fails at its second point, and "-" or "."
    // gets through the loop but has no digit. Without it a sign is refused too. Digits of any
    // length pass; the caller's range check has to catch what overflows.
    bool digit = false;
    bool point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (fraction && c == '.' && !point) {
            point = true;
        } else if (!(fraction && i == 0 && (c == '-' || c == '+'))) {
            return false;
        }
    }
    return digit;
}

}  // namespace

ParseResult OptionParser::Run() {
    // Asking for help is never a mistake, whatever else is on the line.
    for (const std::string& arg : args_) {
        // Looks at each argument by itself, before any is paired with a value, so "--output
        // --help" shows help too. It returns before a handler has run, leaving the other options
        // at their defaults.
        if (arg == "-h" || arg == "--help") {
            result_.options.action = Action::kHelp;
            result_.ok = true;
            return result_;
        }
    }
    // index_ is a member because TakeValue moves it on when an option's value is the next
    // argument. The loop ends at the first error, so handlers after a failed one do not run.
    for (index_ = 0; index_ < args_.size() && result_.error.empty(); ++index_) {
        TakeArgument(args_[index_]);
    }
    if (result_.error.empty()) {
        CheckCombinations();
    }
    result_.ok = result_.error.empty();
    return result_;
}

void OptionParser::TakeArgument(const std::string& arg) {
    std::string name = arg;
    std::string inlineValue;
    bool hasInlineValue = false;
    if (arg.compare(0, 2, "--") == 0) {
        // Splits at the first '=', so "--title=a=b" gives the value "a=b". "--output=" gives an
        // empty value, which is not the same as none.
        const std::string::size_type equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
            hasInlineValue = true;
        }
    } else if (arg.size() > 2 && arg[0] == '-') {
        // "-r75", as getopt reads a short option's value.
        const OptionRow* row = FindOption(arg.substr(0, 2));
        // Only an option that requires a value is split this way. Otherwise the whole text stays
        // the name, so short options cannot be bundled into one argument.
        if (row != nullptr && row->value == OptionValue::kRequired) {
            name = arg.substr(0, 2);
            inlineValue = arg.substr(2);
            hasInlineValue = true;
        }
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
        if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option '" + arg + "'");
        }
        return Fail("unexpected argument '" + arg + "' (the output file goes after --output)");
    }
    if (hasInlineValue && row->value == OptionValue::kNone) {
        // "--duplex=no" would otherwise turn duplex on.
        return Fail(name + " takes no value, not '" + inlineValue + "'");
    }
    // `given` points at this local, so a handler has to copy the value and not keep the pointer.
    // For an optional value it stays null unless one came after '=': in "--batch page-%d.png" the
    // second word is not taken, and the next turn of Run's loop refuses it as an unexpected
    // argument.
    std::string value;
    const std::string* given = nullptr;
    if (row->value == OptionValue::kRequired) {
        if (!TakeValue(name, hasInlineValue, inlineValue, &value)) {
            return;
        }
        given = &value;
    } else if (hasInlineValue) {
        value = inlineValue;
        given = &value;
    }
    (this->*row->take)(*row, name, given);
}

// Takes the next argument whatever it looks like, so that "--output -" works; "--dpi --ui"
// likewise hands "--ui" to the dpi check, which refuses it. Moving index_ on keeps Run from
// reading the value as an option of its own.
bool OptionParser::TakeValue(const std::string& name, bool hasInlineValue, const std::string& inlineValue,
                             std::string* value) {
    if (hasInlineValue) {
        *value = inlineValue;
        return true;
    }
    if (index_ + 1 >= args_.size()) {
        Fail(name + " needs a value");
        return false;
    }
    *value = args_[++index_];
    return true;
}

// ---- The handlers ------------------------------------------------------------------

void OptionParser::TakeSource(const OptionRow&, const std::string&, const std::string* value) {
    // Fail only records the message, so the lines below still run. That changes nothing for the
    // user, since Run stops on a recorded error and leaves ok false; several handlers here rely on
    // it.
    if (value->empty()) {
        Fail("--source needs a source's product name (see --list)");
    }
    result_.options.sourceName = *value;
    // Kept apart from scanOptionSeen_, because --list-options goes with a chosen source but not
    // with the options of a scan.
    sourceSeen_ = true;
}

void OptionParser::TakeUi(const OptionRow&, const std::string& typed, const std::string*) {
    result_.options.showSourceUI = true;
    scanOptionSeen_ = typed;
}

// --resolution is scanimage's spelling.
void OptionParser::TakeDpi(const OptionRow&, const std::string& typed, const std::string* value) {
    scanOptionSeen_ = typed;
    // 0 stands for text that is not plain digits and is refused below together with a typed 0. On
    // overflow strtol returns LONG_MAX, which is out of range as well, so the cast to 16 bits
    // never cuts a number short.
    const long dpi = IsDecimal(*value, false) ? std::strtol(value->c_str(), nullptr, 10) : 0;
    if (dpi < 1 || dpi > kMaxDpi) {
        return Fail((typed == "-r" ? std::string("--dpi") : typed) +
                    " takes a whole number of dots per inch from 1 to 32767, not '" + *value + "'");
    }
    result_.options.dpi = static_cast<std::uint16_t>(dpi);
}

void OptionParser::TakeMode(const OptionRow&, const std::string& typed, const std::string* value) {
    scanOptionSeen_ = typed;
    if (!FindWord(kModeWords, *value, &result_.options.mode)) {
        Fail("--mode takes bw, gray or color, not '" + *value + "'");
    }
}

void OptionParser::TakeDepth(const OptionRow&, const std::string& typed, const std::string* value) {
    scanOptionSeen_ = typed;
    if (*value == "8" || *value == "16") {
        result_.options.bitsPerSample = static_cast<std::uint16_t>(*value == "8" ? 8 : 16);
    } else {
        Fail("--depth takes 8 or 16 bits per sample, not '" + *value + "'");
    }
}

void OptionParser::TakeArea(const OptionRow&, const std::string& typed, const std::string* value) {
    scanOptionSeen_ = typed;
    std::string why;
    if (!ParseScanArea(*value, &result_.options.area, &why)) {
        Fail(why);
    }
    result_.options.areaSet = true;
}

void OptionParser::TakeLevel(const OptionRow& row, const std::string& typed, const std::string* value) {
    scanOptionSeen_ = typed;
    Options& o = result_.options;
    // One handler serves two rows. It goes by the row's name and not by `typed`, so the right
    // field is picked however the option was typed.
    const bool brightness = std::string(row.name) == "--brightness";
    (brightness ? o.brightnessSet : o.contrastSet) = true;
    // 1e9 marks text that is not a number: it lies outside the range, so one test refuses both.
    // "12.5" and "-1000" pass; "1e3" does not, since IsDecimal takes no exponent.
    const double number = IsDecimal(*value, true) ? std::strtod(value->c_str(), nullptr) : 1e9;
    if (!(number >= -1000 && number <= 1000)) {
        return Fail(typed + " takes a number from -1000 to 1000 (0 is the source's normal), not '" + *value + "'");
    }
    (brightness ? o.brightness : o.contrast) = number;
}

void OptionParser::TakeNoIndicators(const OptionRow&, const std::string& typed, const std::string*) {
    result_.options.hideIndicators = true;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeBatch(const OptionRow&, const std::string& typed, const std::string* pattern) {
    Options& o = result_.options;
    o.batch = true;
    scanOptionSeen_ = typed;
    // Without a pattern numberedFiles stays false, and CheckCombinations decides from --output
    // whether the pages share one file or get names of their own.
    if (pattern != nullptr) {
        std::string why;
        if (!BatchNames::Parse(*pattern, &o.batchNames, &why)) {
            Fail(why);
        }
        o.numberedFiles = true;
    }
}

void OptionParser::TakeBatchNumber(const OptionRow&, const std::string& typed, const std::string* value) {
    // Remembered by name so that CheckCombinations can refuse it without --batch, wherever --batch
    // stands on the line.
    batchOptionSeen_ = typed;
    scanOptionSeen_ = typed;
    char* end = nullptr;
    // strtoull takes leading blanks and a minus sign, turning "-1" into a huge number, so the
    // first character must be a digit and nothing may follow the last one. On overflow it returns
    // its largest value, which the upper limits refuse.
    const unsigned long long number = std::strtoull(value->c_str(), &end, 10);
    const bool digits = !value->empty() && (*value)[0] >= '0' && (*value)[0] <= '9' && *end == '\0';
    Options& o = result_.options;
    if (typed == "--batch-count") {
        if (!digits || number < 1 || number > 32767) {
            return Fail("--batch-count takes a number of pages from 1 to 32767, not '" + *value + "'");
        }
        o.batchCount = static_cast<int>(number);
    } else if (!digits || number > 999999999 || (typed == "--batch-increment" && number < 1)) {
        return Fail(typed + " takes a whole number" + (typed == "--batch-increment" ? " from 1" : "") +
                    " up to 999999999, not '" + *value + "'");
    } else {
        (typed == "--batch-start" ? o.batchStart : o.batchIncrement) = number;
    }
}

void OptionParser::TakeBatchDouble(const OptionRow&, const std::string& typed, const std::string*) {
    // The same field that --batch-increment sets, so the later of the two on the line wins.
    result_.options.batchIncrement = 2;
    batchOptionSeen_ = typed;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeDuplex(const OptionRow&, const std::string& typed, const std::string*) {
    result_.options.duplex = true;
    batchOptionSeen_ = typed;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeSkipBlank(const OptionRow&, const std::string& typed, const std::string* percent) {
    Options& o = result_.options;
    o.skipBlank = true;
    // Set before a value is looked at: a bare --skip-blank keeps this default, and a percentage
    // given replaces it at the end.
    o.blankPercent = kDefaultBlankPercent;
    scanOptionSeen_ = typed;
    if (percent == nullptr) {
        return;
    }
    // -1 stands for text that is not a number and fails the same test. 0 is refused because no
    // coverage lies below it, so no page would be skipped.
    const double number = IsDecimal(*percent, true) ? std::strtod(percent->c_str(), nullptr) : -1;
    if (!(number > 0 && number <= 100)) {
        return Fail("--skip-blank takes the ink coverage in percent below which a page is blank, above 0 and "
                    "up to 100 (default 0.05), not '" + *percent + "'");
    }
    o.blankPercent = number;
}

void OptionParser::TakeOutput(const OptionRow&, const std::string& typed, const std::string* value) {
    if (value->empty()) {
        Fail("--output needs a file name (or - for standard output)");
    }
    result_.options.outputPath = *value;
    outputSeen_ = true;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeFormat(const OptionRow&, const std::string& typed, const std::string* value) {
    if (!FormatFromName(*value, &result_.options.outputFormat)) {
        Fail("--format takes png, tiff, jpeg, pdf, bmp, pnm, pbm, pgm or ppm, not '" + *value + "'");
    }
    // Keeps CheckCombinations from reading the format off the file name: "--format tiff --output
    // scan.png" stays TIFF.
    formatSeen_ = true;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeQuality(const OptionRow&, const std::string& typed, const std::string* value) {
    char* end = nullptr;
    const long quality = std::strtol(value->c_str(), &end, 10);
    // strtol also skips blanks and takes a sign, so the first character has to be a digit; `end`
    // catches what trails the number, as in "90%".
    if (value->empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>((*value)[0])) || quality < 1 ||
        quality > 100) {
        Fail("--quality takes a whole number from 1 to 100, not '" + *value + "'");
    }
    result_.options.quality = static_cast<int>(quality);
    result_.options.qualitySet = true;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeTitle(const OptionRow&, const std::string& typed, const std::string* value) {
    result_.options.title = *value;
    titleSeen_ = true;
    scanOptionSeen_ = typed;
}

void OptionParser::TakeRecord(const OptionRow&, const std::string& typed, const std::string* value) {
    if (value->empty()) {
        Fail(typed + " takes the name of the session file to write");
    }
    // scanOptionSeen_ is left alone here and in TakeReplay, so both options go with --list and
    // --list-options as well as with a scan.
    result_.options.recordPath = *value;
}

void OptionParser::TakeReplay(const OptionRow&, const std::string& typed, const std::string* value) {
    if (value->empty()) {
        Fail(typed + " takes the name of the session file to replay");
    }
    result_.options.replayPath = *value;
}

void OptionParser::TakeCompression(const OptionRow&, const std::string& typed, const std::string* value) {
    if (!FindWord(kCompressionWords, *value, &result_.options.tiffCompression)) {
        Fail("--compression takes none, lzw or deflate, not '" + *value + "'");
    }
    scanOptionSeen_ = typed;
    compressionSeen_ = true;
}

void OptionParser::TakeTransferCompression(const OptionRow&, const std::string& typed, const std::string* value) {
    if (!FindWord(kTransferCompressionWords, *value, &result_.options.transferCompression)) {
        Fail("--transfer-compression takes none or jpeg, not '" + *value + "'");
    }
    scanOptionSeen_ = typed;
}

void OptionParser::TakeStreamOrDevice(const OptionRow&, const std::string& typed, const std::string*) {
#if defined(_WIN32)
    Fail(typed + " is for the pipes and devices of Linux; on Windows the image is written once complete");
#endif
    (typed == "--stream" ? result_.options.stream : result_.options.overwriteDevice) = true;
    scanOptionSeen_ = typed;
}

// ---- How the options combine -----------------------------------------------------

void OptionParser::CheckCombinations() {
    // The order counts. Actions that do not scan return first, then the batch settles how pages
    // are named, then the format is settled. The checks on outputFormat have to follow that, since
    // until then it may still hold the default PNG. Help and version come before all conflicts, so
    // they win over --quiet with --verbose.
    Options& o = result_.options;
    if (helpSeen_) {
        o.action = Action::kHelp;
        return;
    }
    if (versionSeen_) {
        o.action = Action::kVersion;
        return;
    }
    if (quietSeen_ && verboseSeen_) {
        return Fail("--quiet and --verbose cannot be used together");
    }
    // Set before the list actions return, as sourceChoice is below, so that both hold for them
    // too.
    o.verbosity = quietSeen_ ? Verbosity::kQuiet
                             : (verboseSeen_ ? Verbosity::kVerbose : Verbosity::kNormal);
    if (sourceSeen_ && selectSeen_) {
        return Fail("--source and --select cannot be used together");
    }
    o.sourceChoice = sourceSeen_ ? SourceChoice::kByName
                                 : (selectSeen_ ? SourceChoice::kDialog : SourceChoice::kDefault);
    if (o.json && !listOptionsSeen_) {
        return Fail("--json is for --list-options");
    }
    if (listOptionsSeen_) {
        // scanOptionSeen_ holds the last scan option typed, so "--list-options --dpi 75 --mode
        // gray" is refused with --mode in the message.
        if (listSeen_ || !scanOptionSeen_.empty()) {
            return Fail("--list-options only lists what the source accepts; it does not take " +
                        (listSeen_ ? std::string("--list") : scanOptionSeen_));
        }
        o.action = Action::kListOptions;
        return;
    }
    if (listSeen_) {
        if (!scanOptionSeen_.empty() || sourceSeen_ || selectSeen_) {
            return Fail("--list only lists the sources; it does not take " +
                        (scanOptionSeen_.empty() ? std::string(sourceSeen_ ? "--source" : "--select")
                                                 : scanOptionSeen_));
        }
        o.action = Action::kList;
        return;
    }
    if (!batchOptionSeen_.empty() && !o.batch) {
        return Fail(batchOptionSeen_ + " is for batches: add --batch");
    }
    if (o.numberedFiles && outputSeen_) {
        return Fail("--batch=PATTERN names the files itself; it does not take --output");
    }
    if (o.batch && !o.numberedFiles && !outputSeen_) {
        // scanimage's default, in our default format.
        std::string unused;
        // The extension matters: without --format the name is read back below, and "scan-%d.png"
        // gives PNG. The rest of the pattern is fixed, so the error text is not looked at.
        BatchNames::Parse(std::string("scan-%d.") + (formatSeen_ ? FormatExtension(o.outputFormat) : "png"),
                          &o.batchNames, &unused);
        o.numberedFiles = true;
    }
    const std::string named = o.numberedFiles ? o.batchNames.pattern() : o.outputPath;
    if (!formatSeen_) {
        // "-" has no extension to go by, so standard output gets PNM unless --format was given.
        // With numbered files the pattern's ending decides instead.
        if (IsStandardOutput(o.outputPath) && !o.numberedFiles) {
            o.outputFormat = FileType::kPnm;
        } else if (!FileTypeFromPath(named, &o.outputFormat)) {
            return Fail("cannot tell the image format of '" + named +
                        "': end the name in .png, .tif, .tiff, .jpg, .jpeg, .pdf, .bmp, .pnm, .pbm, .pgm or "
                        ".ppm, or use --format");
        }
    }
    // A batch still without numbered files has been given --output, so all pages go into that one
    // file: "--batch --output scan.png" is refused here, while scan.pdf goes on.
    if (o.batch && !o.numberedFiles && !FileTypeHoldsPages(o.outputFormat)) {
        return Fail("only a PDF or TIFF file holds many pages: use --output FILE.pdf or FILE.tif, or "
                    "--batch=PATTERN for one file per page, such as --batch=page-%03d.png");
    }
    if (o.qualitySet && o.outputFormat != FileType::kJpeg && o.outputFormat != FileType::kPdf) {
        return Fail(std::string("--quality is for JPEG files and JPEG pages in a PDF; a ") +
                    FileTypeName(o.outputFormat) + " file is lossless");
    }
    if (titleSeen_ && o.outputFormat != FileType::kPdf) {
        return Fail(std::string("--title is for PDF files; a ") + FileTypeName(o.outputFormat) +
                    " file has no title");
    }
    if (o.qualitySet && o.outputFormat == FileType::kPdf && o.bitsPerSample == 16) {
        return Fail("JPEG pages hold 8-bit samples: leave out --quality for lossless 16-bit pages, or scan "
                    "at --depth 8");
    }
    if (o.stream && (o.outputFormat == FileType::kTiff || o.outputFormat == FileType::kBmp)) {
        return Fail(std::string("--stream cannot write a ") + FileTypeName(o.outputFormat) +
                    " file, which is completed out of order: use .png, .jpg or .pnm");
    }
    if (o.stream && o.skipBlank) {
        return Fail("--skip-blank cannot go with --stream: a page is known to be blank only once it has been "
                    "written, and what --stream wrote cannot be taken back");
    }
    if (o.stream && o.outputFormat == FileType::kPdf) {
        return Fail("--stream cannot write a PDF file, whose page cut short is cut off the file again: "
                    "use .png, .jpg or .pnm");
    }
    if (compressionSeen_ && o.outputFormat != FileType::kTiff) {
        return Fail(std::string("--compression is for TIFF files; a ") + FileTypeName(o.outputFormat) +
                    " file has its own");
    }
    // kUnchanged is let through, because the command line does not tell which pixel type the
    // source is set to.
    if (o.mode != Mode::kUnchanged && !FileTypeHolds(o.outputFormat, PixelTypeOf(o.mode))) {
        return Fail(std::string("a ") + FileTypeName(o.outputFormat) + " file cannot hold a " +
                    ModeName(o.mode) + " image: use another --mode, or .png, .tif, .bmp or .pnm");
    }
    if (o.transferCompression == TransferCompression::kJpeg && (o.mode == Mode::kBlackWhite || o.bitsPerSample == 16)) {
        return Fail("--transfer-compression jpeg is for 8-bit gray and color scans: JPEG holds no " +
                    std::string(o.bitsPerSample == 16 ? "16-bit samples" : "black and white"));
    }
    // An unset mode is refused here too, not only bw. Coming after the JPEG check, it leaves 16
    // bits with a JPEG transfer to that message, even when the mode is missing as well.
    if (o.bitsPerSample == 16 && o.mode != Mode::kGray && o.mode != Mode::kColor) {
        return Fail("--depth 16 is for gray and color scans: add --mode gray or --mode color");
    }
    if (!FileTypeHoldsDepth(o.outputFormat, o.bitsPerSample)) {
        return Fail(std::string("a ") + FileTypeName(o.outputFormat) +
                    " file cannot hold 16-bit samples: use .png, .tif or .pnm");
    }
}

// Keeps the first message and drops later ones, so the user reads about the earliest mistake. It
// does not end the caller: code that must not go on has to return after it, often as `return
// Fail(...)`.
void OptionParser::Fail(const std::string& message) {
    if (result_.error.empty()) {
        result_.error = message;
    }
}

// A new parser for each call, so marks left by one command line cannot reach the next.
ParseResult ParseOptions(const std::vector<std::string>& args) { return OptionParser(args).Run(); }

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::kBlackWhite: return "bw";
        case Mode::kGray: return "gray";
        case Mode::kColor: return "color";
        // Listed rather than left to a default case, so a compiler that checks switches over enums
        // can point out a mode added later.
        case Mode::kUnchanged: break;
    }
    return "";
}

}  // namespace scan
