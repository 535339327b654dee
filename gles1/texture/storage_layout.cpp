#include "gles1/texture/storage_layout.h"

#include <algorithm>
#include <bit>

#include "common/services/arithmetic.h"
#include "common/texlayout/twiddle_address.h"
#include "platform/services/os.h"

namespace {

uint64_t GetFaceStride(const TextureObject& sTexture)
{
    return TextureLevelAlign(sTexture.eFaceAlignment, CalculateTextureMemorySize(sTexture, sTexture.uLevelCount));
}

// The rectangle of a twiddled level that one page holds.
TextureSize GetPageTile(uint32_t uTexelsPerPage)
{
    const uint32_t uBits = FloorLog2(uTexelsPerPage);
    return {1u << DivCeil(uBits, 2), 1u << uBits / 2};
}

void MarkLevelPages(TextureSize sLevel, uint32_t uTexelsPerPage, std::span<uint8_t> abPageUsed)
{
    const TextureSize sTile = GetPageTile(uTexelsPerPage);
    for (uint32_t y = 0; y < sLevel.uHeight; y += sTile.uHeight) {
        for (uint32_t x = 0; x < sLevel.uWidth; x += sTile.uWidth)
            abPageUsed[TwiddleAddressXFirst(sLevel.uWidth, sLevel.uHeight, x, y) / uTexelsPerPage] = true;
    }
}

} // namespace

uint32_t RoundToPowerOfTwo(uint32_t uValue)
{
    return uValue ? std::bit_ceil(uValue) : 0;
}

TextureSize RoundToPowersOfTwo(TextureSize sSize)
{
    return {RoundToPowerOfTwo(sSize.uWidth), RoundToPowerOfTwo(sSize.uHeight)};
}

TextureSize GetMipSize(TextureSize sBase, uint32_t uLevel)
{
    return {std::max(sBase.uWidth >> uLevel, 1u), std::max(sBase.uHeight >> uLevel, 1u)};
}

uint32_t GetFullChainLength(TextureSize sBase)
{
    return FloorLog2(std::max(sBase.uWidth, sBase.uHeight)) + 1;
}

TextureSize CountBlocks(PixelFormat eFormat, TextureSize sSize)
{
    PixelFormatBlockInfo sBlock;
    if (!QAVPixFmtsGetBlockSizeInfo(eFormat, sBlock))
        return sSize;
    return {DivCeil(sSize.uWidth, sBlock.uBlockWidth), DivCeil(sSize.uHeight, sBlock.uBlockHeight)};
}

PixelFormat GetStorageFormat(PixelFormat eLevelFormat)
{
    return eLevelFormat == PixelFormat::RGB8 ? PixelFormat::RGBX8 : eLevelFormat;
}

TextureSize GetStorageSize(const TextureObject& sTexture)
{
    const uint64_t uWord = sTexture.auImageWords[0];
    return {hw::ImageWord0::WidthMinus1.Get<uint32_t>(uWord) + 1,
            hw::ImageWord0::HeightMinus1.Get<uint32_t>(uWord) + 1};
}

bool LevelFitsStorage(const TextureLevel& sLevel)
{
    const TextureObject& sTexture = *sLevel.psTexture;
    const bool bSameFormat =
        sLevel.ePixelFormat == sTexture.ePixelFormat || GetStorageFormat(sLevel.ePixelFormat) == sTexture.ePixelFormat;
    return bSameFormat && sLevel.MipLevel() < sTexture.uLevelCount &&
           TextureSize{sLevel.uWidth, sLevel.uHeight} == GetMipSize(GetStorageSize(sTexture), sLevel.MipLevel());
}

uint64_t CalcTextureSize(const TextureObject& sTexture, uint32_t uLevelCount, uint32_t uWidth, uint32_t uHeight)
{
    // In a chain, the levels of odd-sized texels start at multiples of four bytes.
    const uint32_t uBytes = BytesPerTexel(sTexture.ePixelFormat);
    const uint32_t uTexelAlignment = uLevelCount > 1 && uBytes % 2 != 0 ? 4 : 1;

    uint64_t uBlocks = 0;
    for (uint32_t uLevel = 0; uLevel < uLevelCount; ++uLevel) {
        const TextureSize sBlocks = CountBlocks(sTexture.ePixelFormat, GetMipSize({uWidth, uHeight}, uLevel));
        uBlocks = AlignUp(uBlocks + uint64_t{sBlocks.uWidth} * sBlocks.uHeight, uTexelAlignment);
    }
    return uBlocks * uBytes;
}

uint64_t CalculateTextureMemorySize(const TextureObject& sTexture, uint32_t uLevelCount)
{
    const TextureSize sRounded = RoundToPowersOfTwo(GetStorageSize(sTexture));
    return CalcTextureSize(sTexture, uLevelCount, sRounded.uWidth, sRounded.uHeight);
}

uint64_t CalcTextureStorageSize(const TextureObject& sTexture)
{
    return sTexture.IsCubeMap() ? kCubeFaceCount * GetFaceStride(sTexture)
                                : CalculateTextureMemorySize(sTexture, sTexture.uLevelCount);
}

uint32_t CalcTextureSizeInPages(const TextureObject& sTexture)
{
    const uint64_t uPageSize = ZOLSRVGetOSPageSize();
    return uPageSize ? Low32(DivCeil(CalculateTextureMemorySize(sTexture, sTexture.uLevelCount), uPageSize)) : 0;
}

uint64_t GetLevelOffset(const TextureObject& sTexture, uint32_t uFace, uint32_t uLevel)
{
    return (uFace ? uFace * GetFaceStride(sTexture) : 0) + CalculateTextureMemorySize(sTexture, uLevel);
}

uint32_t CalculateUsedTexturePages(const TextureObject& sTexture, std::span<uint8_t> abPageUsed)
{
    const auto uPageSize = static_cast<uint32_t>(ZOLSRVGetOSPageSize());
    for (uint32_t uLevel = 0; uLevel < sTexture.uLevelCount; ++uLevel) {
        const uint64_t uOffset = GetLevelOffset(sTexture, 0, uLevel);
        const std::span<uint8_t> abFromLevel = abPageUsed.subspan(uOffset / uPageSize);

        // From here on the levels share pages.
        if (uOffset % uPageSize != 0) {
            std::ranges::fill(abFromLevel, true);
            break;
        }
        MarkLevelPages(GetMipSize(GetStorageSize(sTexture), uLevel), uPageSize / BytesPerTexel(sTexture.ePixelFormat),
                       abFromLevel);
    }
    return static_cast<uint32_t>(std::ranges::count(abPageUsed, true));
}
