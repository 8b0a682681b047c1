// Image file formats, chosen by the output file's extension.
#ifndef KORVANE_SCAN_FILE_TYPE_H
#define KORVANE_SCAN_FILE_TYPE_H

#include <cstdint>
#include <string>

namespace scan {

enum class FileType { kPng, kTiff, kBmp, kPnm, kPbm, kPgm, kPpm, kPdf, kJpeg };

// How a TIFF file's strips are stored: LZW unless --compression says
// otherwise; uncompressed writes the rows as they are.
enum class TiffCompression { kNone, kLzw, kDeflate };

// False when the extension (compared without regard to case) names no
// format the tool writes.
bool FileTypeFromPath(const std::string& path, FileType* format);

// By the name --format takes: png, tiff (or tif), bmp, pnm, pbm, pgm, ppm,
// pdf, jpeg (or jpg), in any case.
bool FormatFromName(const std::string& name, FileType* format);
// "png", "tif", ...: the extension of the format's files, without the dot.
const char* FormatExtension(FileType format);

// "PNG", "TIFF", ...
const char* FileTypeName(FileType format);

// True when the format can hold images of the TWAIN pixel type (TWPT_BW,
// TWPT_GRAY, TWPT_RGB): .pbm holds only black and white, .pgm only gray,
// .ppm only colour, JPEG gray and colour; the others hold all three.
bool FileTypeHolds(FileType format, std::uint16_t pixelType);

// True when the format keeps samples of that many bits (1, 8 or 16): BMP
// and JPEG keep no 16-bit samples.
bool FileTypeHoldsDepth(FileType format, std::uint16_t bitsPerSample);

// True for the formats that keep a JPEG stream as it came: JPEG and PDF.
bool FileTypeKeepsJpegStreams(FileType format);

// True for the formats that hold a batch's pages in one file: TIFF and PDF.
bool FileTypeHoldsPages(FileType format);

}  // namespace scan

#endif  // KORVANE_SCAN_FILE_TYPE_H
