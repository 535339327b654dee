// The texture unit's conversion of video samples to red, green and blue, in the colour spaces that an image's words
// name. Constant tables and pure functions.
#pragma once

#include <array>

#include "platform/hw/texture_state.h"

namespace sim {

// Samples are luma, then blue and red difference (U and V), each an 8-bit field read from 0 to 1.
using YUVSample = std::array<float, 3>;

struct ColourSpace {
    float fRedWeight; // of luma; blue has the other weight and green what is left
    float fBlueWeight;
    bool bNarrowRange; // luma from 16 to 235 and chroma from 16 to 240, in place of 0 to 255

    // Clamped to 0 to 1.
    std::array<float, 3> ToRGB(const YUVSample& afSample) const;

    // The samples that stand for black.
    YUVSample Black() const;
};

// Null for a code that names no colour space.
const ColourSpace* FindColourSpace(hw::YUVColourSpace eSpace);

} // namespace sim
