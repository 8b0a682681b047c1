/*
 * Draws a page that exists only as arithmetic: PixelAt works out the colour of one pixel from the
 * image size and page number, and RenderRow packs a row of them as 24-bit colour, 8-bit gray or
 * 1-bit black and white. Gray and black and white go through Luminance, so the three types show
 * one drawing. Nothing is kept between calls, so rows can be asked for in any order.
 */
#include "test_chart.h"

#include <algorithm>

namespace korvane {
namespace chart {
namespace {

struct Rgb {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

constexpr Rgb kBars[8] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};

constexpr Rgb Gray(std::uint8_t v) { return Rgb{v, v, v}; }

// The chart's drawing in image coordinates; every band is a fraction of the
// image so the chart looks alike at any resolution and frame.
Rgb PixelAt(const Format& f, std::uint32_t x, std::uint32_t y) {
    const std::uint64_t w = f.width;
    const std::uint64_t h = f.height;
    // Page 0 is drawn as page 1; without this, page - 1 below would wrap around.
    const std::uint32_t page = std::max<std::uint32_t>(f.page, 1);
    // At least one pixel, so tiny images still have a frame; 640 by 480 gives 480 / 64 = 7.
    const std::uint64_t border = std::max<std::uint64_t>(1, std::min(w, h) / 64);
    if (x < border || y < border || x >= w - border || y >= h - border) {
        return Gray(0);
    }
    if (y < h * 2 / 5) {
        // A band of sixteen cells spells the page number in binary.
        if (y >= h / 10 && y < h / 10 + std::max<std::uint64_t>(1, h / 20)) {
            // The cell runs from 0 to 15, which keeps the shift in range. Cell 0 holds bit 15, so
            // page 5 lights cells 13 and 15.
            const unsigned cell = static_cast<unsigned>(x * 16 / w);
            return ((page >> (15 - cell)) & 1) ? Gray(255) : Gray(64);
        }
        // Each page moves the bars one place left: page 2 starts with yellow, and page 9 has the
        // order of page 1 again.
        return kBars[(x * 8 / w + (page - 1)) % 8];
    }
    if (y < h * 7 / 10) {
        const std::uint8_t v = w > 1 ? static_cast<std::uint8_t>(x * 255 / (w - 1)) : 0;
        return Gray(page % 2 == 0 ? static_cast<std::uint8_t>(255 - v) : v);
    }
    // One-pixel lines whose vertical period follows the page.
    const std::uint32_t period = (page - 1) % 4 + 1;
    return ((x + y / period) & 1) ? Gray(255) : Gray(0);
}

std::uint8_t Luminance(Rgb c) {
    // The weights add up to 256, so a gray of v gives (256v + 128) >> 8 = v and keeps its value.
    return static_cast<std::uint8_t>((77u * c.r + 150u * c.g + 29u * c.b + 128u) >> 8);
}

}  // namespace

bool IsSupported(const Format& format) {
    if (format.width == 0 || format.height == 0) {
        return false;
    }
    if (format.pixelFlavor != TWPF_CHOCOLATE && format.pixelFlavor != TWPF_VANILLA) {
        return false;
    }
    return (format.pixelType == TWPT_BW && format.bitDepth == 1) ||
           (format.pixelType == TWPT_GRAY && format.bitDepth == 8) ||
           (format.pixelType == TWPT_RGB && format.bitDepth == 24);
}

std::size_t RowBytes(const Format& format) {
    if (!IsSupported(format)) {
        return 0;
    }
    const std::size_t w = format.width;
    switch (format.pixelType) {
        case TWPT_BW:
            return (w + 7) / 8;
        case TWPT_GRAY:
            return w;
        default:
            return w * 3;
    }
}

void RenderRow(const Format& format, std::uint32_t row, std::uint8_t* out) {
    if (!IsSupported(format) || row >= format.height || out == nullptr) {
        return;
    }
    const std::uint8_t invert = format.pixelFlavor == TWPF_VANILLA ? 0xff : 0x00;
    const std::uint32_t w = format.width;
    switch (format.pixelType) {
        case TWPT_BW: {
            // The loop only sets bits, so the row has to start at zero; this also leaves the spare
            // bits of the last byte zero in both flavors.
            std::fill(out, out + RowBytes(format), std::uint8_t{0});
            for (std::uint32_t x = 0; x < w; ++x) {
                const bool white = Luminance(PixelAt(format, x, row)) >= 128;
                // Chocolate sets a bit for white, vanilla for black.
                if (white != (invert != 0)) {
                    out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
                }
            }
            break;
        }
        case TWPT_GRAY:
            for (std::uint32_t x = 0; x < w; ++x) {
                out[x] = static_cast<std::uint8_t>(Luminance(PixelAt(format, x, row)) ^ invert);
            }
            break;
        default:
            for (std::uint32_t x = 0; x < w; ++x) {
                const Rgb c = PixelAt(format, x, row);
                out[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(c.r ^ invert);
                out[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(c.g ^ invert);
                out[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(c.b ^ invert);
            }
            break;
    }
}

std::vector<std::uint8_t> Row(const Format& format, std::uint32_t row) {
    // An unsupported format gives an empty vector, a row past the end one of zeros.
    std::vector<std::uint8_t> bytes(RowBytes(format));
    RenderRow(format, row, bytes.data());
    return bytes;
}

}  // namespace chart
}  // namespace korvane
