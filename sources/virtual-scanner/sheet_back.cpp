#include "sheet_back.h"

#include "gray_rows.h"

namespace vscan {
namespace chart {
namespace {

constexpr std::uint8_t kPaper = 255;
constexpr std::uint8_t kInk = 0;
constexpr std::uint8_t kClearCell = 192;

enum BackKind : std::uint32_t {
    kFrameRow,  // the top and bottom of the frame: black across
    kBandRow,   // the sheet number's sixteen cells
    kPaperRow,  // blank paper between the frame's sides
};
static_assert(kPaperRow + 1 == kBackRowKinds, "every kind of row is counted");

// Only grays: the gray value is its own luminance, so the three pixel types
// agree as they do on the front.
std::uint8_t BackLevelAt(const Format& f, std::uint32_t kind, std::uint32_t x) {
    const std::uint64_t w = f.width;
    const std::uint64_t border = FrameBorder(f);
    if (kind == kFrameRow || x < border || x >= w - border) {
        return kInk;
    }
    if (kind == kBandRow) {
        const unsigned cell = static_cast<unsigned>(x * 16 / w);
        return ((f.page >> (15 - cell)) & 1) ? kInk : kClearCell;
    }
    return kPaper;
}

}  // namespace

std::uint32_t BackRowKind(const Format& format, std::uint32_t row) {
    if (IsFrameRow(format, row)) {
        return kFrameRow;
    }
    // Where the front has its page band, so one row shows both.
    return IsNumberBandRow(format, row) ? kBandRow : kPaperRow;
}

void RenderBackRow(const Format& format, std::uint32_t row, std::uint8_t* out) {
    if (!IsSupported(format) || row >= format.height || out == nullptr) {
        return;
    }
    const std::uint32_t kind = BackRowKind(format, row);
    PackGrayRow(format, out, [&](std::uint32_t x) { return BackLevelAt(format, kind, x); });
}

void RenderSideRow(const Format& format, Side side, std::uint32_t row, std::uint8_t* out) {
    if (side == Side::Back) {
        RenderBackRow(format, row, out);
    } else {
        RenderRow(format, row, out);
    }
}

std::vector<std::uint8_t> SideRow(const Format& format, Side side, std::uint32_t row) {
    std::vector<std::uint8_t> bytes(RowBytes(format));
    RenderSideRow(format, side, row, bytes.data());
    return bytes;
}

}  // namespace chart
}  // namespace vscan
