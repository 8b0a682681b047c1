// Packs a row of grays (8-bit levels, 0 black) into a format's samples: one
// bit per pixel for TWPT_BW (white from 128 up), the level itself for gray,
// three equal samples for RGB, inverted for TWPF_VANILLA.
#ifndef KORVANE_VIRTUAL_SCANNER_GRAY_ROWS_H
#define KORVANE_VIRTUAL_SCANNER_GRAY_ROWS_H

#include <algorithm>
#include <cstdint>

#include "chart_image.h"

namespace vscan {
namespace chart {

// `level(x)` gives pixel x's level; `out` holds RowBytes(format) bytes.
template <typename Level>
void PackGrayRow(const Format& format, std::uint8_t* out, Level level) {
    const std::uint8_t invert = format.pixelFlavor == TWPF_VANILLA ? 0xff : 0x00;
    const std::uint32_t w = format.width;
    if (format.pixelType == TWPT_BW) {
        std::fill(out, out + RowBytes(format), std::uint8_t{0});
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool white = level(x) >= 128;
            if (white != (invert != 0)) {
                out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
            }
        }
        return;
    }
    const std::size_t samples = format.pixelType == TWPT_GRAY ? 1 : 3;
    for (std::uint32_t x = 0; x < w; ++x) {
        const auto v = static_cast<std::uint8_t>(level(x) ^ invert);
        std::fill_n(out + samples * x, samples, v);
    }
}

}  // namespace chart
}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_GRAY_ROWS_H
