/*
 * Draws a scan's progress on one line of stderr, going back over it with a carriage return
 * whenever the whole percentage changes, until Finish, called directly or by the destructor, ends
 * the line.
 */
#include "progress_bar.h"

#include <cstdio>

namespace scan {

namespace {
constexpr int kBarWidth = 32;
}  // namespace

// A total of zero turns the bar off, which also keeps Update and Draw from dividing by zero.
ProgressBar::ProgressBar(bool enabled, std::uint32_t totalRows) : enabled_(enabled && totalRows > 0), totalRows_(totalRows) {
    if (enabled_) {
        Draw(0);
    }
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(std::uint32_t rows) {
    if (!enabled_ || finished_) {
        return;
    }
    const int percent = static_cast<int>(std::uint64_t{rows} * 100 / totalRows_);
    // Redrawn only when the figure changes, not for every strip.
    if (percent != drawnPercent_) {
        Draw(rows);
    }
}

void ProgressBar::Finish() {
    if (enabled_ && !finished_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    finished_ = true;
}

void ProgressBar::Draw(std::uint32_t rows) {
    // At 825 of 1650 rows this gives 50 percent and 16 of the 32 cells.
    const int percent = static_cast<int>(std::uint64_t{rows} * 100 / totalRows_);
    const int filled = static_cast<int>(std::uint64_t{rows} * kBarWidth / totalRows_);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\rscanning [%s] %3d%%  %u of %u rows", bar, percent, static_cast<unsigned>(rows),
                 static_cast<unsigned>(totalRows_));
    std::fflush(stderr);
    drawnPercent_ = percent;
}

}  // namespace scan
