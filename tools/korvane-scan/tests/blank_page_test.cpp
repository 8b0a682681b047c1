// The blank-page judge on pages drawn here: the despeckle, the margin, the
// pixel types, and the rows passed on unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "blank_page.h"

namespace scan {
namespace {

constexpr std::uint32_t kSide = 100;  // pixels; without a resolution the margin is 10 of them

// Keeps the rows it is given; refuses the row numbered `refuseAt`.
class KeptRows : public RowSink {
public:
    bool WriteRow(const std::uint8_t* row) override {
        if (rows.size() == refuseAt) {
            return false;
        }
        rows.emplace_back(row, row + rowBytes);
        return true;
    }
    std::size_t rowBytes = 0;
    std::size_t refuseAt = static_cast<std::size_t>(-1);
    std::vector<std::vector<std::uint8_t>> rows;
};

RowLayout Layout(std::uint16_t pixelType, std::uint16_t bitsPerPixel) {
    RowLayout format;
    format.width = format.height = kSide;
    format.pixelType = pixelType;
    format.bitsPerPixel = bitsPerPixel;
    return format;
}

// Packs a page whose pixel (x, y) is dark when `dark` says so.
std::vector<std::vector<std::uint8_t>> Page(const RowLayout& format, const std::function<bool(int, int)>& dark) {
    std::vector<std::vector<std::uint8_t>> rows(kSide, std::vector<std::uint8_t>(format.RowBytes()));
    for (std::uint32_t y = 0; y < kSide; ++y) {
        std::uint8_t* row = rows[y].data();
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const bool ink = dark(static_cast<int>(x), static_cast<int>(y));
            switch (format.bitsPerPixel) {
                case 1:
                    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (ink ? 0 : 0x80 >> (x % 8)));
                    break;
                case 8: row[x] = ink ? 90 : 230; break;
                case 16: {
                    const std::uint16_t level = ink ? 20000 : 60000;
                    std::memcpy(row + 2 * x, &level, 2);
                    break;
                }
                default: {
                    // A red mark is dark by its luminance, not by any one sample.
                    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(ink ? 200 : 240),
                                                 static_cast<std::uint8_t>(ink ? 30 : 240),
                                                 static_cast<std::uint8_t>(ink ? 30 : 240)};
                    std::memcpy(row + 3 * x, rgb, 3);
                }
            }
        }
    }
    return rows;
}

double Judge(const RowLayout& format, const std::function<bool(int, int)>& dark) {
    KeptRows next;
    next.rowBytes = format.RowBytes();
    BlankPageJudge judge(format, next);
    const auto page = Page(format, dark);
    for (const auto& row : page) {
        EXPECT_TRUE(judge.WriteRow(row.data()));
    }
    EXPECT_EQ(next.rows, page) << "the rows go on unchanged";
    return judge.InkPercent();
}

TEST(BlankPage, InkIsCountedInsideTheMarginAfterTheDespeckle) {
    struct Case {
        const char* what;
        std::function<bool(int, int)> dark;
        double percent;  // of the 80 x 80 pixels inside the margin
    };
    const Case cases[] = {
        {"nothing", [](int, int) { return false; }, 0},
        {"isolated specks", [](int x, int y) { return (x * 7 + y * 13) % 23 == 0 && x % 2 == 0 && y % 3 == 0; }, 0},
        {"a pair of pixels", [](int x, int y) { return y == 50 && (x == 50 || x == 51); }, 0},
        {"three pixels in an L", [](int x, int y) { return (x == 50 && y == 50) || (x == 51 && y == 50) || (x == 50 && y == 51); },
         100.0 * 3 / 6400},
        {"a dot of 3 x 3", [](int x, int y) { return x >= 40 && x < 43 && y >= 40 && y < 43; }, 100.0 * 9 / 6400},
        {"a frame and holes in the margin", [](int x, int y) { return x < 9 || y < 9 || x > 90 || y > 90; }, 0},
        {"a dot across the margin's edge", [](int x, int y) { return x >= 8 && x < 12 && y >= 50 && y < 53; },
         100.0 * 6 / 6400},
        // A line's ends have one dark neighbour: the despeckle takes them.
        {"a line on the first and last rows inside", [](int x, int y) { return (y == 10 || y == 89) && x >= 20 && x < 30; },
         100.0 * 16 / 6400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(Judge(Layout(TWPT_GRAY, 8), c.dark), c.percent);
    }
}

TEST(BlankPage, EveryPixelTypeReadsDarkTheSameWay) {
    const auto dot = [](int x, int y) { return x >= 40 && x < 45 && y >= 60 && y < 62; };
    for (const RowLayout& format :
         {Layout(TWPT_BW, 1), Layout(TWPT_GRAY, 8), Layout(TWPT_GRAY, 16), Layout(TWPT_RGB, 24)}) {
        SCOPED_TRACE(format.bitsPerPixel);
        EXPECT_DOUBLE_EQ(Judge(format, dot), 100.0 * 10 / 6400);
    }
}

TEST(BlankPage, AResolutionSetsTheMarginInMillimetresAndATinyPageIsNeverBlank) {
    RowLayout format = Layout(TWPT_GRAY, 8);
    format.xDpi = format.yDpi = 25.4;  // 20 mm is 20 pixels
    // Columns 20 to 23 inside (column 24 is the line's end).
    EXPECT_DOUBLE_EQ(Judge(format, [](int x, int y) { return x >= 15 && x < 25 && y == 50; }), 100.0 * 4 / 3600);
    format.xDpi = format.yDpi = 127;  // the margins meet
    EXPECT_EQ(Judge(format, [](int, int) { return false; }), -1);
}

TEST(BlankPage, ARowTheWriterRefusesStopsThePage) {
    const RowLayout format = Layout(TWPT_GRAY, 8);
    KeptRows next;
    next.rowBytes = format.RowBytes();
    next.refuseAt = 3;
    BlankPageJudge judge(format, next);
    const std::vector<std::uint8_t> row(format.RowBytes(), 255);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(judge.WriteRow(row.data()));
    }
    EXPECT_FALSE(judge.WriteRow(row.data()));
}

}  // namespace
}  // namespace scan
