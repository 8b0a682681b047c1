// SANE's millimetres and dots per inch as TWAIN's fixed point in the
// application's units (units.h keeps lengths in 1/65536 inch and whole dots
// per inch). Values TW_FIX32 cannot hold saturate.
#ifndef KORVANE_SANE_BRIDGE_LENGTHS_H
#define KORVANE_SANE_BRIDGE_LENGTHS_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "KorvaneTwain.h"
#include "fix32.h"
#include "units.h"

namespace sanebridge {

inline std::uint32_t WholeDpi(double dpi) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(dpi), 1L, 65535L));
}

inline std::int64_t MillimetresToLength(double mm) { return std::llround(mm / 25.4 * dskit::kFixOne); }
inline double LengthToMillimetres(std::int64_t length) {
    return static_cast<double>(length) * 25.4 / dskit::kFixOne;
}

inline std::int64_t Saturated(std::int64_t raw) { return std::clamp(raw, dskit::kFixMin, dskit::kFixMax); }

inline TW_FIX32 DpiFix(double dpi, TW_UINT16 units) {
    return dskit::RawToFix(Saturated(dskit::DpiToUnits(WholeDpi(dpi), units)));
}

// A length across (at the horizontal resolution) or down.
inline TW_FIX32 LengthFix(double mm, TW_UINT16 units, double dpi) {
    return dskit::RawToFix(Saturated(dskit::LengthToUnits(MillimetresToLength(mm), units, WholeDpi(dpi))));
}

inline double FixLength(TW_FIX32 value, TW_UINT16 units, double dpi) {
    return LengthToMillimetres(dskit::UnitsToLength(dskit::FixToRaw(value), units, WholeDpi(dpi)));
}

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_LENGTHS_H
