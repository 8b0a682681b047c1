// The back of a sheet from the duplex feeder, beside the chart on its
// front: blank paper inside the chart's frame border, crossed by one band
// of sixteen cells that spells the sheet number in binary, black on light
// gray (the front's band is white on dark gray, over colour bars). So a
// host can tell front from back and sheet from sheet by any row it holds.
// Rows come packed as the front's do, in the same pixel types and flavors.
#ifndef KORVANE_VIRTUAL_SCANNER_SHEET_BACK_H
#define KORVANE_VIRTUAL_SCANNER_SHEET_BACK_H

#include <cstdint>
#include <vector>

#include "chart_image.h"

namespace vscan {
namespace chart {

enum class Side { Front, Back };

// The back's rows come in kinds as the front's do (fewer of them): the
// frame, the band, and blank paper between the frame's sides.
constexpr std::uint32_t kBackRowKinds = 3;
// The kind of `row` of the back, below kBackRowKinds; for rows inside it.
std::uint32_t BackRowKind(const Format& format, std::uint32_t row);

// Writes RowBytes(format) bytes of `row` of the back of sheet
// `format.page`; nothing for an unsupported format or a row outside it.
void RenderBackRow(const Format& format, std::uint32_t row, std::uint8_t* out);

// Either side: the front is RenderRow's chart, byte for byte.
void RenderSideRow(const Format& format, Side side, std::uint32_t row, std::uint8_t* out);

// The same row in a vector of its own, for tests.
std::vector<std::uint8_t> SideRow(const Format& format, Side side, std::uint32_t row);

}  // namespace chart
}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_SHEET_BACK_H
