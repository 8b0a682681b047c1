// The test chart's rows, drawn once per page and copied after that.
//
// Drawing a row costs a few dozen instructions per byte; a page has only
// kRowKinds different rows (a sheet's back kBackRowKinds). PageRows keeps
// each kind once, padded to the transfer's row stride, so serving a row is
// a single copy and a source runs at the speed of memory. The bytes are
// RenderSideRow's, drawn by it.
#ifndef KORVANE_VIRTUAL_SCANNER_CHART_ROWS_H
#define KORVANE_VIRTUAL_SCANNER_CHART_ROWS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document_page.h"
#include "sheet_back.h"
#include "chart_image.h"

namespace vscan {
namespace chart {

class PageRows {
public:
    // The side of the page to serve, each row `stride` bytes (at least
    // RowBytes(format); the rest zero). Rows already drawn are kept when
    // nothing changed. A `paper` other than Chart serves that document
    // page instead of the side, each row drawn as it is asked for.
    void Prepare(const Format& format, std::size_t stride, Side side = Side::Front, Paper paper = Paper::Chart);

    // Row `row` of the page, `stride` bytes, valid until the next Prepare;
    // null for an unsupported format or a row outside the image.
    const std::uint8_t* Row(std::uint32_t row);

    std::size_t stride() const { return stride_; }

private:
    Format format_{};
    Side side_ = Side::Front;
    Paper paper_ = Paper::Chart;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> rows_;  // kRowKinds rows of stride_ bytes
    std::array<bool, kRowKinds> drawn_{};
};

}  // namespace chart
}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_CHART_ROWS_H
