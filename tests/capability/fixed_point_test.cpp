// Float to TW_FIX32 and back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Korvane.h"

namespace {

struct Case {
    float in;
    TW_INT16 whole;
    TW_UINT16 frac;
    double back;  // FIX32ToFloat of the result, exactly
};

const std::vector<Case> kCases = {
    // The worked values.
    {1.5f, 1, 0x8000, 1.5},
    {-1.25f, -2, 0xC000, -1.25},
    {0.1f, 0, 0x199A, 0.100006103515625},
    {-0.5f, -1, 0x8000, -0.5},
    {std::nextafter(3.0f, 0.0f), 3, 0, 3.0},  // carries into the whole part
    {75.0f, 75, 0, 75.0},
    // A half step rounds upwards, on both sides of zero.
    {0.5f / 65536.0f, 0, 1, 1.0 / 65536.0},
    {-0.5f / 65536.0f, 0, 0, 0.0},
    {-1.5f / 65536.0f, -1, 0xFFFF, -1.0 / 65536.0},
    // The ends of the range, and beyond them saturation.
    {-32768.0f, -32768, 0, -32768.0},
    {32767.998046875f, 32767, 0xFF80, 32767.998046875},  // the float just below 32768
    {32768.0f, 32767, 0xFFFF, 32767.0 + 65535.0 / 65536.0},
    {1e9f, 32767, 0xFFFF, 32767.0 + 65535.0 / 65536.0},
    {std::numeric_limits<float>::infinity(), 32767, 0xFFFF, 32767.0 + 65535.0 / 65536.0},
    {std::nextafter(-32768.0f, -40000.0f), -32768, 0, -32768.0},
    {-1e9f, -32768, 0, -32768.0},
    {-std::numeric_limits<float>::infinity(), -32768, 0, -32768.0},
    {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0.0},
};

TEST(FixedPoint, ConvertsToTheNearestStepAndBack) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "in " << c.in);
        const TW_FIX32 fixed = FloatToFIX32(c.in);
        EXPECT_EQ(fixed.Whole, c.whole);
        EXPECT_EQ(fixed.Frac, c.frac);
        EXPECT_EQ(FIX32ToFloat(fixed), static_cast<float>(c.back));
    }
}

TEST(FixedPoint, ReadsWholeAsSignedAndFracAsUnsigned) {
    EXPECT_EQ(FIX32ToFloat(TW_FIX32{-1, 0x8000}), -0.5f);
    EXPECT_EQ(FIX32ToFloat(TW_FIX32{0, 0x0001}), 1.0f / 65536.0f);
    EXPECT_EQ(FIX32ToFloat(TW_FIX32{-32768, 0xFFFF}),
              static_cast<float>(-32768.0 + 65535.0 / 65536.0));
}

}  // namespace
