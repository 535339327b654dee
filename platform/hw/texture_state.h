// The words that describe an image and a sampler to the texture unit.
#pragma once

#include <array>
#include <cstdint>

#include "platform/hw/bit_field.h"
#include "platform/hw/texture_format.h"

namespace hw {

using ImageWords = std::array<uint64_t, 4>;
using SamplerWords = std::array<uint64_t, 2>;

// Shaders name image and sampler words by their offset in the texture-state heap, in these units.
inline constexpr uint32_t kTextureStateAddressShift = 4;

enum class ImageType : uint8_t {
    Twiddled1D = 0,
    Twiddled2D = 1,
    Twiddled3D = 2,
    Cube = 3,
    Strided = 4,
    Buffer = 5,
};

// What the sampler returns in one of its four outputs.
enum class ChannelSelector : uint8_t { Channel0, Channel1, Channel2, Channel3, One, Zero };

enum class Gamma : uint8_t { Off = 0, On = 1, OnTwoChannels = 3 };

// The tile shape of frame-buffer-compressed storage.
enum class CompressionClass : uint8_t { None, Square, FourRows, TwoRows };

enum class YUVColourSpace : uint8_t {
    None = 0,
    BT709Full = 3,
    BT709Narrow = 4,
    BT601Full = 5,
    BT601Narrow = 6,
    BT2020Full = 7,
    BT2020Narrow = 8,
};

namespace ImageWord0 {
inline constexpr BitField<uint64_t, 0, 3> Type;
inline constexpr BitField<uint64_t, 3, 3> AlphaSelector;
inline constexpr BitField<uint64_t, 6, 3> BlueSelector;
inline constexpr BitField<uint64_t, 9, 3> GreenSelector;
inline constexpr BitField<uint64_t, 12, 3> RedSelector;
inline constexpr BitField<uint64_t, 15, 8> Format;
inline constexpr BitField<uint64_t, 27, 15> WidthMinus1;
inline constexpr BitField<uint64_t, 42, 15> HeightMinus1;
// A one-dimensional image has no height, and its width runs on into that field: a 1D image buffer is far wider than
// the sides of other images.
inline constexpr BitField<uint64_t, WidthMinus1.kShift, WidthMinus1.kWidth + HeightMinus1.kWidth> LongWidthMinus1;
} // namespace ImageWord0

namespace ImageWord1 {
inline constexpr BitField<uint64_t, 0, 46> Address;        // see PackImageAddress
inline constexpr BitField<uint64_t, 46, 15> StrideMinus1;  // strided images, in texels
inline constexpr BitField<uint64_t, 46> Border;            // twiddled images
inline constexpr BitField<uint64_t, 47> PageAlignedLayers; // twiddled images: 4096 bytes in place of 256
inline constexpr BitField<uint64_t, 48, 11> DepthMinus1;   // twiddled images: depth or layer count
inline constexpr BitField<uint64_t, 61> HasMipChain;
inline constexpr BitField<uint64_t, 62> FirstChannelNotAlpha;
} // namespace ImageWord1

namespace ImageWord2 {
inline constexpr BitField<uint64_t, 4, 2> Gamma;
inline constexpr BitField<uint64_t, 6, 2> Log2Samples;
inline constexpr BitField<uint64_t, 8, 2> FormatVariant;
inline constexpr BitField<uint64_t, 10, 4> LevelCountMinus1;
inline constexpr BitField<uint64_t, 14, 18> StrideExtra;        // strided images
inline constexpr BitField<uint64_t, 14, 46> SecondPlaneAddress; // YUV images; see PackImageAddress
inline constexpr BitField<uint64_t, 60, 4> ColourSpace;         // YUV images
inline constexpr BitField<uint64_t, 42, 15> BufferWidthMinus1;  // buffer images
} // namespace ImageWord2

namespace ImageWord3 {
inline constexpr BitField<uint64_t, 0, 46> ThirdPlaneAddress; // YUV images; see PackImageAddress
inline constexpr BitField<uint64_t, 46> YUVOption0;
inline constexpr BitField<uint64_t, 47> YUVOption1;
inline constexpr BitField<uint64_t, 49, 2> Compression;
} // namespace ImageWord3

// The image words hold the low 45 bits of an address, and right above them its bit 47, which marks compressed storage.
namespace ImageAddress {
inline constexpr BitField<uint64_t, 0, 45> Low;
inline constexpr BitField<uint64_t, 45> PackedFBCBit;
inline constexpr BitField<uint64_t, 47> FBCBit;
} // namespace ImageAddress

constexpr uint64_t PackImageAddress(uint64_t uDevAddr)
{
    return ImageAddress::Low(uDevAddr) | ImageAddress::PackedFBCBit(ImageAddress::FBCBit.Get(uDevAddr));
}

constexpr uint64_t UnpackImageAddress(uint64_t uField)
{
    return ImageAddress::Low(uField) | ImageAddress::FBCBit(ImageAddress::PackedFBCBit.Get(uField));
}

constexpr uint64_t ImageExtent(uint32_t uWidth, uint32_t uHeight)
{
    return ImageWord0::WidthMinus1(uWidth - 1) | ImageWord0::HeightMinus1(uHeight - 1);
}

enum class WrapMode : uint8_t { Repeat = 0, MirroredRepeat = 1, ClampToEdge = 2, ClampToBorder = 4 };

// The first of the sampler words; the second is always 0.
namespace Sampler {
inline constexpr BitField<uint64_t, 0, 13> LodBias;
inline constexpr BitField<uint64_t, 13, 12> MinLod;
inline constexpr BitField<uint64_t, 25, 12> MaxLod;
inline constexpr BitField<uint64_t, 37, 3> Log2Anisotropy;
inline constexpr BitField<uint64_t, 40> MagLinear;
inline constexpr BitField<uint64_t, 42> MinLinear;
inline constexpr BitField<uint64_t, 44> MipLinear;
inline constexpr BitField<uint64_t, 45, 3> WrapS;
inline constexpr BitField<uint64_t, 48, 3> WrapT;
inline constexpr BitField<uint64_t, 51, 3> WrapR;
inline constexpr BitField<uint64_t, 56> TexelCoordinates;

// The three level-of-detail fields have eight fraction bits.
inline constexpr uint32_t kLodOne = 0x100;
inline constexpr uint32_t kZeroLodBias = 0xFFF;
inline constexpr uint32_t kMaxLodBaseLevel =
    0x001; // just above 0, so that minification is still told from magnification
inline constexpr uint32_t kMaxLodWholeChain = 0xEFF;
inline constexpr uint32_t kMaxLodUnlimited = 0xFFF;
} // namespace Sampler

} // namespace hw
