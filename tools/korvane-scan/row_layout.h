// The layout of the image being saved, as the writers receive its rows.
//
// Rows reach a writer packed, top row first, in one fixed sense whatever
// the source sent: a zero sample is black (TWAIN's "chocolate"). 1-bit rows
// are MSB first with the spare bits of the last byte zero; RGB rows hold
// R, G, B in that order; 16-bit samples (16-bit gray, 48-bit RGB) are in
// the byte order the source sent them, which is the host's.
#ifndef KORVANE_SCAN_ROW_LAYOUT_H
#define KORVANE_SCAN_ROW_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "KorvaneTwain.h"

namespace scan {

// A page wider or longer than this is a malformed record, not a scan: it
// keeps row sizes and offsets far from overflow.
constexpr std::uint32_t kMaxImageSide = 1u << 24;

struct RowLayout {
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // rows; 0 while not known
    // False for an image of unknown length (a hand scanner's): rows come
    // until the transfer is done, and a writer learns the height at Finish.
    bool heightKnown = true;
    std::uint16_t pixelType = TWPT_RGB;
    std::uint16_t bitsPerPixel = 24;  // 1, 8, 16, 24 or 48
    // How the source's samples read; the rows a writer receives are always
    // chocolate.
    std::uint16_t sourceFlavor = TWPF_CHOCOLATE;
    // How the source's data arrives: TWCP_NONE, rows; TWCP_JPEG, JPEG
    // streams (compressed_page.h), whose samples are always chocolate.
    std::uint16_t sourceCompression = TWCP_NONE;
    double xDpi = 0;  // 0 when unknown
    double yDpi = 0;

    std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8; }
    std::uint16_t BitsPerSample() const {
        return static_cast<std::uint16_t>(pixelType == TWPT_RGB ? bitsPerPixel / 3 : bitsPerPixel);
    }
};

// Describes the image the source announced. False, with the reason in
// words, for anything the tool cannot save: other pixel types or depths,
// planar data, compression other than JPEG of 8-bit gray or colour, or an
// unknown width. An ImageLength of -1 is a
// height not known until the transfer is done.
bool LayoutFromImageInfo(const TW_IMAGEINFO& info, std::uint16_t pixelFlavor, RowLayout* format,
                         std::string* why);

// "1275 x 1650, 24-bit RGB, 150 dpi"; "1275 x ?" while the height is unknown.
std::string DescribeLayout(const RowLayout& format);

}  // namespace scan

#endif  // KORVANE_SCAN_ROW_LAYOUT_H
