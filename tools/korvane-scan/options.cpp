#include "options.h"

#include <cctype>
#include <cstdlib>

#include "KorvaneTwain.h"
#include "output_file.h"

namespace scan {

namespace {

constexpr long kMaxDpi = 32767;  // the whole part of a TW_FIX32

// A word the command line accepts for a value.
template <typename Value>
struct Word {
    const char* text;
    Value value;
};

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// In any letter case: SANE's backends spell their modes "Color", "Gray".
template <typename Value, std::size_t count>
bool FindWord(const Word<Value> (&words)[count], const std::string& text, Value* value) {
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

constexpr Word<Mode> kModeWords[] = {
    {"bw", Mode::kBlackWhite}, {"lineart", Mode::kBlackWhite}, {"gray", Mode::kGray},
    {"grey", Mode::kGray},     {"color", Mode::kColor},        {"colour", Mode::kColor},
    {"rgb", Mode::kColor},
};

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

// The short options that take a value.
bool TakesValue(const std::string& shortOption) {
    for (const char* option : {"-s", "-r", "-m", "-o", "-f"}) {
        if (shortOption == option) {
            return true;
        }
    }
    return false;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParseResult Run() {
        // Asking for help is never a mistake, whatever else is on the line.
        for (const std::string& arg : args_) {
            if (arg == "-h" || arg == "--help") {
                result_.options.action = Action::kHelp;
                result_.ok = true;
                return result_;
            }
        }
        for (index_ = 0; index_ < args_.size() && result_.error.empty(); ++index_) {
            TakeArgument(args_[index_]);
        }
        if (result_.error.empty()) {
            CheckCombinations();
        }
        result_.ok = result_.error.empty();
        return result_;
    }

private:
    void TakeArgument(const std::string& arg) {
        std::string name = arg;
        std::string inlineValue;
        bool hasInlineValue = false;
        if (arg.compare(0, 2, "--") == 0) {
            const std::string::size_type equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                inlineValue = arg.substr(equals + 1);
                hasInlineValue = true;
            }
        } else if (arg.size() > 2 && arg[0] == '-' && TakesValue(arg.substr(0, 2))) {
            // "-r75", as getopt reads a short option's value.
            name = arg.substr(0, 2);
            inlineValue = arg.substr(2);
            hasInlineValue = true;
        }
        Options& o = result_.options;
        if (name == "-h" || name == "--help") {
            helpSeen_ = true;
        } else if (name == "-V" || name == "--version") {
            versionSeen_ = true;
        } else if (name == "-l" || name == "--list") {
            listSeen_ = true;
        } else if (name == "--select") {
            selectSeen_ = true;
        } else if (name == "--ui") {
            o.showSourceUI = true;
            scanOptionSeen_ = name;
        } else if (name == "-q" || name == "--quiet") {
            quietSeen_ = true;
        } else if (name == "-v" || name == "--verbose") {
            verboseSeen_ = true;
        } else if (name == "-s" || name == "--source") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                if (value.empty()) {
                    Fail("--source needs a source's product name (see --list)");
                }
                o.sourceName = value;
                sourceSeen_ = true;
            }
        } else if (name == "-r" || name == "--dpi" || name == "--resolution") {
            // --resolution is scanimage's spelling.
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                TakeDpi(name, value);
                scanOptionSeen_ = name;
            }
        } else if (name == "-m" || name == "--mode") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                TakeMode(value);
                scanOptionSeen_ = name;
            }
        } else if (name == "--depth") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                if (value == "8" || value == "16") {
                    o.bitsPerSample = static_cast<std::uint16_t>(value == "8" ? 8 : 16);
                } else {
                    Fail("--depth takes 8 or 16 bits per sample, not '" + value + "'");
                }
                scanOptionSeen_ = name;
            }
        } else if (name == "--compression") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                TakeCompression(value);
                scanOptionSeen_ = name;
                compressionSeen_ = true;
            }
        } else if (name == "-o" || name == "--output") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                if (value.empty()) {
                    Fail("--output needs a file name (or - for standard output)");
                }
                o.outputPath = value;
                outputSeen_ = true;
                scanOptionSeen_ = name;
            }
        } else if (name == "-f" || name == "--format") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                if (!FormatFromName(value, &o.outputFormat)) {
                    Fail("--format takes png, tiff, bmp, pnm, pbm, pgm or ppm, not '" + value + "'");
                }
                formatSeen_ = true;
                scanOptionSeen_ = name;
            }
        } else if (name == "--area") {
            std::string value;
            std::string why;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                if (!ParseScanArea(value, &o.area, &why)) {
                    Fail(why);
                }
                o.areaSet = true;
                scanOptionSeen_ = name;
            }
        } else if (name == "--brightness" || name == "--contrast") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                const bool brightness = name == "--brightness";
                TakeLevel(name, value, brightness ? &o.brightness : &o.contrast);
                (brightness ? o.brightnessSet : o.contrastSet) = true;
                scanOptionSeen_ = name;
            }
        } else if (name == "--stream" || name == "--overwrite-device") {
#if defined(_WIN32)
            Fail(name + " is for the pipes and devices of Linux; on Windows the image is written once complete");
#endif
            (name == "--stream" ? o.stream : o.overwriteDevice) = true;
            scanOptionSeen_ = name;
        } else if (name == "--no-indicators") {
            o.hideIndicators = true;
            scanOptionSeen_ = name;
        } else if (name == "-b" || name == "--batch") {
            o.batch = true;
            if (hasInlineValue) {
                std::string why;
                if (!BatchNames::Parse(inlineValue, &o.batchNames, &why)) {
                    Fail(why);
                }
                o.numberedFiles = true;
            }
            scanOptionSeen_ = name;
        } else if (name == "--batch-start" || name == "--batch-increment" || name == "--batch-count") {
            std::string value;
            if (TakeValue(name, hasInlineValue, inlineValue, &value)) {
                TakeBatchNumber(name, value);
                batchOptionSeen_ = name;
                scanOptionSeen_ = name;
            }
        } else if (name == "--batch-double") {
            o.batchIncrement = 2;
            batchOptionSeen_ = name;
            scanOptionSeen_ = name;
        } else if (name == "--duplex") {
            o.duplex = true;
            batchOptionSeen_ = name;
            scanOptionSeen_ = name;
        } else if (!arg.empty() && arg[0] == '-') {
            Fail("unknown option '" + arg + "'");
        } else {
            Fail("unexpected argument '" + arg + "' (the output file goes after --output)");
        }
    }

    bool TakeValue(const std::string& name, bool hasInlineValue, const std::string& inlineValue,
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

    void TakeDpi(const std::string& name, const std::string& value) {
        const long dpi = IsDecimal(value, false) ? std::strtol(value.c_str(), nullptr, 10) : 0;
        if (dpi < 1 || dpi > kMaxDpi) {
            Fail((name == "-r" ? std::string("--dpi") : name) +
                 " takes a whole number of dots per inch from 1 to 32767, not '" + value + "'");
            return;
        }
        result_.options.dpi = static_cast<std::uint16_t>(dpi);
    }

    void TakeLevel(const std::string& name, const std::string& value, double* level) {
        const double number = IsDecimal(value, true) ? std::strtod(value.c_str(), nullptr) : 1e9;
        if (!(number >= -1000 && number <= 1000)) {
            Fail(name + " takes a number from -1000 to 1000 (0 is the source's normal), not '" + value + "'");
            return;
        }
        *level = number;
    }

    void TakeBatchNumber(const std::string& name, const std::string& value) {
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
        const bool digits = !value.empty() && value[0] >= '0' && value[0] <= '9' && *end == '\0';
        Options& o = result_.options;
        if (name == "--batch-count") {
            if (!digits || number < 1 || number > 32767) {
                return Fail("--batch-count takes a number of pages from 1 to 32767, not '" + value + "'");
            }
            o.batchCount = static_cast<int>(number);
        } else if (!digits || number > 999999999 || (name == "--batch-increment" && number < 1)) {
            return Fail(name + " takes a whole number" + (name == "--batch-increment" ? " from 1" : "") +
                        " up to 999999999, not '" + value + "'");
        } else {
            (name == "--batch-start" ? o.batchStart : o.batchIncrement) = number;
        }
    }

    void TakeMode(const std::string& value) {
        if (!FindWord(kModeWords, value, &result_.options.mode)) {
            Fail("--mode takes bw, gray or color, not '" + value + "'");
        }
    }

    void TakeCompression(const std::string& value) {
        if (!FindWord(kCompressionWords, value, &result_.options.tiffCompression)) {
            Fail("--compression takes none, lzw or deflate, not '" + value + "'");
        }
    }

    void CheckCombinations() {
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
        o.verbosity = quietSeen_ ? Verbosity::kQuiet
                                 : (verboseSeen_ ? Verbosity::kVerbose : Verbosity::kNormal);
        if (sourceSeen_ && selectSeen_) {
            return Fail("--source and --select cannot be used together");
        }
        o.sourceChoice = sourceSeen_ ? SourceChoice::kByName
                                     : (selectSeen_ ? SourceChoice::kDialog : SourceChoice::kDefault);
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
            BatchNames::Parse(std::string("scan-%d.") + (formatSeen_ ? FormatExtension(o.outputFormat) : "png"),
                              &o.batchNames, &unused);
            o.numberedFiles = true;
        }
        const std::string named = o.numberedFiles ? o.batchNames.pattern() : o.outputPath;
        if (!formatSeen_) {
            if (IsStandardOutput(o.outputPath) && !o.numberedFiles) {
                o.outputFormat = FileType::kPnm;
            } else if (!FileTypeFromPath(named, &o.outputFormat)) {
                return Fail("cannot tell the image format of '" + named +
                            "': end the name in .png, .tif, .tiff, .bmp, .pnm, .pbm, .pgm or .ppm, or use --format");
            }
        }
        if (o.batch && !o.numberedFiles && o.outputFormat != FileType::kTiff) {
            return Fail("only a TIFF file holds many pages: use --output FILE.tif, or --batch=PATTERN for one "
                        "file per page, such as --batch=page-%03d.png");
        }
        if (o.stream && (o.outputFormat == FileType::kTiff || o.outputFormat == FileType::kBmp)) {
            return Fail(std::string("--stream cannot write a ") + FileTypeName(o.outputFormat) +
                        " file, which is completed out of order: use .png or .pnm");
        }
        if (compressionSeen_ && o.outputFormat != FileType::kTiff) {
            return Fail(std::string("--compression is for TIFF files; a ") + FileTypeName(o.outputFormat) +
                        " file has its own");
        }
        if (o.mode != Mode::kUnchanged && !FileTypeHolds(o.outputFormat, PixelTypeOf(o.mode))) {
            return Fail(std::string("a ") + FileTypeName(o.outputFormat) + " file cannot hold a " +
                        ModeName(o.mode) + " image: use another --mode, or .png, .tif, .bmp or .pnm");
        }
        if (o.bitsPerSample == 16 && o.mode != Mode::kGray && o.mode != Mode::kColor) {
            return Fail("--depth 16 is for gray and color scans: add --mode gray or --mode color");
        }
        if (!FileTypeHoldsDepth(o.outputFormat, o.bitsPerSample)) {
            return Fail(std::string("a ") + FileTypeName(o.outputFormat) +
                        " file cannot hold 16-bit samples: use .png, .tif or .pnm");
        }
    }

    void Fail(const std::string& message) {
        if (result_.error.empty()) {
            result_.error = message;
        }
    }

    const std::vector<std::string>& args_;
    std::size_t index_ = 0;
    ParseResult result_;
    bool helpSeen_ = false;
    bool versionSeen_ = false;
    bool listSeen_ = false;
    bool selectSeen_ = false;
    bool sourceSeen_ = false;
    bool quietSeen_ = false;
    bool verboseSeen_ = false;
    bool compressionSeen_ = false;
    bool outputSeen_ = false;
    bool formatSeen_ = false;
    // The last option that only makes sense in a batch, for messages.
    std::string batchOptionSeen_;
    // The last option that only makes sense for a scan, for messages.
    std::string scanOptionSeen_;
};

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) { return Parser(args).Run(); }

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::kBlackWhite: return "bw";
        case Mode::kGray: return "gray";
        case Mode::kColor: return "color";
        case Mode::kUnchanged: break;
    }
    return "";
}

const char* HelpText() {
    return "Usage: korvane-scan [OPTION]...\n"
           "Scan a page (or every page in the feeder) from a TWAIN source and save it.\n"
           "\n"
           "Choosing the source:\n"
           "  -l, --list           list the installed sources, one per line, and exit\n"
           "  -s, --source NAME    scan with the source of this product name\n"
           "      --select         pick the source in the TWAIN selection dialog\n"
           "                       (without either: the Data Source Manager's default source)\n"
           "\n"
           "Scan settings (without them the source keeps its current settings):\n"
           "  -r, --dpi N          resolution in dots per inch, for example 150 or 300\n"
           "      --resolution N   the same, as scanimage spells it\n"
           "  -m, --mode MODE      bw (1-bit black and white), gray (8-bit) or color (24-bit RGB);\n"
           "                       SANE's Lineart, Gray and Color too, in any letter case\n"
           "      --depth 16       16 bits per sample with --mode gray or color (PNG, TIFF, PNM)\n"
           "      --area AREA      the part of the page to scan: a paper size (a3, a4, a5, a6, b5,\n"
           "                       letter, legal) or WIDTHxHEIGHT[+LEFT+TOP] in millimetres\n"
           "      --brightness N   from -1000 to 1000; 0 is the source's normal\n"
           "      --contrast N     from -1000 to 1000\n"
           "      --no-indicators  ask the source not to show its progress indicators\n"
           "      --ui             show the source's own dialog; the scan starts from there\n"
           "\n"
           "Batches, from the document feeder:\n"
           "  -b, --batch[=PATTERN]  every sheet in the feeder, each page to a file named by\n"
           "                       PATTERN (default scan-%d.png; %03d gives 001, 002, ...),\n"
           "                       or with --output FILE.tif all pages in one TIFF file\n"
           "      --batch-count N  only N pages (each side is a page)\n"
           "      --batch-start N  the first page's number (default 1)\n"
           "      --batch-increment N  the step between numbers (default 1)\n"
           "      --batch-double   a step of 2\n"
           "      --duplex         both sides of each sheet: front, then back\n"
           "\n"
           "Output:\n"
           "  -o, --output FILE    where to save the image (default scan.png), - for standard\n"
           "                       output; the extension picks the format:\n"
           "                       .png .tif .tiff .bmp .pnm .pbm .pgm .ppm\n"
           "  -f, --format FMT     png, tiff, bmp, pnm, pbm, pgm or ppm, whatever the name\n"
           "                       (standard output is pnm unless told)\n"
           "      --compression C  how a TIFF file is stored: lzw (the default), deflate or none\n"
#if !defined(_WIN32)
           "      --stream         into standard output, a pipe or a device: write the image as\n"
           "                       it comes (PNG, PNM), not once complete\n"
           "      --overwrite-device  let --output name a block device (a disk) to write onto\n"
#endif
           "  -q, --quiet          print nothing but errors and warnings\n"
           "  -v, --verbose        print each TWAIN request and its result as it goes\n"
           "  -h, --help           show this help and exit\n"
           "  -V, --version        show the version and exit\n"
           "\n"
           "While an image arrives a progress bar is drawn on stderr when it is a terminal.\n"
           "A file appears only once its image has arrived; Ctrl+C cancels the scan. Pages the\n"
           "source holds beyond those asked for are named in a warning, never dropped silently.\n"
           "\n"
           "Environment:\n"
#if defined(_WIN32)
           "  TMP, TEMP            the temporary folder for -o - (the system's otherwise)\n"
#else
           "  KORVANE_TWAIN_PATH   more folders of TWAIN sources (*.ds), colon-separated, after\n"
           "                       the twain_32 folder beside the tool\n"
           "  KORVANE_TWAIN_SELECT the product name of the source taken without --source\n"
           "  TMPDIR               the temporary folder for -o - (default /tmp)\n"
#endif
           "\n"
           "Examples:\n"
           "  korvane-scan --list\n"
           "  korvane-scan --dpi 300 --mode color --output page.png\n"
           "  korvane-scan --source \"Korvane Virtual Scanner\" --mode bw -o page.tif\n"
           "  korvane-scan --batch=page-%03d.png --duplex --dpi 200\n"
           "  korvane-scan --batch --duplex --mode gray -o document.tif\n"
           "  korvane-scan --area a5 --mode gray -o - | pnmtopng > a5.png\n"
           "\n"
           "Exit status:\n"
           "  0  the image was saved          4  the TWAIN source or manager failed, or sent\n"
           "  1  the command line was wrong      an image the tool cannot take\n"
           "  2  no such source               5  the output could not be written, or its\n"
           "                                     format cannot hold the image sent\n"
           "  3  the scan was cancelled       6  the document feeder is empty\n"
           "A batch that stops midway keeps the pages saved before the one that failed.\n";
}

}  // namespace scan
