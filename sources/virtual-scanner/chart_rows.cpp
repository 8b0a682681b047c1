/*
 * Keeps a page's rows so that a repeated chart row is looked up instead of drawn again. Prepare
 * fixes the page and empties the cache when anything about it changed; Row then picks a slot by
 * the row's kind and fills it on first use.
 */
#include "chart_rows.h"

#include <algorithm>

static_assert(vscan::chart::kBackRowKinds <= vscan::chart::kRowKinds, "a back's rows fit the front's room");

namespace vscan {
namespace chart {
namespace {

bool SameFormat(const Format& a, const Format& b) {
    return a.width == b.width && a.height == b.height && a.pixelType == b.pixelType &&
           a.bitDepth == b.bitDepth && a.pixelFlavor == b.pixelFlavor && a.page == b.page;
}

}  // namespace

void PageRows::Prepare(const Format& format, std::size_t stride, Side side, Paper paper) {
    if (!IsSupported(format)) {
        format_ = format;
        side_ = side;
        paper_ = paper;
        // A zero stride is what makes Row return null.
        stride_ = 0;
        rows_.clear();
        drawn_.fill(false);
        return;
    }
    // Raised before the comparison, so a short stride can't overrun a slot and still matches the
    // stored one.
    stride = std::max(stride, RowBytes(format));
    // The paper counts too: document rows overwrite the first slot whatever its drawn flag says,
    // so a return to the chart must start afresh.
    if (SameFormat(format, format_) && stride == stride_ && side == side_ && paper == paper_) {
        return;
    }
    format_ = format;
    side_ = side;
    paper_ = paper;
    stride_ = stride;
    // Zeroed, so the padding after each row is zero once drawn.
    rows_.assign(kRowKinds * stride_, 0);
    drawn_.fill(false);
}

const std::uint8_t* PageRows::Row(std::uint32_t row) {
    if (stride_ == 0 || row >= format_.height) {
        return nullptr;
    }
    if (paper_ != Paper::Chart) {
        // Every row differs: drawn into the first row's room each time.
        RenderDocumentRow(format_, paper_, row, rows_.data());
        return rows_.data();
    }
    const std::uint32_t kind = side_ == Side::Back ? BackRowKind(format_, row) : RowKind(format_, row);
    std::uint8_t* bytes = rows_.data() + kind * stride_;
    if (!drawn_[kind]) {
        RenderSideRow(format_, side_, row, bytes);
        drawn_[kind] = true;
    }
    return bytes;
}

}  // namespace chart
}  // namespace vscan
