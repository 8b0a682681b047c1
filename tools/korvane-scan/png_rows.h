// A PNG image's rows as its compressed stream holds them: each row is its
// filter type followed by the row filtered by the PNG rules, 16-bit
// samples most significant byte first. Coded on the compressing threads
// (band_deflate.h).
#ifndef KORVANE_SCAN_PNG_ROWS_H
#define KORVANE_SCAN_PNG_ROWS_H

#include <memory>

#include "band_deflate.h"
#include "row_layout.h"

namespace scan {

// Which filter each row gets: the one whose bytes look smallest (the sum
// of their distances from zero, as libpng chooses), or one for every row.
enum class PngFilter { kChosen, kNone, kSub, kUp, kAverage, kPaeth };

std::unique_ptr<RowCoder> MakePngRows(const RowLayout& format, PngFilter filter);

// What korvane-scan uses: png_settings.h says why.
PngFilter DefaultPngFilter(const RowLayout& format);

}  // namespace scan

#endif  // KORVANE_SCAN_PNG_ROWS_H
