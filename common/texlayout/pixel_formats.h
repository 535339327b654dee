// What is known about each pixel format: sizes, channels, flags and blocks. Constant data; no lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/flags.h"
#include "platform/pixel_format.h"

enum class ChannelKind : uint32_t {
    None = 0,
    Integer = 1,
    Normalised = 2,
    Float = 3,
    SharedExponentMantissa = 5,
    SharedExponent = 6,
    ExtendedRange = 7,
};

// The bits of a channel word. A word without any marks a slot that holds no data.
enum class ChannelBit : uint16_t {
    Signed = 0x1,
    Colour = 0x2, // on red, green and blue
    Alpha = 0x4,
    Luminance = 0x8,
    Intensity = 0x10,
    Depth = 0x20,
    Stencil = 0x40,
    Red = 0x80,
    Green = 0x100,
    Blue = 0x200,
    Y = 0x400,
    U = 0x800,
    V = 0x1000,
};
NJ_DECLARE_FLAGS(ChannelBit);

enum class DescriptorFlag : uint32_t {
    Depth = 0x1,
    Packed = 0x2, // channels of fewer than 8 bits
    SRGB = 0x40,
    Compressed = 0x80,
};
NJ_DECLARE_FLAGS(DescriptorFlag);

enum class ChromaSubsampling : uint8_t { None = 0, Horizontal = 2, Both = 3 };

// The channels are in storage order, lowest bits first. Padding behind the last channel is not counted as one.
struct PixelFormatDescriptor {
    uint8_t uBitsPerPixel = 0;  // 0 when the size is not fixed
    uint8_t uBytesPerPixel = 0; // per block for a compressed format
    uint8_t uPlaneCount = 0;
    uint8_t uChannelCount = 0;
    Flags<DescriptorFlag> uFlags;
    std::array<ChannelKind, 4> aeChannelKind{};
    std::array<Flags<ChannelBit>, 4> auChannelWord{};
    std::array<uint8_t, 4> auSignificantBits{};
    std::array<uint8_t, 4> auContainerBits{};
    ChromaSubsampling eChromaSubsampling = ChromaSubsampling::None;
};

enum class PixelFormatFlag : uint32_t {
    Packed = 0x2,     // channels of fewer than 8 bits
    PixelPairs = 0x4, // two pixels share one storage unit
    Integer = 0x8,
    Float = 0x10,
    YUV = 0x20,
    SRGB = 0x40,
    Compressed = 0x80,
    ASTC = 0x100,
    Planar = 0x200,
    SecondPlaneAddress = 0x400,
    UNorm = 0x800,
    SNorm = 0x1000,
    Displayable = 0x2000,
    BlocksYFirst = 0x4000, // 8-byte blocks that arrive twiddled with the y bit lowest
};
NJ_DECLARE_FLAGS(PixelFormatFlag);

struct PixelFormatFlagsEntry {
    Flags<PixelFormatFlag> uFlags;
    uint16_t uBitsPerPixel = 0;
    uint16_t uBytesPerPixel = 0; // per block for a compressed format
    uint8_t uRedBits = 0;
    uint8_t uGreenBits = 0;
    uint8_t uBlueBits = 0;
    uint8_t uAlphaBits = 0;
    uint8_t uExponentBits = 0;
    uint8_t uStencilBits = 0;
    uint8_t uDepthBits = 0;
    uint8_t uLuminanceBits = 0;
    uint8_t uIntensityBits = 0;
    uint8_t uYUVBits = 0;
    PixelFormat eSRGBTwin = PixelFormat::None;
    PixelFormat eLinearTwin = PixelFormat::None;

    // Whether a colour of this format fits into 8-bit accumulation registers.
    constexpr bool ChannelsFitInBytes() const
    {
        return uRedBits <= 8 && uGreenBits <= 8 && uBlueBits <= 8 && uAlphaBits <= 8;
    }
};

enum class PixelFormatDataClass : uint32_t {
    Unknown = 0,
    Red = 1,
    Green = 2,
    RG = 3,
    RGB = 4,
    RGBA = 5,
    Intensity = 6,
    Alpha = 7,
    Luminance = 8,
    LuminanceAlpha = 9,
    Depth = 10,
    DepthStencil = 11,
    Stencil = 12,
    YUV = 13,
};

struct PixelFormatBlockInfo {
    uint16_t uBitsPerPixel = 0;
    uint16_t uBytesPerBlock = 0;
    uint8_t uBlockWidth = 0;
    uint8_t uBlockHeight = 0;
};

extern const std::array<PixelFormatFlagsEntry, kLastPixelFormat + 1> PixelFormatFlagsTable;

// The format's row of the flags table; the empty row for a number that names no format.
inline const PixelFormatFlagsEntry& GetPixelFormatFlags(PixelFormat eFormat)
{
    const uint32_t uNumber = ToUnderlying(eFormat);
    return PixelFormatFlagsTable[uNumber <= kLastPixelFormat ? uNumber : 0];
}

// False, with nothing written, for a number that names no format.
bool QAVPixFmtsGetDescriptor(PixelFormat eFormat, PixelFormatDescriptor& sDescriptor);

PixelFormatDataClass QAVPixFmtsGetDataType(PixelFormat eFormat);

// Whether the format is a YUV or related one.
inline bool IsYUVFormat(PixelFormat eFormat)
{
    return GetPixelFormatFlags(eFormat).uFlags.Any(PixelFormatFlag::YUV);
}

// False, with nothing written, unless the format is block-compressed.
bool QAVPixFmtsGetBlockSizeInfo(PixelFormat eFormat, PixelFormatBlockInfo& sInfo);

// The four-channel format in which compressed storage keeps a three-channel one; any other format is its own alias.
PixelFormat GetTextureAliasFormat(PixelFormat eFormat);
