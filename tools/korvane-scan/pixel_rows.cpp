/*
 * Places pixels within packed rows and brings a source's row into the form the writers expect. The
 * normalizing and the test for whether it is needed share one mask for the last byte, so the two
 * must change together.
 */
#include "pixel_rows.h"

#include <cstring>

namespace scan {

void CopyPixels(const std::uint8_t* from, std::uint32_t columns, std::uint16_t bitsPerPixel,
                std::uint8_t* to, std::uint32_t firstColumn) {
    if (bitsPerPixel != 1) {
        const std::size_t bytesPerPixel = bitsPerPixel / 8;
        std::memcpy(to + static_cast<std::size_t>(firstColumn) * bytesPerPixel, from,
                    static_cast<std::size_t>(columns) * bytesPerPixel);
        return;
    }
    for (std::uint32_t i = 0; i < columns; ++i) {
        // The leftmost pixel is the highest bit: column 10 lies in byte 1 under mask 0x80 >> 2 =
        // 0x20.
        const bool set = (from[i / 8] >> (7 - i % 8)) & 1;
        const std::uint32_t column = firstColumn + i;
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (column % 8));
        if (set) {
            to[column / 8] = static_cast<std::uint8_t>(to[column / 8] | mask);
        } else {
            // Zeros are written as well as ones, since the target may hold older pixels.
            to[column / 8] = static_cast<std::uint8_t>(to[column / 8] & ~mask);
        }
    }
}

namespace {

// The bits of a row's last byte that hold pixels.
std::uint8_t LastByteMask(const RowLayout& format) {
    // Ten 1-bit pixels in 2 bytes leave 16 - 10 = 6 spare bits, giving mask 0xC0; with no spare
    // bits it is 0xFF.
    const unsigned spareBits = static_cast<unsigned>(format.RowBytes() * 8 - static_cast<std::size_t>(format.width) *
                                                                                format.bitsPerPixel);
    return static_cast<std::uint8_t>(0xFFu << spareBits);
}

}  // namespace

void NormalizeRow(const RowLayout& format, std::uint8_t* row) {
    const std::size_t bytes = format.RowBytes();
    // Inverting comes before the masking, or the cleared spare bits would turn into ones.
    if (format.sourceFlavor == TWPF_VANILLA) {
        for (std::size_t i = 0; i < bytes; ++i) {
            row[i] = static_cast<std::uint8_t>(~row[i]);
        }
    }
    // Indexes the last byte, so a row must have at least one.
    row[bytes - 1] = static_cast<std::uint8_t>(row[bytes - 1] & LastByteMask(format));
}

bool IsNormalRow(const RowLayout& format, const std::uint8_t* row) {
    const std::uint8_t last = row[format.RowBytes() - 1];
    return format.sourceFlavor != TWPF_VANILLA && (last & LastByteMask(format)) == last;
}

}  // namespace scan
