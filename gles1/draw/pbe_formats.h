// How the pixel back end writes each pixel format that can be rendered into.
#pragma once

#include "platform/hw/pbe_state.h"
#include "platform/pixel_format.h"

#include <array>

enum class PBEChannelClass : uint8_t {
    Raw,
    Normalised,
    Gamma, // normalised, and encoded as sRGB
    Wide,  // raw channels of 32 bits
};

struct PBEFormat {
    PixelFormat ePixelFormat;
    hw::PBEPack ePack;
    PBEChannelClass eClass;
    std::array<uint8_t, 4> auSelect; // the colour that goes into each stored channel
};

const PBEFormat* FindPBEFormat(PixelFormat eFormat);
