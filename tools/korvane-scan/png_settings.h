// How korvane-scan compresses PNG files: libpng chooses each row's filter
// (its default, every filter tried), and zlib runs at level 4 rather than
// its default 6. On the virtual scanner's chart the file is within 1.5 %
// of level 6's size either way, in the same time; on a noisy page, what a
// sensor adds, it is within 1 % of level 6's size in a third of the time.
// Levels 1 to 3 make the chart's file three times larger; a single filter
// is faster on the chart but larger on both pages. bench/png_settings_bench.cpp
// measures the alternatives and docs/performance.md shows them.
#ifndef KORVANE_SCAN_PNG_SETTINGS_H
#define KORVANE_SCAN_PNG_SETTINGS_H

namespace scan {

constexpr int kPngZlibLevel = 4;

}  // namespace scan

#endif  // KORVANE_SCAN_PNG_SETTINGS_H
