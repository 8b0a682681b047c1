// TW_FIX32 as one signed count of 1/65536, so that ranges, steps and unit
// conversions are plain integer arithmetic.
#ifndef KORVANE_SOURCE_COMMON_FIX32_H
#define KORVANE_SOURCE_COMMON_FIX32_H

#include <cstdint>

#include "KorvaneTwain.h"

namespace dskit {

constexpr std::int64_t kFixOne = 65536;

inline std::int64_t FixToRaw(TW_FIX32 value) {
    return static_cast<std::int64_t>(value.Whole) * kFixOne + value.Frac;
}

// `raw` must lie within the range of TW_FIX32.
inline TW_FIX32 RawToFix(std::int64_t raw) {
    TW_FIX32 value;
    value.Whole = static_cast<TW_INT16>(raw >= 0 ? raw / kFixOne : -((-raw + kFixOne - 1) / kFixOne));
    value.Frac = static_cast<TW_UINT16>(raw - static_cast<std::int64_t>(value.Whole) * kFixOne);
    return value;
}

constexpr std::int64_t kFixMin = -32768 * kFixOne;
constexpr std::int64_t kFixMax = 32767 * kFixOne + 65535;

// The 32 bits of a TWAIN container item holding a TW_FIX32: Whole in the
// low half, Frac in the high half, as the record lies in memory.
inline TW_UINT32 FixToItem(TW_FIX32 value) {
    return static_cast<TW_UINT32>(static_cast<TW_UINT16>(value.Whole)) |
           (static_cast<TW_UINT32>(value.Frac) << 16);
}

inline TW_FIX32 ItemToFix(TW_UINT32 item) {
    TW_FIX32 value;
    value.Whole = static_cast<TW_INT16>(static_cast<TW_UINT16>(item & 0xffff));
    value.Frac = static_cast<TW_UINT16>(item >> 16);
    return value;
}

inline TW_UINT32 RawToItem(std::int64_t raw) { return FixToItem(RawToFix(raw)); }
inline std::int64_t ItemToRaw(TW_UINT32 item) { return FixToRaw(ItemToFix(item)); }

// a * b / c rounded to the nearest, halves away from zero; c > 0.
inline std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t p = a * b;
    return p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
}

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_FIX32_H
