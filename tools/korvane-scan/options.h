// The command line: what the user asked for, checked before any TWAIN call.
#ifndef KORVANE_SCAN_OPTIONS_H
#define KORVANE_SCAN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "batch_names.h"
#include "file_type.h"
#include "scan_area.h"

namespace scan {

enum class Action { kScan, kList, kListOptions, kHelp, kVersion };
enum class SourceChoice { kDefault, kByName, kDialog };
enum class Mode { kUnchanged, kBlackWhite, kGray, kColor };
enum class Verbosity { kQuiet, kNormal, kVerbose };
// How the source sends the image (ICAP_COMPRESSION).
enum class TransferCompression { kUnchanged, kNone, kJpeg };

struct Options {
    Action action = Action::kScan;
    SourceChoice sourceChoice = SourceChoice::kDefault;
    std::string sourceName;
    // 0 leaves the source's resolution as it is.
    std::uint16_t dpi = 0;
    Mode mode = Mode::kUnchanged;
    // 8, or 16 for 16-bit gray and 48-bit RGB (with a gray or color mode).
    std::uint16_t bitsPerSample = 8;
    bool showSourceUI = false;
    TransferCompression transferCompression = TransferCompression::kUnchanged;
    // "-" is standard output.
    std::string outputPath = "scan.png";
    FileType outputFormat = FileType::kPng;
    TiffCompression tiffCompression = TiffCompression::kLzw;
    // JPEG files; PDF pages are JPEG only when it is given.
    int quality = 90;
    bool qualitySet = false;
    std::string title;  // a PDF's document title
    // Into standard output, a pipe or a device: as the image comes, not
    // once it is complete.
    bool stream = false;
    // A block device named as the output may be written onto.
    bool overwriteDevice = false;
    Verbosity verbosity = Verbosity::kNormal;
    // --list-options as JSON (list-options.schema.json).
    bool json = false;
    // Where the recorder writes the session; empty: nothing is recorded.
    std::string recordPath;
    // The session the replay source answers from; empty: a real source.
    std::string replayPath;

    bool areaSet = false;
    ScanArea area;
    bool brightnessSet = false;
    double brightness = 0;  // -1000 to 1000, as TWAIN counts it
    bool contrastSet = false;
    double contrast = 0;
    bool hideIndicators = false;

    // A batch: every sheet (or batchCount images) from the feeder, each page
    // to its own file named by batchNames, or all into the one multi-page
    // TIFF or PDF at outputPath when numberedFiles is false.
    bool batch = false;
    bool numberedFiles = false;
    BatchNames batchNames;
    unsigned long long batchStart = 1;
    unsigned long long batchIncrement = 1;
    int batchCount = -1;  // images; -1 for all
    bool duplex = false;

    // Pages whose ink coverage is below blankPercent are not saved.
    bool skipBlank = false;
    double blankPercent = 0;
};

struct ParseResult {
    bool ok = false;
    Options options;
    // Why the command line was refused, without the program name.
    std::string error;
};

// `args` excludes the program name.
ParseResult ParseOptions(const std::vector<std::string>& args);

const char* HelpText();
// "bw", "gray" or "color"; empty for kUnchanged.
const char* ModeName(Mode mode);

}  // namespace scan

#endif  // KORVANE_SCAN_OPTIONS_H
