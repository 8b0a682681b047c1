// Takes a whole image from the virtual scanner through DAT_IMAGEMEMXFER and
// checks every byte of it against the test chart.
#ifndef KORVANE_TESTS_VIRTUAL_SCANNER_IMAGE_CHECK_H
#define KORVANE_TESTS_VIRTUAL_SCANNER_IMAGE_CHECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "KorvaneTwain.h"
#include "sheet_back.h"
#include "chart_image.h"

namespace testhost {

struct Strip {
    TW_IMAGEMEMXFER block;
    std::vector<unsigned char> data;  // BytesWritten bytes

    // By value: the packed record's fields cannot bind to references.
    TW_UINT32 rows() const { return block.Rows; }
    TW_UINT32 bytesPerRow() const { return block.BytesPerRow; }
};

// The chart the image info describes.
inline vscan::chart::Format ChartOf(const TW_IMAGEINFO& info, TW_UINT16 flavor, std::uint32_t page) {
    vscan::chart::Format f;
    f.width = static_cast<std::uint32_t>(info.ImageWidth);
    f.height = static_cast<std::uint32_t>(info.ImageLength);
    f.pixelType = static_cast<std::uint16_t>(info.PixelType);
    f.bitDepth = static_cast<std::uint16_t>(info.BitsPerPixel);
    f.pixelFlavor = flavor;
    f.page = page;
    return f;
}

// Compares strips with the chart (or the sheet's back): whole rows in
// order, from the top, each row's packed bytes equal to the chart's and its
// padding zero. `complete` false: the strips may end before the last row.
inline ::testing::AssertionResult StripsMatchChart(const std::vector<Strip>& strips,
                                                   const vscan::chart::Format& format,
                                                   vscan::chart::Side side = vscan::chart::Side::Front,
                                                   bool complete = true) {
    const std::size_t packed = vscan::chart::RowBytes(format);
    std::uint32_t nextRow = 0;
    for (std::size_t s = 0; s < strips.size(); ++s) {
        const TW_IMAGEMEMXFER& b = strips[s].block;
        if (b.Compression != TWCP_NONE || b.Columns != format.width || b.XOffset != 0 ||
            b.YOffset != nextRow || b.BytesPerRow < packed || b.Rows == 0 ||
            b.BytesWritten != b.Rows * b.BytesPerRow || strips[s].data.size() != b.BytesWritten) {
            return ::testing::AssertionFailure()
                   << "strip " << s << ": YOffset " << b.YOffset << " (expected " << nextRow << "), Rows "
                   << b.Rows << ", BytesPerRow " << b.BytesPerRow << ", Columns " << b.Columns
                   << ", BytesWritten " << b.BytesWritten;
        }
        for (std::uint32_t r = 0; r < b.Rows; ++r) {
            const unsigned char* row = strips[s].data.data() + static_cast<std::size_t>(r) * b.BytesPerRow;
            const std::vector<std::uint8_t> expected = vscan::chart::SideRow(format, side, nextRow + r);
            if (std::memcmp(row, expected.data(), packed) != 0) {
                return ::testing::AssertionFailure() << "row " << nextRow + r << " differs from the chart";
            }
            for (std::size_t i = packed; i < b.BytesPerRow; ++i) {
                if (row[i] != 0) {
                    return ::testing::AssertionFailure() << "padding of row " << nextRow + r << " is not zero";
                }
            }
        }
        nextRow += b.Rows;
    }
    if (complete && nextRow != format.height) {
        return ::testing::AssertionFailure() << nextRow << " rows of " << format.height;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testhost

#endif  // KORVANE_TESTS_VIRTUAL_SCANNER_IMAGE_CHECK_H
