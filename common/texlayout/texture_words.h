// How the texture unit reads each pixel format, and the packing of an image's four state words. Constant data; no lock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/flags.h"
#include "platform/hw/texture_state.h"
#include "platform/pixel_format.h"
#include "platform/surface_layout.h"

enum class HWTextureFormatFlag : uint8_t {
    Normalised = 0x1,
    SRGB = 0x2,
    YUV = 0x4,
    Narrow = 0x8, // no channel needs a 32-bit register
};
NJ_DECLARE_FLAGS(HWTextureFormatFlag);

struct HWTextureFormatEntry {
    bool bValid = false;
    hw::TextureFormat eHWFormat{};
    Flags<HWTextureFormatFlag> uFlags;
    uint8_t uFormatVariant = 0;
    std::array<hw::ChannelSelector, 4> aeSwizzle{}; // red, green, blue, alpha
};

// Null for a format that the texture unit cannot read.
const HWTextureFormatEntry* FindHWTextureFormat(PixelFormat eFormat);

// False, with nothing written, for such a format.
bool GetHWTextureFormat(PixelFormat eFormat, hw::TextureFormat& eHWFormat);

enum class TextureStateFlag : uint32_t {
    Cube = 0x1,
    Border = 0x4,
    Buffer = 0x8,
    OneDimensional = 0x10, // the height is left out
    PageAlignedLayers = 0x20,
};
NJ_DECLARE_FLAGS(TextureStateFlag);

struct TextureStateDesc {
    PixelFormat ePixelFormat = PixelFormat::None;
    MemoryLayout eMemoryLayout = MemoryLayout::Linear;
    Flags<TextureStateFlag> uFlags;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uDepth = 0;      // 0 unless the image is a volume
    uint32_t uLayerCount = 0; // 0 unless the image is an array
    uint32_t uWord2Bits = 0;
    uint32_t uLevelCount = 1;
    uint32_t uStoredLevelCount = 1; // above 1 when the storage holds a mip chain
    uint32_t uSampleCount = 1;
    uint32_t uRowStride = 0; // in texels
    uint32_t uBufferWord = 0;
    uint32_t uStrideExtra = 0;
    uint64_t uDevAddr = 0; // 0 asks for the format's fields alone, to which the caller adds sizes and addresses
    uint32_t uFBCMode = 0;
    hw::YUVColourSpace eColourSpace = hw::YUVColourSpace::None;
    std::array<uint32_t, 2> auYUVOption{};
    uint64_t uSecondPlaneDevAddr = 0;
    uint64_t uThirdPlaneDevAddr = 0;
    bool bYUVAlpha = false;
};

struct TextureStateWords {
    bool bValid = false;
    hw::ImageWords auWord{};
    Flags<HWTextureFormatFlag> uFormatFlags;
};

// False for a format that cannot be sampled, a sample count other than 1, 2, 4 or 8, and a twiddled YUV image.
bool PackTextureStateWords(const TextureStateDesc& sDesc, TextureStateWords& sWords);
