// Reading back what korvane-scan wrote, with the formats' own libraries
// (libpng, libtiff) or, for the simple formats, by their definition.
#ifndef KORVANE_TESTS_KORVANE_SCAN_DECODED_IMAGE_H
#define KORVANE_TESTS_KORVANE_SCAN_DECODED_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;       // 1 gray, 3 RGB
    int storedBits = 0;     // bits per sample in the file: 1, 8 or 16
    double xDpi = 0;        // 0 when the file holds none
    // 8 bits per sample, top row first, zero black; 1-bit images as 0/255.
    std::vector<std::uint8_t> samples;
    // Instead, for files of 16-bit samples (PNG, TIFF and PNM on Linux).
    std::vector<std::uint16_t> wide;
    std::string error;      // set when the file could not be read

    const std::uint8_t* Row(std::uint32_t y) const { return samples.data() + std::size_t{y} * width * channels; }
};

// By the file's extension: .png .tif .tiff .bmp .pnm .pbm .pgm .ppm.
DecodedImage Decode(const std::string& path);

// The decoders behind Decode; PNG and TIFF come from the platform's
// libraries (libpng and libtiff, or the Windows Imaging Component).
DecodedImage DecodePng(const std::string& path);
DecodedImage DecodeTiff(const std::string& path, unsigned page = 0);
// The pages of a TIFF file, read as its library reads them (0 for none).
unsigned TiffPageCount(const std::string& path);
DecodedImage Failed(const std::string& why);
std::vector<std::uint8_t> ReadAll(const std::string& path);

// The Compression tag of a TIFF file's first page (1 none, 5 LZW); -1 when
// the file is no TIFF or has no such tag.
int TiffCompression(const std::string& path);

// True when the tests run on Wine rather than on Windows or Linux.
bool UnderWine();

// The rows a writer was given (1-bit packed MSB first, zero black), as the
// 8-bit samples Decode returns.
std::vector<std::uint8_t> ExpandRow(const std::uint8_t* row, std::uint32_t width, int bitsPerPixel);

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_DECODED_IMAGE_H
