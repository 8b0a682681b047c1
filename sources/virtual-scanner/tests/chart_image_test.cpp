// The test chart: packing, determinism and agreement between pixel types,
// which is what lets a host check every byte it received.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chart_image.h"

namespace {

using vscan::chart::Format;

// The pixel flavor is left as Format sets it; tests that need another one change it on the result.
Format Chart(std::uint32_t width, std::uint32_t height, TW_UINT16 pixelType, TW_UINT16 bitDepth,
             std::uint32_t page = 1) {
    Format f;
    f.width = width;
    f.height = height;
    f.pixelType = pixelType;
    f.bitDepth = bitDepth;
    f.page = page;
    return f;
}

// Works out the expected gray from packed colour bytes with the renderer's own weights and
// rounding, so a change there must be made here too.
std::uint8_t Luminance(const std::vector<std::uint8_t>& rgb, std::uint32_t x) {
    return static_cast<std::uint8_t>((77u * rgb[3 * x] + 150u * rgb[3 * x + 1] + 29u * rgb[3 * x + 2] + 128u) >> 8);
}

TEST(TestChart, RowBytesArePackedWithoutPadding) {
    // 17 pixels need (17 + 7) / 8 = 3 bytes; 16 fill exactly 2.
    EXPECT_EQ(vscan::chart::RowBytes(Chart(17, 5, TWPT_BW, 1)), 3u);
    EXPECT_EQ(vscan::chart::RowBytes(Chart(16, 5, TWPT_BW, 1)), 2u);
    EXPECT_EQ(vscan::chart::RowBytes(Chart(17, 5, TWPT_GRAY, 8)), 17u);
    EXPECT_EQ(vscan::chart::RowBytes(Chart(17, 5, TWPT_RGB, 24)), 51u);
}

TEST(TestChart, UnsupportedFormatsHaveNoRows) {
    // Each entry breaks one condition: a zero width or height, a depth that does not match its
    // pixel type, or a pixel type the chart does not draw.
    const Format unsupported[] = {Chart(0, 5, TWPT_RGB, 24), Chart(5, 0, TWPT_RGB, 24),
                                  Chart(5, 5, TWPT_RGB, 8), Chart(5, 5, TWPT_GRAY, 1),
                                  Chart(5, 5, TWPT_PALETTE, 8)};
    for (const Format& f : unsupported) {
        EXPECT_FALSE(vscan::chart::IsSupported(f));
        EXPECT_EQ(vscan::chart::RowBytes(f), 0u);
    }
    // Size, type and depth are valid here, so only the flavor can cause the refusal.
    Format flavor = Chart(5, 5, TWPT_GRAY, 8);
    flavor.pixelFlavor = 7;
    EXPECT_FALSE(vscan::chart::IsSupported(flavor));
}

// Gray is the luminance of the RGB chart and black-and-white its threshold,
// MSB first with the spare bits zero: one drawing in three packings.
TEST(TestChart, PixelTypesAgreeOnEveryPixel) {
    // The width must not be a multiple of 8: 203 leaves 3 pixels and 5 spare bits in the last
    // byte, while with no spare bits the mask below would cover the whole byte.
    const std::uint32_t width = 203, height = 157;
    for (std::uint32_t row = 0; row < height; ++row) {
        const auto rgb = vscan::chart::Row(Chart(width, height, TWPT_RGB, 24), row);
        const auto gray = vscan::chart::Row(Chart(width, height, TWPT_GRAY, 8), row);
        const auto bw = vscan::chart::Row(Chart(width, height, TWPT_BW, 1), row);
        for (std::uint32_t x = 0; x < width; ++x) {
            ASSERT_EQ(gray[x], Luminance(rgb, x)) << "row " << row << " x " << x;
            const bool white = (bw[x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(white, gray[x] >= 128) << "row " << row << " x " << x;
        }
        ASSERT_EQ(bw.back() & ((1u << (8 - width % 8)) - 1), 0u) << "spare bits of row " << row;
    }
}

TEST(TestChart, HasFrameBarsRampAndLines) {
    const std::uint32_t width = 640, height = 480;
    const Format rgb = Chart(width, height, TWPT_RGB, 24);
    const auto top = vscan::chart::Row(rgb, 0);
    for (std::uint8_t byte : top) {
        ASSERT_EQ(byte, 0) << "the top border is black";
    }
    // Row 120 lies in the bars, which end at 192, and below the page number's cells in rows 48 to
    // 71. Each bar is 80 pixels wide, so x 40 is in the first and x 120 in the second.
    const auto bars = vscan::chart::Row(rgb, height / 4);
    EXPECT_EQ(bars[3 * 40], 255);      // white bar: red
    EXPECT_EQ(bars[3 * 40 + 2], 255);  // and blue
    EXPECT_EQ(bars[3 * 120 + 2], 0);   // yellow bar: no blue
    // Page 1 is odd, so its ramp rises to the right: x 50, 300 and 600 give 19, 119 and 239.
    const auto ramp = vscan::chart::Row(Chart(width, height, TWPT_GRAY, 8), height / 2);
    EXPECT_LT(ramp[50], ramp[300]);
    EXPECT_LT(ramp[300], ramp[600]);
    // Row 384 is past 336, where the lines begin; neighbouring pixels alternate there, so two
    // steps bring the same value back.
    const auto lines = vscan::chart::Row(Chart(width, height, TWPT_GRAY, 8), height * 4 / 5);
    EXPECT_NE(lines[100], lines[101]);
    EXPECT_EQ(lines[100], lines[102]);
}

TEST(TestChart, IsDeterministicAndDiffersByPage) {
    const Format page1 = Chart(300, 200, TWPT_RGB, 24, 1);
    const Format page2 = Chart(300, 200, TWPT_RGB, 24, 2);
    bool differs = false;
    for (std::uint32_t row = 0; row < 200; ++row) {
        ASSERT_EQ(vscan::chart::Row(page1, row), vscan::chart::Row(page1, row));
        // Some rows, such as the black frame, are equal on both pages, so one differing row is
        // enough.
        differs = differs || vscan::chart::Row(page1, row) != vscan::chart::Row(page2, row);
    }
    EXPECT_TRUE(differs);
}

TEST(TestChart, VanillaInvertsEverySample) {
    for (const Format& base : {Chart(77, 60, TWPT_GRAY, 8), Chart(77, 60, TWPT_RGB, 24)}) {
        Format vanilla = base;
        vanilla.pixelFlavor = TWPF_VANILLA;
        for (std::uint32_t row = 0; row < 60; ++row) {
            const auto a = vscan::chart::Row(base, row);
            const auto b = vscan::chart::Row(vanilla, row);
            for (std::size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i], static_cast<std::uint8_t>(~b[i]));
            }
        }
    }
    // Black-and-white inverts its pixels, not the spare bits.
    Format bw = Chart(13, 9, TWPT_BW, 1);
    Format bwVanilla = bw;
    bwVanilla.pixelFlavor = TWPF_VANILLA;
    const auto a = vscan::chart::Row(bw, 4);
    const auto b = vscan::chart::Row(bwVanilla, 4);
    EXPECT_EQ(a[0], static_cast<std::uint8_t>(~b[0]));
    // The second byte holds pixels 8 to 12 in its top five bits; those flip while the three spare
    // bits are zero in both flavors, so the XOR is 0xf8.
    EXPECT_EQ(static_cast<std::uint8_t>(a[1] ^ b[1]), 0xf8);
}

TEST(TestChart, RowsOutsideTheImageAreNotWritten) {
    // Rows count from 0, so row 10 is the first one outside; the 0xaa filling would show a write.
    const Format f = Chart(10, 10, TWPT_GRAY, 8);
    std::vector<std::uint8_t> row(10, 0xaa);
    vscan::chart::RenderRow(f, 10, row.data());
    EXPECT_EQ(row, std::vector<std::uint8_t>(10, 0xaa));
}

}  // namespace
