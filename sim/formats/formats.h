// The stand-in's own reading of the formats that the device meets: what each pixel format, texture format code and
// pixel back end pack code stores, field by field from bit 0 upward. Constant tables; no lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/hw/pbe_state.h"
#include "platform/hw/texture_format.h"
#include "platform/pixel_format.h"

namespace sim {

// What a field holds. The texture unit's and the pixel back end's unsigned and signed fields are normalised or
// integers as the reader says; a pixel format says it itself.
enum class Numeric : uint8_t {
    Unsigned,
    Signed,
    UNorm,
    SNorm,
    UInt,
    SInt,
    Float,  // 32 bits, or a half of 16
    UFloat, // an unsigned float of 11 or 10 bits
    SharedMantissa,
    SharedExponent,
};

// Which colour a pixel format's field holds; texture and pack codes only have positions.
enum class Channel : uint8_t {
    Position,
    Padding,
    Red,
    Green,
    Blue,
    Alpha,
    Luminance,
    Intensity,
    Depth,
    Stencil,
    Exponent,
};

struct Field {
    Channel eChannel = Channel::Padding;
    Numeric eNumeric = Numeric::Unsigned;
    uint8_t uBits = 0;
};

// Padding is a field too, so a field's index is its position for the selectors of the state words.
struct StoredFormat {
    std::array<Field, 4> asField{};
    uint8_t uFieldCount = 0;
    bool bSRGB = false;

    uint32_t Bits() const;
    uint32_t Bytes() const { return Bits() / 8; }
    uint32_t ChannelBits(Channel eChannel) const;
};

// How a format lies in memory as a whole: texels, blocks, or planes of 8-bit samples with chroma at quarter size.
struct PixelFormatInfo {
    StoredFormat sTexel; // no fields for blocks and planes
    uint8_t uBlockWidth = 1;
    uint8_t uBlockHeight = 1;
    uint8_t uBlockBytes = 0; // 0 unless compressed
    uint8_t uPlaneCount = 1;

    // Of a texel, or of a compressed block; 0 for a planar format.
    uint32_t UnitBytes() const { return uBlockBytes ? uBlockBytes : sTexel.Bytes(); }
};

// Null for a number whose storage the stand-in does not know.
const PixelFormatInfo* FindPixelFormat(PixelFormat eFormat);

// 0 when unknown or not a whole number of bytes.
uint32_t BytesPerPixel(PixelFormat eFormat);

// Null for a code that is not modelled: compressed, video and exotic ones.
const StoredFormat* FindTextureFormat(hw::TextureFormat eFormat);

// A texture code of video in planes of 8-bit samples: luma, then chroma at half its width and height, either as pairs
// in the second plane or with each sample in a plane of its own, the second and the third.
struct PlanarTextureFormat {
    uint8_t uPlaneCount;
    bool bRedDifferenceFirst; // V before U, in a pair or in the order of the planes
};

// Null for a code that is not modelled as planes.
const PlanarTextureFormat* FindPlanarTextureFormat(hw::TextureFormat eFormat);
const StoredFormat* FindPBEPack(hw::PBEPack ePack);

} // namespace sim
