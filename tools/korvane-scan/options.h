// The command line: what the user asked for, checked before any TWAIN call.
#ifndef KORVANE_SCAN_OPTIONS_H
#define KORVANE_SCAN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "output_format.h"

namespace scan {

enum class Action { kScan, kList, kHelp, kVersion };
enum class SourceChoice { kDefault, kByName, kDialog };
enum class Mode { kUnchanged, kBlackWhite, kGray, kColor };
enum class Verbosity { kQuiet, kNormal, kVerbose };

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
    std::string outputPath = "scan.png";
    OutputFormat outputFormat = OutputFormat::kPng;
    TiffCompression tiffCompression = TiffCompression::kLzw;
    Verbosity verbosity = Verbosity::kNormal;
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
