// The stand-in's conversions against values worked out by hand from the number formats.
#include "sim/formats/numbers.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

TEST(StandInNumbers, HalvesRoundToNearestEvenAndKeepSubnormals)
{
    // Ties decide most of these. 65520 lies midway between 65504 and 65536 and goes to infinity,
    // while 65519 stays finite. 2^-25 is half the smallest subnormal and goes to the even 0, but
    // 1.5 x 2^-24 goes up to 2. 0x1.ffcp-15 is 1023.5 subnormal steps and carries into the
    // smallest normal, 0x0400.
    const std::pair<float, uint16_t> aCases[] = {
        {1.0f, 0x3C00},     {-2.0f, 0xC000},        {65504.0f, 0x7BFF},       {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00}, {0x1p-24f, 0x0001},     {0x1p-25f, 0x0000},       {0x1.8p-24f, 0x0002},
        {0x1p-14f, 0x0400}, {0x1.ffcp-15f, 0x0400}, {1.0f / 3, 0x3555},       {-0.0f, 0x8000},
        {INFINITY, 0x7C00}, {-INFINITY, 0xFC00},    {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02},
    };
    for (const auto& [fValue, uHalf] : aCases)
        EXPECT_EQ(sim::FloatToHalf(fValue), uHalf) << fValue;
    EXPECT_EQ(sim::FloatToHalf(NAN) & 0x7C00, 0x7C00);
    // A NaN whose mantissa became zero would read back as infinity; which payload it keeps is left
    // open.
    EXPECT_NE(sim::FloatToHalf(NAN) & 0x3FF, 0);

    EXPECT_EQ(sim::HalfToFloat(0x0001), 0x1p-24f);
    EXPECT_EQ(sim::HalfToFloat(0x0200), 0x1p-15f);
    EXPECT_EQ(sim::HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(sim::HalfToFloat(0xFC00), -INFINITY);
    EXPECT_TRUE(std::isnan(sim::HalfToFloat(0x7E00)));
    // Comparing with == would not do, since -0.0f equals 0.0f.
    EXPECT_TRUE(std::signbit(sim::HalfToFloat(0x8000)));
}

TEST(StandInNumbers, SmallUnsignedFloats)
{
    // The second argument is the number of mantissa bits, 6 or 5, below a 5-bit exponent with a
    // bias of 15. There is no sign bit, so negative values become 0.
    EXPECT_EQ(sim::FloatToSmallFloat(1.0f, 6), 15u << 6);
    EXPECT_EQ(sim::FloatToSmallFloat(1.0f, 5), 15u << 5);
    EXPECT_EQ(sim::FloatToSmallFloat(-3.0f, 6), 0u);
    EXPECT_EQ(sim::FloatToSmallFloat(INFINITY, 5), 31u << 5);
    EXPECT_EQ(sim::FloatToSmallFloat(65024.0f, 6), 0x7BFu); // the largest 11-bit float
    EXPECT_EQ(sim::SmallFloatToFloat(0x7BF, 6), 65024.0f);
    // A zero exponent field means a subnormal: 1/32 of 2^-14 is 2^-19.
    EXPECT_EQ(sim::SmallFloatToFloat(0x001, 5), 0x1p-19f);
    EXPECT_EQ(sim::SmallFloatToFloat(3u << 6 | 0x20, 6), 1.5f * 0x1p-12f);
}

TEST(StandInNumbers, NormalisedFieldsClampAndRound)
{
    EXPECT_EQ(sim::FloatToUNorm(0.5f, 8), 128u);
    // Rounding to even would give 0 here, so this case pins ties of unsigned fields to round up.
    EXPECT_EQ(sim::FloatToUNorm(0.5f, 1), 1u);
    EXPECT_EQ(sim::FloatToUNorm(2.0f, 5), 31u);
    EXPECT_EQ(sim::FloatToUNorm(-1.0f, 8), 0u);
    EXPECT_EQ(sim::FloatToUNorm(NAN, 8), 0u);
    // A float cannot hold 2^32 - 1, so scaling in single precision would overshoot the field.
    EXPECT_EQ(sim::FloatToUNorm(1.0f, 32), 0xFFFFFFFFu);
    EXPECT_EQ(sim::FloatToSNorm(-1.0f, 8), -127);
    EXPECT_EQ(sim::FloatToSNorm(-2.0f, 16), -32767);
    EXPECT_EQ(sim::FloatToSNorm(-0.5f, 8), -64);

    EXPECT_EQ(sim::UNormToFloat(255, 8), 1.0f);
    EXPECT_EQ(sim::UNormToFloat(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(sim::UNormToFloat(21, 6), 1.0f / 3);
    // Both of the lowest codes mean -1, although the encoder above gives only -127 for it.
    EXPECT_EQ(sim::SNormToFloat(-128, 8), -1.0f);
    EXPECT_EQ(sim::SNormToFloat(-127, 8), -1.0f);
    EXPECT_FLOAT_EQ(sim::SNormToFloat(64, 8), 64.0f / 127);
}

// Each colour is its mantissa times 2^(exponent - 24); the exponent is fixed by the largest colour.
TEST(StandInNumbers, SharedExponent)
{
    using testing::ElementsAre;
    // 1.0 is 256 x 2^(16 - 24). An exponent of 15 would need a mantissa of 512, one more than nine
    // bits hold.
    const sim::SharedExponentColour sOne = sim::FloatsToSharedExponent({1.0f, 0.5f, 0.0f});
    EXPECT_THAT(sOne.auMantissa, ElementsAre(256u, 128u, 0u));
    EXPECT_EQ(sOne.uExponent, 16u);
    EXPECT_THAT(sim::SharedExponentToFloats(sOne), ElementsAre(1.0f, 0.5f, 0.0f));

    // 511.9 rounds to a mantissa of 512, which moves the exponent up by one.
    const sim::SharedExponentColour sCarry = sim::FloatsToSharedExponent({511.9f / 256, 0, 0});
    EXPECT_EQ(sCarry.uExponent, 17u);
    EXPECT_EQ(sCarry.auMantissa[0], 256u);

    // Too large a colour saturates at 511 x 2^7 = 65408, and negative or NaN channels count as 0.
    const sim::SharedExponentColour sLargest = sim::FloatsToSharedExponent({1e9f, -1.0f, NAN});
    EXPECT_THAT(sLargest.auMantissa, ElementsAre(511u, 0u, 0u));
    EXPECT_EQ(sLargest.uExponent, 31u);
    EXPECT_EQ(sim::FloatsToSharedExponent({0, 0, 0}).uExponent, 0u);
}

} // namespace
