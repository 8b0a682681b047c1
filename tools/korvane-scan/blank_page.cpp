/*
 * Counts a page's dark pixels as its rows pass through to the next sink, and turns the count into
 * a percentage after the last row. WriteRow forwards a row, reduces it to one light or dark byte
 * per pixel and keeps it in a window of three rows. A row is counted once the row below it has
 * arrived, so counting runs one row behind. InkPercent counts the row still pending and only then
 * leaves out the top and bottom margins, since the number of rows is settled by that time.
 */
#include "blank_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scan {

namespace {

// Rounds to whole pixels: at 300 dpi, 20 / 25.4 * 300 gives 236, and without a resolution a width
// of 2480 gives 236 too.
std::uint32_t Margin(double dpi, std::uint32_t width) {
    return static_cast<std::uint32_t>(dpi > 0 ? std::lround(kBlankMarginMillimetres / 25.4 * dpi)
                                              : std::lround(kBlankMarginShare * width));
}

std::uint32_t Sample16(const std::uint8_t* at) {
    std::uint16_t v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

}  // namespace

BlankPageJudge::BlankPageJudge(const RowLayout& format, RowSink& next)
    : format_(format),
      next_(next),
      marginColumns_(Margin(format.xDpi, format.width)),
      marginRows_(Margin(format.yDpi > 0 ? format.yDpi : format.xDpi, format.width)) {
    for (std::vector<std::uint8_t>& row : rows_) {
        row.assign(format.width, 0);
    }
}

// Brings each format to 0 to 65535 so that one threshold serves them all: times 257, 8-bit 255
// becomes 65535, gray 127 (32639) is dark and 128 (32896) is light.
void BlankPageJudge::Darken(const std::uint8_t* row, std::vector<std::uint8_t>* dark) const {
    const std::uint32_t w = format_.width;
    const bool wide = format_.BitsPerSample() == 16;
    for (std::uint32_t x = 0; x < w; ++x) {
        std::uint32_t level;  // 0 to 65535
        if (format_.pixelType == TWPT_BW) {
            level = (row[x / 8] >> (7 - x % 8)) & 1 ? 65535 : 0;
        } else if (format_.pixelType == TWPT_GRAY) {
            level = wide ? Sample16(row + 2 * x) : row[x] * 257u;
        } else {
            const std::uint32_t r = wide ? Sample16(row + 6 * x) : row[3 * x] * 257u;
            const std::uint32_t g = wide ? Sample16(row + 6 * x + 2) : row[3 * x + 1] * 257u;
            const std::uint32_t b = wide ? Sample16(row + 6 * x + 4) : row[3 * x + 2] * 257u;
            level = (r * 299 + g * 587 + b * 114) / 1000;
        }
        (*dark)[x] = level < 32768 ? 1 : 0;
    }
}

bool BlankPageJudge::WriteRow(const std::uint8_t* row) {
    if (!next_.WriteRow(row)) {
        return false;
    }
    // The oldest buffer moves to the end and is overwritten, so no row allocates a new one.
    std::rotate(rows_, rows_ + 1, rows_ + 3);
    Darken(row, &rows_[2]);
    if (++rowsSeen_ >= 2) {
        JudgeMiddleRow();
    }
    return true;
}

void BlankPageJudge::JudgeMiddleRow() {
    const std::vector<std::uint8_t>& above = rows_[0];
    const std::vector<std::uint8_t>& middle = rows_[1];
    const std::vector<std::uint8_t>& below = rows_[2];
    // A pixel's neighbours always lie inside the row: the margin is at
    // least one pixel.
    const std::uint32_t margin = std::max<std::uint32_t>(marginColumns_, 1);
    std::uint32_t ink = 0;
    for (std::uint32_t x = margin; x + margin < format_.width; ++x) {
        if (middle[x] == 0) {
            continue;
        }
        // Two dark pixels that touch only each other have one neighbour each and are dropped;
        // three in an L have two each and all count.
        const unsigned neighbours = above[x - 1] + above[x] + above[x + 1] + middle[x - 1] + middle[x + 1] +
                                    below[x - 1] + below[x] + below[x + 1];
        ink += neighbours >= 2 ? 1 : 0;
    }
    inkPerRow_.push_back(ink);
}

double BlankPageJudge::InkPercent() {
    if (rowsSeen_ == 0) {
        return -1;
    }
    // The last row, with nothing below it.
    std::rotate(rows_, rows_ + 1, rows_ + 3);
    std::fill(rows_[2].begin(), rows_[2].end(), std::uint8_t{0});
    JudgeMiddleRow();
    // inkPerRow_[i] is the count of row i (the first row's came with the second).
    const std::uint32_t rows = rowsSeen_;
    // This also keeps the unsigned subtractions below from wrapping and the area above zero.
    if (rows <= 2 * marginRows_ || format_.width <= 2 * std::max<std::uint32_t>(marginColumns_, 1)) {
        return -1;
    }
    unsigned long long ink = 0;
    for (std::uint32_t r = marginRows_; r < rows - marginRows_; ++r) {
        ink += inkPerRow_[r];
    }
    const std::uint32_t margin = std::max<std::uint32_t>(marginColumns_, 1);
    const double area = static_cast<double>(rows - 2 * marginRows_) * (format_.width - 2 * margin);
    return 100.0 * static_cast<double>(ink) / area;
}

}  // namespace scan
