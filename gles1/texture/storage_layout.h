// Where levels and faces lie in a texture's storage. Pure arithmetic over the fields that describe the storage.
#pragma once

#include <span>

#include "gles1/texture/texture_object.h"

struct TextureSize {
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;

    bool IsEmpty() const { return uWidth == 0 || uHeight == 0; }
    friend bool operator==(const TextureSize&, const TextureSize&) = default;
};

// From arguments that are known not to be negative.
inline TextureSize MakeTextureSize(GLsizei iWidth, GLsizei iHeight)
{
    return {static_cast<uint32_t>(iWidth), static_cast<uint32_t>(iHeight)};
}

// 0 stays 0.
uint32_t RoundToPowerOfTwo(uint32_t uValue);
TextureSize RoundToPowersOfTwo(TextureSize sSize);

TextureSize GetMipSize(TextureSize sBase, uint32_t uLevel);
uint32_t GetFullChainLength(TextureSize sBase);

// For a compressed format these two count blocks; any other format has one texel to a block.
inline uint32_t BytesPerTexel(PixelFormat eFormat)
{
    return GetPixelFormatFlags(eFormat).uBytesPerPixel;
}
TextureSize CountBlocks(PixelFormat eFormat, TextureSize sSize);

// 24-bit RGB levels are stored with a fourth byte.
PixelFormat GetStorageFormat(PixelFormat eLevelFormat);

// The size of the base level for which the storage was laid out, from image word 0.
TextureSize GetStorageSize(const TextureObject& sTexture);

// Whether the storage has a place of the level's size and format.
bool LevelFitsStorage(const TextureLevel& sLevel);

// Bytes of the first uLevelCount levels of one face. The width and height are already powers of two.
uint64_t CalcTextureSize(const TextureObject& sTexture, uint32_t uLevelCount, uint32_t uWidth, uint32_t uHeight);

// The same for the storage's own size.
uint64_t CalculateTextureMemorySize(const TextureObject& sTexture, uint32_t uLevelCount);

// All faces and levels, without FBC headers.
uint64_t CalcTextureStorageSize(const TextureObject& sTexture);
uint32_t CalcTextureSizeInPages(const TextureObject& sTexture);

// From the first byte of texel data.
uint64_t GetLevelOffset(const TextureObject& sTexture, uint32_t uFace, uint32_t uLevel);

// Marks, in a zeroed map of CalcTextureSizeInPages entries, the pages of a 2D texture that hold texels, and counts
// them.
uint32_t CalculateUsedTexturePages(const TextureObject& sTexture, std::span<uint8_t> abPageUsed);
