// Lengths and resolutions in TWAIN's units: a source keeps lengths in
// 1/65536 inch and resolutions in whole dots per inch, and converts to and
// from fixed point in the application's ICAP_UNITS (inches, centimeters, or
// pixels at a resolution).
#ifndef KORVANE_SOURCE_COMMON_UNITS_H
#define KORVANE_SOURCE_COMMON_UNITS_H

#include <cstdint>

#include "KorvaneTwain.h"

namespace dskit {

// Lengths between the source's 1/65536 inch and fixed point in the current
// units (inches, centimeters, or pixels at the given resolution).
std::int64_t LengthToUnits(std::int64_t length, TW_UINT16 units, std::uint32_t dpi);
std::int64_t UnitsToLength(std::int64_t value, TW_UINT16 units, std::uint32_t dpi);

// A resolution in whole dots per inch as fixed point per current unit, and
// back (rounded to the nearest dot per inch).
std::int64_t DpiToUnits(std::uint32_t dpi, TW_UINT16 units);
std::int64_t UnitsToDpi(std::int64_t value, TW_UINT16 units);

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_UNITS_H
