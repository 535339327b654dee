#include "gles1/texture/compressed_formats.h"

#include <algorithm>

#include "common/services/arithmetic.h"

namespace {

using enum PixelFormat;

constexpr size_t kBlockBytes = 8;

template <uint32_t IndexBits, PixelFormat EntryFormat, PixelFormat TexelFormat>
void DecodePalette(uint8_t* __restrict pDest, const uint8_t* pIndices, size_t uTexelCount, const uint8_t* pPalette)
{
    using Conversion = TexelConversion<EntryFormat, TexelFormat>;
    for (size_t i = 0; i < uTexelCount; ++i) {
        const size_t uIndex = IndexBits == 8 ? pIndices[i] : pIndices[i / 2] >> (i % 2 ? 0 : 4) & 0xF;
        Conversion::Convert(pPalette + uIndex * Conversion::kFrom.uBytes, pDest + i * Conversion::kTo.uBytes);
    }
}

template <uint32_t IndexBits, PixelFormat EntryFormat, PixelFormat TexelFormat = EntryFormat>
constexpr PalettedFormat Paletted(GLenum eInternalFormat)
{
    return {eInternalFormat, TexelFormat, IndexBits, GetTexelLayout(EntryFormat).uBytes << IndexBits,
            DecodePalette<IndexBits, EntryFormat, TexelFormat>};
}

constexpr PalettedFormat kPalettedFormats[] = {
    Paletted<4, RGB8, RGBX8>(GL_PALETTE4_RGB8_OES), Paletted<4, RGBA8>(GL_PALETTE4_RGBA8_OES),
    Paletted<4, B5G6R5>(GL_PALETTE4_R5_G6_B5_OES),  Paletted<4, A4B4G4R4>(GL_PALETTE4_RGBA4_OES),
    Paletted<4, A1B5G5R5>(GL_PALETTE4_RGB5_A1_OES), Paletted<8, RGB8, RGBX8>(GL_PALETTE8_RGB8_OES),
    Paletted<8, RGBA8>(GL_PALETTE8_RGBA8_OES),      Paletted<8, B5G6R5>(GL_PALETTE8_R5_G6_B5_OES),
    Paletted<8, A4B4G4R4>(GL_PALETTE8_RGBA4_OES),   Paletted<8, A1B5G5R5>(GL_PALETTE8_RGB5_A1_OES),
};

constexpr BlockFormat kBlockFormats[] = {
    {{GL_COMPRESSED_RGB_ZOLTC_4BPP_QAV, ZOLTC4bpp, PixelFormatDataClass::RGB}, 2},
    {{GL_COMPRESSED_RGB_ZOLTC_2BPP_QAV, ZOLTC2bpp, PixelFormatDataClass::RGB}, 2},
    {{GL_COMPRESSED_RGBA_ZOLTC_4BPP_QAV, ZOLTC4bpp, PixelFormatDataClass::RGBA}, 2},
    {{GL_COMPRESSED_RGBA_ZOLTC_2BPP_QAV, ZOLTC2bpp, PixelFormatDataClass::RGBA}, 2},
    {{GL_ETC1_RGB8_OES, ETCRGB, PixelFormatDataClass::RGB}, 1},
};

void CopyETC1Blocks(uint8_t* pDest, const uint8_t* pSource, TextureSize sBlocks, const CopyTrace& sTrace)
{
    sTrace.Copy(pDest, pSource, kBlockBytes * sBlocks.uWidth * sBlocks.uHeight);
}

void CopyZOLTCBlocks(uint8_t* pDest, const uint8_t* pSource, TextureSize sBlocks, const CopyTrace& sTrace)
{
    if (sBlocks.uWidth > 1)
        return CopyETC1Blocks(pDest, pSource, sBlocks, sTrace);

    // Every second block is the padding column.
    sTrace.Begin();
    for (size_t i = 0; i < sBlocks.uHeight; ++i)
        std::memcpy(pDest + i * kBlockBytes, pSource + 2 * i * kBlockBytes, kBlockBytes);
    sTrace.End(sBlocks.uHeight * kBlockBytes);
}

} // namespace

uint64_t PalettedFormat::IndexBytes(TextureSize sSize) const
{
    return DivCeil(uint64_t{sSize.uWidth} * sSize.uHeight, 8 / uIndexBits);
}

uint64_t BlockFormat::ImageBytes(TextureSize sSize) const
{
    const TextureSize sBlocks = CountBlocks(sLevelFormat.ePixelFormat, sSize);
    return kBlockBytes * std::max(sBlocks.uWidth, uMinBlocks) * std::max(sBlocks.uHeight, uMinBlocks);
}

void BlockFormat::CopyBlocks(uint8_t* pDest, const uint8_t* pSource, TextureSize sSize, const CopyTrace& sTrace) const
{
    (IsZOLTC() ? CopyZOLTCBlocks : CopyETC1Blocks)(pDest, pSource, CountBlocks(sLevelFormat.ePixelFormat, sSize),
                                                   sTrace);
}

const PalettedFormat* FindPalettedFormat(GLenum eInternalFormat)
{
    const auto it = std::ranges::find(kPalettedFormats, eInternalFormat, &PalettedFormat::eInternalFormat);
    return it != std::end(kPalettedFormats) ? it : nullptr;
}

const BlockFormat* FindBlockFormat(GLenum eInternalFormat)
{
    const auto it = std::ranges::find(kBlockFormats, eInternalFormat,
                                      [](const BlockFormat& sRow) { return sRow.sLevelFormat.eGLFormat; });
    return it != std::end(kBlockFormats) ? it : nullptr;
}

bool IsWholeImageFormat(GLenum eInternalFormat)
{
    return FindPalettedFormat(eInternalFormat) || eInternalFormat == GL_ETC1_RGB8_OES;
}
