#include "sim/formats/colour_space.h"

#include <algorithm>

namespace sim {
namespace {

constexpr float kSampleMax = 255;
constexpr float kChromaZero = 128 / kSampleMax;
constexpr float kNarrowBlack = 16 / kSampleMax;
constexpr float kNarrowLumaSpan = 219 / kSampleMax;
constexpr float kNarrowChromaSpan = 224 / kSampleMax;

struct SpaceRow {
    hw::YUVColourSpace eSpace;
    ColourSpace sSpace;
};

using enum hw::YUVColourSpace;

constexpr ColourSpace kBT601{0.299f, 0.114f, false};
constexpr ColourSpace kBT709{0.2126f, 0.0722f, false};
constexpr ColourSpace kBT2020{0.2627f, 0.0593f, false};

constexpr ColourSpace Narrow(ColourSpace sSpace)
{
    sSpace.bNarrowRange = true;
    return sSpace;
}

constexpr SpaceRow kSpaces[] = {
    {BT601Full, kBT601},           {BT601Narrow, Narrow(kBT601)}, {BT709Full, kBT709},
    {BT709Narrow, Narrow(kBT709)}, {BT2020Full, kBT2020},         {BT2020Narrow, Narrow(kBT2020)},
};

} // namespace

std::array<float, 3> ColourSpace::ToRGB(const YUVSample& afSample) const
{
    const float fLumaSpan = bNarrowRange ? kNarrowLumaSpan : 1;
    const float fChromaSpan = bNarrowRange ? kNarrowChromaSpan : 1;
    const float fLuma = (afSample[0] - (bNarrowRange ? kNarrowBlack : 0)) / fLumaSpan;
    const float fBlueDifference = (afSample[1] - kChromaZero) / fChromaSpan;
    const float fRedDifference = (afSample[2] - kChromaZero) / fChromaSpan;

    // The differences run from -0.5 to 0.5 and are scaled so that each reaches its colour at full weight.
    const float fRed = fLuma + 2 * (1 - fRedWeight) * fRedDifference;
    const float fBlue = fLuma + 2 * (1 - fBlueWeight) * fBlueDifference;
    const float fGreen = (fLuma - fRedWeight * fRed - fBlueWeight * fBlue) / (1 - fRedWeight - fBlueWeight);
    const auto Unit = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
    return {Unit(fRed), Unit(fGreen), Unit(fBlue)};
}

YUVSample ColourSpace::Black() const
{
    return {bNarrowRange ? kNarrowBlack : 0, kChromaZero, kChromaZero};
}

const ColourSpace* FindColourSpace(hw::YUVColourSpace eSpace)
{
    const auto* psRow = std::ranges::find(kSpaces, eSpace, &SpaceRow::eSpace);
    return psRow == std::end(kSpaces) ? nullptr : &psRow->sSpace;
}

} // namespace sim
