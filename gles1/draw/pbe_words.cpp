/*
 * Turns a drawable's address, size, format and orientation into the words for the pixel back end.
 * WritePBEEmitState looks the format up, combines independent bit fields into the emit and state
 * words, then works out stride and extent, correcting them first for paired pixels and then for
 * whole compression tiles. The helpers keep no state. A format without a table entry or descriptor
 * yields no words, while an unhandled layout or rotation is logged and leaves its bits at zero.
 */
#include "gles1/draw/pbe_words.h"

#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "common/texlayout/memory_tiles.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/draw/pbe_formats.h"

#include <algorithm>

using namespace hw;

namespace {

constexpr uint64_t Swizzle(const std::array<uint8_t, 4>& auSelect)
{
    return PBEState::Channel0Select(auSelect[0]) | PBEState::Channel1Select(auSelect[1]) |
           PBEState::Channel2Select(auSelect[2]) | PBEState::Channel3Select(auSelect[3]);
}

// The packed YUV formats order their channels by selectors of their own.
struct PackedYUVFormat {
    PixelFormat eFormat;
    uint64_t uSwizzle;
    // Two neighbouring pixels are stored as one unit, which halves the stride and the extent along
    // the line.
    bool bPixelPairs;
};

constexpr PackedYUVFormat kPackedYUVFormats[] = {
    {PixelFormat::UYVY, Swizzle({1, 2, 0, 3}), true},     {PixelFormat::VYUY, Swizzle({0, 2, 1, 3}), true},
    {PixelFormat::YUYV, Swizzle({2, 1, 3, 0}), true},     {PixelFormat::YVYU, Swizzle({2, 0, 3, 1}), true},
    {PixelFormat::YUV10X2, Swizzle({2, 1, 0, 3}), false},
};

const PackedYUVFormat* FindPackedYUVFormat(PixelFormat eFormat)
{
    const PackedYUVFormat* psEntry = std::ranges::find(kPackedYUVFormats, eFormat, &PackedYUVFormat::eFormat);
    // Null means an ordinary format, for which the caller uses the selectors of its PBEFormat
    // entry.
    return psEntry != std::end(kPackedYUVFormats) ? psEntry : nullptr;
}

PBEAccumMode ChooseAccumMode(const PBEFormat& sFormat, const PixelFormatFlagsEntry& sFlags,
                             const PixelFormatDescriptor& sDescriptor, bool bU8Accum)
{
    // The order of the tests matters. Gamma formats take halves whatever the hint says, and wide
    // or integer formats take bytes before the channel size is looked at. The hint decides only
    // what is left: a normalised format with 8-bit channels follows bU8Accum, while one whose
    // first channel has 10 bits gets halves.
    if (sFormat.eClass == PBEChannelClass::Gamma)
        return PBEAccumMode::Halves;
    if (sFormat.eClass == PBEChannelClass::Wide || sFlags.uFlags.Any(PixelFormatFlag::Integer))
        return PBEAccumMode::Bytes;
    if (sFlags.uFlags.Any(PixelFormatFlag::Float | PixelFormatFlag::YUV) || sDescriptor.auSignificantBits[0] > 8)
        return PBEAccumMode::Halves;
    return bU8Accum ? PBEAccumMode::Bytes : PBEAccumMode::Halves;
}

uint64_t GammaBits(const PBEFormat& sFormat, const PixelFormatDescriptor& sDescriptor)
{
    if (sFormat.eClass != PBEChannelClass::Gamma)
        return 0;
    return PBEState::Gamma(sDescriptor.uChannelCount == 2 ? PBEGamma::TwoChannels : PBEGamma::Enabled);
}

uint64_t LayoutBits(const DrawableParams& sParams)
{
    // Used by the twiddled layouts only. The logarithms are rounded up to cover the surface: 600
    // by 400 gives 10 and 9, that is 1024 by 512.
    const uint64_t uSize =
        PBEState::WidthLog2(CeilLog2(sParams.uWidth)) | PBEState::HeightLog2(CeilLog2(sParams.uHeight));
    switch (sParams.eLayout) {
    case MemoryLayout::Linear: return PBEState::Layout(PBELayout::Linear);
    case MemoryLayout::Twiddled: return PBEState::Layout(PBELayout::Twiddled) | uSize;
    case MemoryLayout::Twiddled3D: return PBEState::Layout(PBELayout::Twiddled3D) | uSize;
    case MemoryLayout::Tiled: return PBEState::Layout(PBELayout::Tiled);
    default: NJ_ERROR("WritePBEEmitState: Unhandled memory layout"); return 0;
    }
}

uint64_t RotationBits(SurfaceOrientation eRotation)
{
    // Relies on the plain rotations coming first in the enumeration, up to Rotated270. A later
    // value is stored unrotated.
    if (eRotation <= SurfaceOrientation::Rotated270)
        return PBEState::Rotation(eRotation);
    NJ_ERROR("WritePBEEmitState: Unhandled rotation");
    return 0;
}

uint64_t CompressionBits(uint32_t uFBCMode)
{
    if (uFBCMode > kLastFBCMode)
        NJ_ERROR("WritePBEEmitState: Unhandled compression format");
    return PBEState::Compression(GetFBCModeClass(uFBCMode));
}

// A compressed surface is stored in whole tiles.
MemoryTile CompressionTile(const DrawableParams& sParams, uint32_t uBitsPerPixel)
{
    if (sParams.uFBCMode == kFBCModePackedTiles) {
        const MemoryTile sTile =
            GetLayoutTileSize(ToUnderlying(CompressionClass::Square), sParams.eLayout, uBitsPerPixel);
        // The square tile is taken once it reaches the surface's full width or height. If it were
        // 16 by 16, a surface of 12 by 200 would use it, and one of 64 by 64 would go on to the
        // tile size of its mode.
        if (sTile.uWidth >= sParams.uWidth || sTile.uHeight >= sParams.uHeight)
            return sTile;
    }
    return GetTextureTileSize(sParams.uFBCMode, uBitsPerPixel, sParams.eLayout, RotationOf(sParams));
}

} // namespace

std::optional<PBEWords> WritePBEEmitState(const DrawableParams& sParams, const PBEOptions& sOptions)
{
    const PixelFormat eFormat = sParams.ePixelFormat;
    const PixelFormatFlagsEntry& sFlags = GetPixelFormatFlags(eFormat);
    // A surface can have a compression mode and still fail this test. It is then written
    // uncompressed: the table is searched for the alias format, and the compression bits and the
    // rounding to tiles are left out.
    const bool bCompressed = TextureLevelCoversTile(sParams.uFBCMode, sParams.uWidth, sParams.uHeight,
                                                    sFlags.uBitsPerPixel, sParams.eLayout);
    const PBEFormat* psFormat =
        FindPBEFormat(sParams.uFBCMode != 0 && !bCompressed ? GetTextureAliasFormat(eFormat) : eFormat);
    PixelFormatDescriptor sDescriptor;
    if (!psFormat || !QAVPixFmtsGetDescriptor(eFormat, sDescriptor))
        return std::nullopt;

    const bool bNormalised =
        psFormat->eClass == PBEChannelClass::Normalised || psFormat->eClass == PBEChannelClass::Gamma;
    uint32_t uEmitWord1 = PBEEmit::AddressHigh(High32(sParams.uDevAddr)) |
                          PBEEmit::AddressIsFBC(ImageAddress::FBCBit.Test(sParams.uDevAddr)) |
                          PBEEmit::PackCode(psFormat->ePack) | PBEEmit::Normalise(bNormalised) |
                          PBEEmit::Downscale(sOptions.bMultisample);

    const PackedYUVFormat* psYUV = FindPackedYUVFormat(eFormat);
    // The flip request counts for windows only, and dithering is switched on only for formats
    // flagged as Packed.
    uint64_t uState = PBEState::Enable(true) | LayoutBits(sParams) | RotationBits(RotationOf(sParams)) |
                      PBEState::FlipY(sOptions.bFlipY && !sParams.IsFramebufferObject()) |
                      GammaBits(*psFormat, sDescriptor) | (psYUV ? psYUV->uSwizzle : Swizzle(psFormat->auSelect)) |
                      PBEState::Dither(sOptions.bDither && sFlags.uFlags.Any(PixelFormatFlag::Packed));

    // The stride is converted from bytes to pixels: 7680 bytes at 32 bits make 1920, stored below
    // as 1919. A format with no bit size gets 1, which avoids dividing by zero.
    uint32_t uStride = sFlags.uBitsPerPixel ? sParams.uStrideInBytes * 8 / sFlags.uBitsPerPixel : 1;
    // The extent is inclusive, so a width of 1280 at origin 0 ends at 1279.
    uint32_t uLastX = sParams.uOriginX + sParams.uWidth - 1;
    uint32_t uLastY = sParams.uOriginY + sParams.uHeight - 1;
    // A stride of 1280 becomes 640 and a last column of 1279 becomes 639. When the orientation
    // swaps the axes, the pairs run along y, so the last row is halved instead.
    if (psYUV && psYUV->bPixelPairs) {
        uEmitWord1 |= PBEEmit::Downscale(true) | PBEEmit::PackedPixelPair(true);
        uStride /= 2;
        (SwapsAxes(sParams.eOrientation) ? uLastY : uLastX) /= 2;
    }
    if (bCompressed) {
        const MemoryTile sTile = CompressionTile(sParams, sFlags.uBitsPerPixel);
        uState |= CompressionBits(sParams.uFBCMode);
        // Rounds the end position and not the width, so the origin is taken into account. With
        // tiles 16 wide, a last column of 1079 becomes 1087.
        uLastX = AlignUp(uLastX + 1, sTile.uWidth) - 1;
        uLastY = AlignUp(uLastY + 1, sTile.uHeight) - 1;
    }

    return PBEWords{.uAddressLow = Low32(sParams.uDevAddr),
                    .uEmitWord1 = uEmitWord1,
                    .eAccumMode = ChooseAccumMode(*psFormat, sFlags, sDescriptor, sOptions.bU8Accum),
                    .uState = uState,
                    .uExtent = PBEExtent::LastX(uLastX) | PBEExtent::LastY(uLastY),
                    .uStride = PBEStride::PixelsMinus1(uStride - 1)};
}
