// The stand-in's conversion of video samples against the standards' definition of luma and colour differences.
#include "sim/formats/colour_space.h"

#include <gmock/gmock.h>

namespace {

using enum hw::YUVColourSpace;

struct Standard {
    hw::YUVColourSpace eSpace;
    float fRed; // the weights of red and blue in luma
    float fBlue;
    bool bNarrow;
};

// Samples as the standard makes them from red, green and blue, in 8-bit codes read from 0 to 1.
sim::YUVSample Encode(const Standard& s, const std::array<float, 3>& afRGB)
{
    const auto [r, g, b] = afRGB;
    // Green takes the weight that red and blue leave, 0.587 for BT.601, so white always has a luma
    // of 1.
    const float fLuma = s.fRed * r + (1 - s.fRed - s.fBlue) * g + s.fBlue * b;
    // The divisor scales the difference to -0.5 to 0.5: pure blue in BT.601 gives 0.886 / 1.772 =
    // 0.5.
    const float fPb = (b - fLuma) / (2 * (1 - s.fBlue));
    const float fPr = (r - fLuma) / (2 * (1 - s.fRed));
    if (s.bNarrow)
        return {(16 + 219 * fLuma) / 255, (128 + 224 * fPb) / 255, (128 + 224 * fPr) / 255};
    // The centre is code 128, not one half, so pure blue gives 128 / 255 + 0.5, slightly above 1.
    // ToRGB has to take such a sample unclamped to return the exact colour.
    return {fLuma, 128.0f / 255 + fPb, 128.0f / 255 + fPr};
}

TEST(StandInColourSpaces, TurnTheStandardsSamplesBackIntoTheirColours)
{
    const Standard kStandards[] = {
        {BT601Full, 0.299f, 0.114f, false},    {BT601Narrow, 0.299f, 0.114f, true},
        {BT709Full, 0.2126f, 0.0722f, false},  {BT709Narrow, 0.2126f, 0.0722f, true},
        {BT2020Full, 0.2627f, 0.0593f, false}, {BT2020Narrow, 0.2627f, 0.0593f, true},
    };
    const std::array<float, 3> kColours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.25f, 0.5f, 0.75f}};
    for (const Standard& s : kStandards) {
        const sim::ColourSpace* psSpace = sim::FindColourSpace(s.eSpace);
        ASSERT_NE(psSpace, nullptr);
        for (const auto& afColour : kColours) {
            EXPECT_THAT(psSpace->ToRGB(Encode(s, afColour)), testing::Pointwise(testing::FloatNear(1e-5f), afColour))
                << static_cast<int>(s.eSpace);
        }
        // Black has no tolerance, unlike the colours above: each channel must be exactly 0.
        EXPECT_THAT(psSpace->ToRGB(psSpace->Black()), testing::Each(0.0f)) << static_cast<int>(s.eSpace);
    }
    EXPECT_EQ(sim::FindColourSpace(None), nullptr);
}

TEST(StandInColourSpaces, ClampColoursOutsideTheUnitCube)
{
    using testing::AllOf, testing::ElementsAre, testing::Ge, testing::Le;
    const sim::ColourSpace& sSpace = *sim::FindColourSpace(BT601Narrow);
    // Zero codes lie below narrow black and far from the neutral 128, so red and blue come out
    // negative and clamp to 0. Green gains from both negative differences and lands near 0.53,
    // hence only a range for it.
    EXPECT_THAT(sSpace.ToRGB({0, 0, 0}), ElementsAre(0.0f, AllOf(Ge(0.0f), Le(1.0f)), 0.0f));
    EXPECT_THAT(sSpace.ToRGB({1, 1, 1}), ElementsAre(1.0f, AllOf(Ge(0.0f), Le(1.0f)), 1.0f));
}

} // namespace
