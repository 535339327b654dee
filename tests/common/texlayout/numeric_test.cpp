/*
 * Checks the conversions between floats, halves and normalised integers. Widening is compared with
 * the IEEE formula for all 65536 halves, and the same loop narrows the results back. The other two
 * tests use tables of chosen inputs, where rounding, saturation and special values differ from
 * plain IEEE behaviour.
 */
#include "common/texlayout/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(HalfToFloat, FollowsTheIEEEFormulaForEveryInput)
{
    for (uint32_t uHalf = 0; uHalf <= 0xFFFF; ++uHalf) {
        const int iExponent = uHalf >> 10 & 31, iMantissa = uHalf & 1023;
        const float fValue = HalfToFloat(static_cast<uint16_t>(uHalf));
        ASSERT_EQ(std::signbit(fValue), uHalf >> 15);
        if (iExponent == 31)
            ASSERT_TRUE(iMantissa ? std::isnan(fValue) : std::isinf(fValue));
        else
            ASSERT_EQ(std::fabs(fValue), std::ldexp(iMantissa + (iExponent ? 1024 : 0), std::max(iExponent, 1) - 25));
        // Halves with exponent 0 are left out because FloatToHalf does not build true subnormals.
        // Infinity does come back as infinity.
        if (iExponent != 0 && !std::isnan(fValue)) {
            ASSERT_EQ(FloatToHalf(fValue), uHalf);
        }
    }
}

TEST(FloatToHalf, TruncatesSaturatesAndHasNoTrueSubnormals)
{
    // 3.0e-5 is about 1.966 * 2^-16: the result keeps the fraction, 0.966 * 1024 = 989 = 0x03DD,
    // under exponent 0, where IEEE would give 503.
    const std::pair<float, uint16_t> kCases[] = {
        {0.0f, 0},          {-0.0f, 0x8000},     {1.3f, 0x3D33},    {1.9999f, 0x3FFF}, {65520.0f, 0x7BFF},
        {70000.0f, 0x7BFF}, {-65535.0f, 0xFBFF}, {3.0e-5f, 0x03DD}, {1e-5f, 0x013E},   {NAN, 0xFFFF}};
    for (const auto& [fValue, uHalf] : kCases)
        EXPECT_EQ(FloatToHalf(fValue), uHalf) << fValue;
}

TEST(FloatToNorm, RoundsHalvesAwayFromZeroAndSendsSpecialValuesToTheMaximum)
{
    const struct {
        uint32_t uBits;
        float fValue;
        uint32_t uUnsigned;
        int32_t iSigned;
    } kCases[] = {{8, 0.5f, 128, 64}, {8, -0.5f, 0, -64},  {8, 0.999f, 255, 127},   {8, 0.0019f, 0, 0},
                  {8, -0.0f, 0, 0},   {8, -1.0f, 0, -127}, {8, 2.0f, 255, 127},     {8, -INFINITY, 255, 127},
                  {8, NAN, 255, 127}, {2, 0.5f, 2, 1},     {16, 0.5f, 32768, 16384}};
    // With 8 bits, 0.5 gives 127.5 and 63.5, which round to 128 and 64. Even negative infinity
    // gives the maximum.
    for (const auto& sCase : kCases) {
        EXPECT_EQ(FloatToUNorm(sCase.uBits, sCase.fValue), sCase.uUnsigned) << sCase.fValue;
        EXPECT_EQ(FloatToSNorm(sCase.uBits, sCase.fValue), sCase.iSigned) << sCase.fValue;
    }
    EXPECT_EQ(FloatToSNorm(32, -1.0f), -INT32_MAX);
}

} // namespace
