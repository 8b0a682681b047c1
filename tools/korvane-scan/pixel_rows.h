// Moving samples between a source's rows and the writers' layout.
#ifndef KORVANE_SCAN_PIXEL_ROWS_H
#define KORVANE_SCAN_PIXEL_ROWS_H

#include <cstdint>

#include "row_layout.h"

namespace scan {

// Copies `columns` pixels of `bitsPerPixel` bits from the start of `from`
// to pixel `firstColumn` of `to`, leaving the other pixels of `to` as they
// were. Whole bytes for 8 and 24 bits; bit by bit for 1-bit rows.
void CopyPixels(const std::uint8_t* from, std::uint32_t columns, std::uint16_t bitsPerPixel,
                std::uint8_t* to, std::uint32_t firstColumn);

// Turns one row, as the source sent it, into the writers' layout in
// place: inverts every sample of a vanilla source and clears the spare bits
// that end a 1-bit row.
void NormalizeRow(const RowLayout& format, std::uint8_t* row);

// True when NormalizeRow would leave the row as it is, so the source's
// row can go to the writers without a copy.
bool IsNormalRow(const RowLayout& format, const std::uint8_t* row);

}  // namespace scan

#endif  // KORVANE_SCAN_PIXEL_ROWS_H
