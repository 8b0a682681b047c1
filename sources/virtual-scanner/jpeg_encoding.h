// A page, or a strip of it, as one baseline JPEG stream, the way a document
// scanner's firmware compresses it, by the platform's one JPEG encoder
// (codecs/jpeg_encoder.h).
#ifndef KORVANE_VIRTUAL_SCANNER_JPEG_ENCODING_H
#define KORVANE_VIRTUAL_SCANNER_JPEG_ENCODING_H

#include <cstdint>
#include <functional>
#include <vector>

namespace vscan {

struct JpegPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 1;  // 1 (gray) or 3 (R, G, B)
    std::uint32_t xDpi = 0;
    std::uint32_t yDpi = 0;
    // Row `y` of the picture (0 is its top), width * components bytes.
    std::function<const std::uint8_t*(std::uint32_t y)> row;
};

// The whole stream, SOI to EOI, with its tables; false when the encoder
// fails.
bool EncodeJpeg(const JpegPicture& picture, std::vector<std::uint8_t>* stream);

// Drops the quantization and Huffman tables from a stream, leaving the
// abbreviated form that relies on the tables of an earlier stream.
void DropJpegTables(std::vector<std::uint8_t>* stream);

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_JPEG_ENCODING_H
