// Conversions between float and TW_FIX32 (Whole + Frac / 65536, Frac
// unsigned). They serve the host; the library itself never converts.
#include <cmath>

#include "Korvane.h"

namespace {

constexpr double kFracSteps = 65536.0;
// v = Whole * 65536 + Frac spans exactly the 32-bit signed integers.
constexpr double kLowestSteps = -2147483648.0;
constexpr double kHighestSteps = 2147483647.0;

}  // namespace

TW_FIX32 FloatToFIX32(float value) {
    TW_FIX32 fixed;
    if (std::isnan(value)) {
        fixed.Whole = 0;
        fixed.Frac = 0;
        return fixed;
    }
    // Nearest multiple of 1/65536, a half step going upwards. Every float is
    // exact in double, and so is this product and sum for the whole range.
    const double steps = std::floor(static_cast<double>(value) * kFracSteps + 0.5);
    if (steps > kHighestSteps) {
        fixed.Whole = 32767;
        fixed.Frac = 0xFFFF;
        return fixed;
    }
    if (steps < kLowestSteps) {
        fixed.Whole = -32768;
        fixed.Frac = 0;
        return fixed;
    }
    // The whole part is taken from the rounded value, never from truncating
    // the input: -1.25 is Whole -2, Frac 0xC000, and a fraction within half
    // a step of 1 carries into the whole part.
    const double whole = std::floor(steps / kFracSteps);
    fixed.Whole = static_cast<TW_INT16>(whole);
    fixed.Frac = static_cast<TW_UINT16>(steps - whole * kFracSteps);
    return fixed;
}

float FIX32ToFloat(TW_FIX32 value) {
    return static_cast<float>(static_cast<double>(value.Whole) +
                              static_cast<double>(value.Frac) / kFracSteps);
}
