// How korvane-scan compresses PNG files: each row gets the filter whose
// bytes sum smallest as signed values (libpng's own choice, every filter
// tried), and zlib runs at level 4 rather than its default 6. On the
// virtual scanner's chart the file is within 1.5 % of level 6's size
// either way, in the same time; on a noisy page, what a sensor adds, it is
// within 1 % of level 6's size in a third of the time. Levels 1 to 3 make
// the chart's file three times larger. One filter for every row is faster
// but larger on most pages, documents and photographs alike; and the
// trials run on the compressing threads, beside zlib. bench/png_settings_bench.cpp
// and bench/png_filter_bench.cpp measure the alternatives and
// docs/performance.md shows them. PDF's lossless pages are the same
// filtered rows (flate_encoder.cpp) and take the same settings.
#ifndef KORVANE_SCAN_PNG_SETTINGS_H
#define KORVANE_SCAN_PNG_SETTINGS_H

namespace scan {

constexpr int kPngZlibLevel = 4;

}  // namespace scan

#endif  // KORVANE_SCAN_PNG_SETTINGS_H
