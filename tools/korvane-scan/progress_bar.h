// Rows received of the image's length, drawn on one line of stderr. Drawn
// only on a terminal and never with --quiet or --verbose (whose lines it
// would overwrite).
#ifndef KORVANE_SCAN_PROGRESS_BAR_H
#define KORVANE_SCAN_PROGRESS_BAR_H

#include <cstdint>

namespace scan {

class ProgressBar {
public:
    ProgressBar(bool enabled, std::uint32_t totalRows);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::uint32_t rows);
    // Ends the line so that later messages start on their own.
    void Finish();

private:
    void Draw(std::uint32_t rows);

    const bool enabled_;
    const std::uint32_t totalRows_;
    int drawnPercent_ = -1;
    bool finished_ = false;
};

}  // namespace scan

#endif  // KORVANE_SCAN_PROGRESS_BAR_H
