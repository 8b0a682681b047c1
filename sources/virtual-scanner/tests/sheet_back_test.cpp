// The back of a sheet: distinct from its front and from every other sheet's
// back, the sheet number readable from the band, one drawing in the three
// packings; and the front is the chart, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "sheet_back.h"

namespace {

using vscan::chart::Format;
using vscan::chart::Side;
using vscan::chart::SideRow;

Format Sheet(std::uint32_t width, std::uint32_t height, TW_UINT16 pixelType, TW_UINT16 bitDepth,
             std::uint32_t sheet, TW_UINT16 flavor = TWPF_CHOCOLATE) {
    Format f;
    f.width = width;
    f.height = height;
    f.pixelType = pixelType;
    f.bitDepth = bitDepth;
    f.pixelFlavor = flavor;
    f.page = sheet;
    return f;
}

// Reads the sixteen cells of the band in the middle of each cell.
std::uint32_t BandNumber(const std::vector<std::uint8_t>& grayRow) {
    const std::size_t width = grayRow.size();
    std::uint32_t number = 0;
    for (unsigned cell = 0; cell < 16; ++cell) {
        const std::uint8_t level = grayRow[(2 * cell + 1) * width / 32];
        number = number << 1 | (level < 128 ? 1u : 0u);
    }
    return number;
}

TEST(SheetBack, TellsEverySideOfEverySheetApartAndSpellsTheSheet) {
    const std::uint32_t width = 320, height = 200;
    const std::uint32_t bandRow = height / 10;
    std::set<std::vector<std::uint8_t>> bands;
    for (std::uint32_t sheet : {1u, 2u, 3u, 4u, 5u, 1000u}) {
        for (Side side : {Side::Front, Side::Back}) {
            bands.insert(SideRow(Sheet(width, height, TWPT_RGB, 24, sheet), side, bandRow));
        }
        EXPECT_EQ(BandNumber(SideRow(Sheet(width, height, TWPT_GRAY, 8, sheet), Side::Back, bandRow)), sheet);
    }
    EXPECT_EQ(bands.size(), 12u);
    // Away from the band the back is blank paper inside the border.
    const auto paper = SideRow(Sheet(width, height, TWPT_GRAY, 8, 3), Side::Back, height / 2);
    EXPECT_EQ(paper.front(), 0);
    EXPECT_EQ(paper[width / 2], 255);
}

TEST(SheetBack, PixelTypesAndFlavorsAgreeOnEveryPixel) {
    const std::uint32_t width = 203, height = 157;
    for (std::uint32_t row = 0; row < height; ++row) {
        const auto rgb = SideRow(Sheet(width, height, TWPT_RGB, 24, 6), Side::Back, row);
        const auto gray = SideRow(Sheet(width, height, TWPT_GRAY, 8, 6), Side::Back, row);
        const auto vanilla = SideRow(Sheet(width, height, TWPT_GRAY, 8, 6, TWPF_VANILLA), Side::Back, row);
        const auto bw = SideRow(Sheet(width, height, TWPT_BW, 1, 6), Side::Back, row);
        ASSERT_EQ(bw.size(), (width + 7) / 8);
        for (std::uint32_t x = 0; x < width; ++x) {
            ASSERT_EQ(rgb[3 * x], gray[x]);
            ASSERT_EQ(rgb[3 * x + 1], gray[x]);
            ASSERT_EQ(rgb[3 * x + 2], gray[x]);
            ASSERT_EQ(vanilla[x], static_cast<std::uint8_t>(~gray[x]));
            const bool white = (bw[x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(white, gray[x] >= 128) << "row " << row << " x " << x;
        }
        ASSERT_EQ(bw.back() & ((1u << (8 - width % 8)) - 1), 0u) << "spare bits of row " << row;
    }
}

TEST(SheetBack, TheFrontIsTheChart) {
    const Format f = Sheet(97, 61, TWPT_RGB, 24, 4);
    for (std::uint32_t row = 0; row < f.height; ++row) {
        ASSERT_EQ(SideRow(f, Side::Front, row), vscan::chart::Row(f, row));
    }
    std::vector<std::uint8_t> outside(vscan::chart::RowBytes(f), 0xaa);
    vscan::chart::RenderBackRow(f, f.height, outside.data());
    EXPECT_EQ(outside, std::vector<std::uint8_t>(outside.size(), 0xaa));
}

}  // namespace
