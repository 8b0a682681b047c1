/*
 * Translates between file extensions, format values and display names, and says which pixel types
 * and depths a format can hold. One table serves both directions: a path or bare name is reduced
 * to a lower-case extension and looked up, and a format is looked up to get its extension back.
 */
#include "output_format.h"

#include <cctype>

#include "KorvaneTwain.h"

namespace scan {

namespace {

struct Extension {
    const char* text;
    OutputFormat format;
};

// The order counts: FormatExtension takes the first entry of a format, so TIFF yields "tif". The
// texts must be lower case, as the extension is lowered before the comparison.
constexpr Extension kExtensions[] = {
    {".png", OutputFormat::kPng}, {".tif", OutputFormat::kTiff}, {".tiff", OutputFormat::kTiff},
    {".bmp", OutputFormat::kBmp}, {".pnm", OutputFormat::kPnm},  {".pbm", OutputFormat::kPbm},
    {".pgm", OutputFormat::kPgm}, {".ppm", OutputFormat::kPpm},
};

std::string LowerExtension(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    const std::string::size_type dot = path.find_last_of('.');
    // A dot in a folder name is no extension: in "scans.v2/page" the dot at 5 precedes the slash
    // at 8, so the result is empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        // tolower is undefined for negative values other than EOF, which a plain char above 0x7F
        // may be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

}  // namespace

bool FormatFromPath(const std::string& path, OutputFormat* format) {
    const std::string extension = LowerExtension(path);
    for (const Extension& known : kExtensions) {
        if (extension == known.text) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

bool FormatFromName(const std::string& name, OutputFormat* format) {
    // "TIFF" is looked up as ".TIFF" and matches. Names with a dot are refused, or "a.png" would
    // pass as a format name.
    return !name.empty() && name.find('.') == std::string::npos && FormatFromPath("." + name, format);
}

const char* FormatExtension(OutputFormat format) {
    for (const Extension& known : kExtensions) {
        if (known.format == format) {
            // Skips the dot; the pointer stays valid because it points into a string literal.
            return known.text + 1;
        }
    }
    return "";
}

const char* FormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::kPng: return "PNG";
        case OutputFormat::kTiff: return "TIFF";
        case OutputFormat::kBmp: return "BMP";
        case OutputFormat::kPnm: return "PNM";
        case OutputFormat::kPbm: return "PBM";
        case OutputFormat::kPgm: return "PGM";
        case OutputFormat::kPpm: return "PPM";
    }
    return "?";
}

bool FormatHolds(OutputFormat format, std::uint16_t pixelType) {
    switch (format) {
        case OutputFormat::kPbm: return pixelType == TWPT_BW;
        case OutputFormat::kPgm: return pixelType == TWPT_GRAY;
        case OutputFormat::kPpm: return pixelType == TWPT_RGB;
        // The remaining formats take all three pixel types, but no others.
        default: return pixelType == TWPT_BW || pixelType == TWPT_GRAY || pixelType == TWPT_RGB;
    }
}

bool FormatHoldsDepth(OutputFormat format, std::uint16_t bitsPerSample) {
    return bitsPerSample != 16 || format != OutputFormat::kBmp;
}

}  // namespace scan
