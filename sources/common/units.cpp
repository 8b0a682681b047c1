/*
 * Converts lengths and resolutions between a source's own units and fixed point in the
 * application's unit. Inches, and any unit that is neither centimeters nor pixels, need no scaling
 * for lengths, since 1/65536 inch is already a fixed-point inch.
 */
#include "units.h"

#include "fix32.h"

namespace dskit {
namespace {

// 2.54 cm to the inch, as 254 / 100.
constexpr std::int64_t kCmPerInchTimes100 = 254;

}  // namespace

std::int64_t LengthToUnits(std::int64_t length, TW_UINT16 units, std::uint32_t dpi) {
    switch (units) {
        case TWUN_CENTIMETERS:
            return MulDivRound(length, kCmPerInchTimes100, 100);
        case TWUN_PIXELS:
            // No rounding: one inch at 300 dpi is 65536 * 300, which is 300 pixels in fixed point.
            return length * dpi;
        default:
            return length;
    }
}

std::int64_t UnitsToLength(std::int64_t value, TW_UINT16 units, std::uint32_t dpi) {
    switch (units) {
        case TWUN_CENTIMETERS:
            return MulDivRound(value, 100, kCmPerInchTimes100);
        case TWUN_PIXELS:
            return MulDivRound(value, 1, dpi);
        default:
            return value;
    }
}

std::int64_t DpiToUnits(std::uint32_t dpi, TW_UINT16 units) {
    if (units == TWUN_CENTIMETERS) {
        // 300 dpi gives 7740472, about 118.11 per centimeter, which UnitsToDpi rounds back to 300.
        return MulDivRound(dpi, kFixOne * 100, kCmPerInchTimes100);
    }
    // A resolution in pixels per pixel says nothing; pixels keep dots per inch.
    return static_cast<std::int64_t>(dpi) * kFixOne;
}

std::int64_t UnitsToDpi(std::int64_t value, TW_UINT16 units) {
    if (units == TWUN_CENTIMETERS) {
        return MulDivRound(value, kCmPerInchTimes100, kFixOne * 100);
    }
    return MulDivRound(value, 1, kFixOne);
}

}  // namespace dskit
