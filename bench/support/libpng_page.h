// A page encoded to PNG in memory by libpng, for the benchmarks that weigh
// korvane-scan's PNG settings and writer against it.
#ifndef KORVANE_BENCH_LIBPNG_PAGE_H
#define KORVANE_BENCH_LIBPNG_PAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart_image.h"

// The PNG's size in bytes (0 when libpng failed) of the page's packed 8-bit
// rows, at zlib `level`, with png_set_filter's `filters` (-1: libpng's own
// choice).
std::size_t EncodeWithLibpng(const vscan::chart::Format& format, const std::vector<std::uint8_t>& rows, int level,
                             int filters);

#endif  // KORVANE_BENCH_LIBPNG_PAGE_H
