/*
 * Maps output paths and format names to image formats, and answers what each format can hold.
 * Lookups by path and by name go through one extension table, which also gives a format its
 * extension. The other functions are fixed rules on pixel type, sample depth, pages and JPEG
 * streams; nothing here keeps state.
 */
#include "file_type.h"

#include <cctype>

#include "KorvaneTwain.h"

namespace scan {

namespace {

struct Extension {
    const char* text;
    FileType format;
};

// Order matters where a format has two entries: FormatExtension returns the first, so .tif must
// precede .tiff and .jpg precede .jpeg.
constexpr Extension kExtensions[] = {
    {".png", FileType::kPng}, {".tif", FileType::kTiff}, {".tiff", FileType::kTiff},
    {".bmp", FileType::kBmp}, {".pnm", FileType::kPnm},  {".pbm", FileType::kPbm},
    {".pgm", FileType::kPgm}, {".ppm", FileType::kPpm},  {".pdf", FileType::kPdf},
    {".jpg", FileType::kJpeg}, {".jpeg", FileType::kJpeg},
};

std::string LowerExtension(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    const std::string::size_type dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "scans.d/page" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        // Through unsigned char, because tolower is undefined for the negative values a non-ASCII
        // char can have.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

}  // namespace

bool FileTypeFromPath(const std::string& path, FileType* format) {
    const std::string extension = LowerExtension(path);
    for (const Extension& known : kExtensions) {
        if (extension == known.text) {
            *format = known.format;
            return true;
        }
    }
    return false;
}

bool FormatFromName(const std::string& name, FileType* format) {
    // "tiff" is looked up as ".tiff". A name with its own dot is refused, or "a.png" would become
    // ".a.png" and pass as PNG.
    return !name.empty() && name.find('.') == std::string::npos && FileTypeFromPath("." + name, format);
}

const char* FormatExtension(FileType format) {
    for (const Extension& known : kExtensions) {
        if (known.format == format) {
            return known.text + 1;
        }
    }
    return "";
}

const char* FileTypeName(FileType format) {
    switch (format) {
        case FileType::kPng: return "PNG";
        case FileType::kTiff: return "TIFF";
        case FileType::kBmp: return "BMP";
        case FileType::kPnm: return "PNM";
        case FileType::kPbm: return "PBM";
        case FileType::kPgm: return "PGM";
        case FileType::kPpm: return "PPM";
        case FileType::kPdf: return "PDF";
        case FileType::kJpeg: return "JPEG";
    }
    return "?";
}

bool FileTypeHolds(FileType format, std::uint16_t pixelType) {
    switch (format) {
        case FileType::kPbm: return pixelType == TWPT_BW;
        case FileType::kPgm: return pixelType == TWPT_GRAY;
        case FileType::kPpm: return pixelType == TWPT_RGB;
        case FileType::kJpeg: return pixelType == TWPT_GRAY || pixelType == TWPT_RGB;
        // PNG, TIFF, BMP, PNM and PDF land here; a pixel type outside these three is refused.
        default: return pixelType == TWPT_BW || pixelType == TWPT_GRAY || pixelType == TWPT_RGB;
    }
}

bool FileTypeHoldsDepth(FileType format, std::uint16_t bitsPerSample) {
    // Only a depth of 16 is ever refused; other values pass unchecked.
    return bitsPerSample != 16 || (format != FileType::kBmp && format != FileType::kJpeg);
}

bool FileTypeHoldsPages(FileType format) { return format == FileType::kTiff || format == FileType::kPdf; }

bool FileTypeKeepsJpegStreams(FileType format) { return format == FileType::kJpeg || format == FileType::kPdf; }

}  // namespace scan
