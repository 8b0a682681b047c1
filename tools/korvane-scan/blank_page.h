// Judges whether a page is blank while its rows stream to the writer: the
// ink coverage, the share of the page inside a 20 mm margin that is dark
// (below half the white level) once a small despeckle has dropped dark
// pixels with fewer than two dark neighbours. The margin keeps punch holes
// and the sheet's edges out; the despeckle a sensor's noise and dust; a
// light show-through from the other side is not dark. Holds three rows and
// a count per row, so memory stays flat in the page's size.
#ifndef KORVANE_SCAN_BLANK_PAGE_H
#define KORVANE_SCAN_BLANK_PAGE_H

#include <cstdint>
#include <vector>

#include "row_layout.h"
#include "row_sink.h"

namespace scan {

// --skip-blank without a value: a short line of 10-point text covers about
// 0.1 % of an A4 page inside its margins, noise and show-through 0.
constexpr double kDefaultBlankPercent = 0.05;
// The margin left out on every side, and without a resolution the share of
// the width taken for it (20 mm of an A4 page).
constexpr double kBlankMarginMillimetres = 20;
constexpr double kBlankMarginShare = 20.0 / 210.0;

class BlankPageJudge : public RowSink {
public:
    // Rows go on to `next` unchanged.
    BlankPageJudge(const RowLayout& format, RowSink& next);

    bool WriteRow(const std::uint8_t* row) override;

    // Once, after the last row: the ink coverage in percent of the page
    // inside the margin; -1 when the page is too small to hold anything
    // inside it (such a page is never blank).
    double InkPercent();

private:
    void Darken(const std::uint8_t* row, std::vector<std::uint8_t>* dark) const;
    // Counts the ink of the middle of the three rows held.
    void JudgeMiddleRow();

    const RowLayout format_;
    RowSink& next_;
    std::uint32_t marginColumns_;
    std::uint32_t marginRows_;
    // The last three rows' dark pixels, oldest first; a row before the
    // first or after the last is all light.
    std::vector<std::uint8_t> rows_[3];
    std::uint32_t rowsSeen_ = 0;
    std::vector<std::uint32_t> inkPerRow_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_BLANK_PAGE_H
