// The rows a source copies must be the chart's own, for both sides of every
// page, pixel type, flavor and size, padding included; one PageRows serves
// the whole table, so rows kept from an earlier page, side or stride would
// show.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "chart_rows.h"
#include "sheet_back.h"
#include "chart_image.h"

namespace {

using vscan::chart::Format;
using vscan::chart::Side;

struct Case {
    std::uint32_t width;
    std::uint32_t height;
    TW_UINT16 pixelType;
    TW_UINT16 bitDepth;
    TW_UINT16 flavor;
    std::size_t padding;
};

TEST(ChartRows, EveryRowIsTheChartsOwnWithZeroPadding) {
    // Tiny images, where the bands collapse into the frame, and sizes whose
    // bands end on odd rows.
    const Case cases[] = {
        {1, 1, TWPT_RGB, 24, TWPF_CHOCOLATE, 0},   {2, 3, TWPT_GRAY, 8, TWPF_CHOCOLATE, 1},
        {9, 13, TWPT_BW, 1, TWPF_CHOCOLATE, 3},    {203, 157, TWPT_RGB, 24, TWPF_CHOCOLATE, 3},
        {203, 157, TWPT_GRAY, 8, TWPF_VANILLA, 1}, {203, 157, TWPT_BW, 1, TWPF_VANILLA, 0},
        {130, 700, TWPT_BW, 1, TWPF_CHOCOLATE, 2}, {640, 61, TWPT_RGB, 24, TWPF_VANILLA, 0},
    };
    vscan::chart::PageRows rows;
    for (const Case& c : cases) {
        // Pages 1 to 5 cover every line period and both ramp directions.
        for (std::uint32_t sheet = 0; sheet < 10; ++sheet) {
            const std::uint32_t page = sheet / 2 + 1;
            const Side side = sheet % 2 == 0 ? Side::Front : Side::Back;
            Format f;
            f.width = c.width;
            f.height = c.height;
            f.pixelType = c.pixelType;
            f.bitDepth = c.bitDepth;
            f.pixelFlavor = c.flavor;
            f.page = page;
            const std::size_t packed = vscan::chart::RowBytes(f);
            rows.Prepare(f, packed + c.padding, side);
            ASSERT_EQ(rows.stride(), packed + c.padding);
            for (std::uint32_t y = 0; y < c.height; ++y) {
                const std::uint8_t* row = rows.Row(y);
                ASSERT_NE(row, nullptr);
                const std::vector<std::uint8_t> expected = vscan::chart::SideRow(f, side, y);
                ASSERT_EQ(std::memcmp(row, expected.data(), packed), 0)
                    << c.width << " x " << c.height << ", type " << c.pixelType << ", page " << page
                    << (side == Side::Back ? " back" : " front") << ", row " << y;
                for (std::size_t i = packed; i < rows.stride(); ++i) {
                    ASSERT_EQ(row[i], 0) << "padding of row " << y;
                }
            }
            EXPECT_EQ(rows.Row(c.height), nullptr);
        }
    }
}

TEST(ChartRows, UnsupportedFormatHasNoRows) {
    vscan::chart::PageRows rows;
    Format f;
    f.width = 10;
    f.height = 10;
    f.pixelType = TWPT_GRAY;
    f.bitDepth = 8;
    rows.Prepare(f, 10);
    ASSERT_NE(rows.Row(0), nullptr);
    f.bitDepth = 1;
    rows.Prepare(f, 10);
    EXPECT_EQ(rows.Row(0), nullptr);
}

}  // namespace
