// The Korvane Virtual Scanner's test chart, one row at a time.
//
// The chart fills whatever image size it is given: a frame border, colour
// bars, a gray ramp and a fine line pattern, with the bars and lines shifted
// by the page number so that pages differ. Rows come packed exactly as a
// TWAIN memory transfer sends them (without any row padding): 1-bit rows
// MSB first with the spare bits of the last byte zero, 8-bit gray, 24-bit
// RGB chunky. The same inputs always give the same bytes, and no call needs
// more memory than one row, so a host can check every byte it received.
#ifndef KORVANE_VIRTUAL_SCANNER_TEST_CHART_H
#define KORVANE_VIRTUAL_SCANNER_TEST_CHART_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"

namespace vscan {
namespace chart {

struct Format {
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // rows
    std::uint16_t pixelType = TWPT_RGB;
    std::uint16_t bitDepth = 24;
    // TWPF_CHOCOLATE: a zero sample is black; TWPF_VANILLA inverts every
    // sample.
    std::uint16_t pixelFlavor = TWPF_CHOCOLATE;
    std::uint32_t page = 1;  // 1 for the first page
};

// TWPT_BW with 1 bit, TWPT_GRAY with 8, TWPT_RGB with 24, a known flavor and
// a nonzero size.
bool IsSupported(const Format& format);

// Bytes of one packed row; 0 for an unsupported format.
std::size_t RowBytes(const Format& format);

// Shared by both sides of a sheet: the frame's width (pixels on the left and
// right, rows at the top and bottom), whether a row lies in the frame's top
// or bottom, and whether it lies in the band that spells the page number.
std::uint64_t FrameBorder(const Format& format);
bool IsFrameRow(const Format& format, std::uint32_t row);
bool IsNumberBandRow(const Format& format, std::uint32_t row);

// The chart's rows come in a few kinds, and rows of one kind are the same
// bytes: a source draws each kind once per page and copies it after that.
constexpr std::uint32_t kRowKinds = 6;
// The kind of `row`, below kRowKinds; for rows inside the image.
std::uint32_t RowKind(const Format& format, std::uint32_t row);

// Writes RowBytes(format) bytes of `row` (0 is the top row) to `out`. Does
// nothing for an unsupported format or a row outside the image.
void RenderRow(const Format& format, std::uint32_t row, std::uint8_t* out);

// The same row in a vector of its own, for tests.
std::vector<std::uint8_t> Row(const Format& format, std::uint32_t row);

}  // namespace chart
}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_TEST_CHART_H
