#include "chart_image.h"

#include <algorithm>

namespace vscan {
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

std::uint32_t PageOf(const Format& f) { return std::max<std::uint32_t>(f.page, 1); }

enum Kind : std::uint32_t {
    kFrameRow,       // the top and bottom of the frame: black across
    kPageNumberRow,  // sixteen cells that spell the page number in binary
    kBarsRow,        // colour bars, shifted by the page
    kRampRow,        // a gray ramp, reversed on even pages
    kLinesEvenRow,   // one-pixel lines, starting black
    kLinesOddRow,    // the same lines, starting white
};
static_assert(kLinesOddRow + 1 == kRowKinds, "every kind of row is counted");

// The chart's drawing of one kind of row, pixel by pixel to `put(x, c)`;
// every band is a fraction of the image so the chart looks alike at any
// resolution and frame. The band a pixel falls in, x * scale / divisor, is
// kept as a running quotient rather than divided out for each pixel.
template <typename Put>
void DrawRow(const Format& f, std::uint32_t kind, Put put) {
    const std::uint64_t w = f.width;
    const std::uint32_t page = PageOf(f);
    const std::uint64_t border = FrameBorder(f);
    std::uint64_t scale = 0;
    std::uint64_t divisor = 1;
    if (kind == kPageNumberRow || kind == kBarsRow) {
        scale = kind == kPageNumberRow ? 16 : 8;  // sixteen cells, eight bars
        divisor = w;
    } else if (kind == kRampRow && w > 1) {
        scale = 255;
        divisor = w - 1;
    }
    std::uint64_t band = 0;      // x * scale / divisor
    std::uint64_t leftover = 0;  // x * scale % divisor
    for (std::uint64_t x = 0; x < w; ++x) {
        if (x > 0) {
            for (leftover += scale; leftover >= divisor; leftover -= divisor) {
                ++band;
            }
        }
        Rgb c = Gray(0);
        if (kind != kFrameRow && x >= border && x < w - border) {
            switch (kind) {
                case kPageNumberRow:
                    c = ((page >> (15 - band)) & 1) ? Gray(255) : Gray(64);
                    break;
                case kBarsRow:
                    c = kBars[(band + (page - 1)) % 8];
                    break;
                case kRampRow: {
                    const auto v = static_cast<std::uint8_t>(band);
                    c = Gray(page % 2 == 0 ? static_cast<std::uint8_t>(255 - v) : v);
                    break;
                }
                default:
                    c = ((x + (kind == kLinesOddRow ? 1u : 0u)) & 1) ? Gray(255) : Gray(0);
                    break;
            }
        }
        put(static_cast<std::size_t>(x), c);
    }
}

std::uint8_t Luminance(Rgb c) {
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

std::uint64_t FrameBorder(const Format& format) {
    return std::max<std::uint64_t>(1, std::min(format.width, format.height) / 64);
}

bool IsFrameRow(const Format& format, std::uint32_t row) {
    const std::uint64_t border = FrameBorder(format);
    return row < border || row >= format.height - border;
}

bool IsNumberBandRow(const Format& format, std::uint32_t row) {
    const std::uint64_t h = format.height;
    return row >= h / 10 && row < h / 10 + std::max<std::uint64_t>(1, h / 20);
}

std::uint32_t RowKind(const Format& format, std::uint32_t row) {
    const std::uint64_t h = format.height;
    const std::uint64_t y = row;
    if (IsFrameRow(format, row)) {
        return kFrameRow;
    }
    if (y < h * 2 / 5) {
        return IsNumberBandRow(format, row) ? kPageNumberRow : kBarsRow;
    }
    if (y < h * 7 / 10) {
        return kRampRow;
    }
    // The lines' vertical period follows the page.
    const std::uint32_t period = (PageOf(format) - 1) % 4 + 1;
    return ((y / period) & 1) ? kLinesOddRow : kLinesEvenRow;
}

void RenderRow(const Format& format, std::uint32_t row, std::uint8_t* out) {
    if (!IsSupported(format) || row >= format.height || out == nullptr) {
        return;
    }
    const std::uint8_t invert = format.pixelFlavor == TWPF_VANILLA ? 0xff : 0x00;
    const std::uint32_t kind = RowKind(format, row);
    switch (format.pixelType) {
        case TWPT_BW:
            std::fill(out, out + RowBytes(format), std::uint8_t{0});
            DrawRow(format, kind, [&](std::size_t x, Rgb c) {
                const bool white = Luminance(c) >= 128;
                if (white != (invert != 0)) {
                    out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
                }
            });
            break;
        case TWPT_GRAY:
            DrawRow(format, kind, [&](std::size_t x, Rgb c) {
                out[x] = static_cast<std::uint8_t>(Luminance(c) ^ invert);
            });
            break;
        default:
            DrawRow(format, kind, [&](std::size_t x, Rgb c) {
                out[3 * x] = static_cast<std::uint8_t>(c.r ^ invert);
                out[3 * x + 1] = static_cast<std::uint8_t>(c.g ^ invert);
                out[3 * x + 2] = static_cast<std::uint8_t>(c.b ^ invert);
            });
            break;
    }
}

std::vector<std::uint8_t> Row(const Format& format, std::uint32_t row) {
    std::vector<std::uint8_t> bytes(RowBytes(format));
    RenderRow(format, row, bytes.data());
    return bytes;
}

}  // namespace chart
}  // namespace vscan
