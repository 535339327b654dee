/*
 * Turns the pixel format rows into a constant table of texture unit entries, and packs an image
 * description into the four state words with the help of such an entry. PackTextureStateWords
 * looks up the entry and the descriptor, writes word 0, and then either adds the remaining format
 * fields or hands over to PackWholeImage. There AddCommonFields has to run first, because it
 * assigns words 1 to 3, and the helpers for the different kinds of image then OR their bits into
 * them.
 */
#include "common/texlayout/texture_words.h"

#include <bit>

#include "common/texlayout/format_descriptors.h"
#include "common/texlayout/memory_tiles.h"

using namespace format_rows;
using namespace hw;

namespace {

// The first stored channel that has one of the given identities.
constexpr ChannelSelector Select(const PixelFormatDescriptor& sDescriptor, Flags<ChannelBit> uWanted,
                                 ChannelSelector eOtherwise)
{
    // The lowest matching channel wins. Its index is cast to the selector, so Channel0 and its
    // successors must be numbered like the stored channels.
    for (uint8_t i = 0; i < sDescriptor.uChannelCount; ++i) {
        if (sDescriptor.auChannelWord[i].Any(uWanted))
            return static_cast<ChannelSelector>(i);
    }
    return eOtherwise;
}

constexpr std::array<ChannelSelector, 4> SwizzleOf(const Row& sRow, const PixelFormatDescriptor& sDescriptor)
{
    using enum ChannelBit;
    using enum ChannelSelector;
    // The texture unit has converted YUV to red, green and blue by the time it selects.
    if (sRow.uFlags.Any(Flag::YUV))
        return {Channel0, Channel1, Channel2, One};

    const Flags<ChannelBit> uGrey = Luminance | Intensity;
    const ChannelSelector eStencil = Select(sDescriptor, Stencil, Zero);
    // Luminance followed by alpha gives channels 0, 0, 0, 1, and a lone intensity channel gives
    // Channel0 four times. Stencil reaches red only when no grey, red or depth channel is stored.
    return {Select(sDescriptor, uGrey | Red | Depth, eStencil), Select(sDescriptor, uGrey | Green, Zero),
            Select(sDescriptor, uGrey | Blue, Zero), Select(sDescriptor, Intensity | Alpha, One)};
}

constexpr Flags<HWTextureFormatFlag> FormatFlagsOf(const Row& sRow, const PixelFormatDescriptor& sDescriptor)
{
    constexpr uint8_t kWidestNarrowChannel = 16;
    // One container wider than 16 bits is enough to clear Narrow, and one normalised channel is
    // enough to set Normalised. A format without channels comes out narrow and not normalised.
    bool bNarrow = true;
    bool bNormalised = false;
    for (uint8_t i = 0; i < sDescriptor.uChannelCount; ++i) {
        bNarrow &= sDescriptor.auContainerBits[i] <= kWidestNarrowChannel;
        bNormalised |= sDescriptor.aeChannelKind[i] == ChannelKind::Normalised;
    }

    Flags<HWTextureFormatFlag> uFlags;
    uFlags.Assign(HWTextureFormatFlag::Narrow, bNarrow);
    uFlags.Assign(HWTextureFormatFlag::Normalised, bNormalised);
    uFlags.Assign(HWTextureFormatFlag::SRGB, sRow.uFlags.Any(Flag::SRGB));
    uFlags.Assign(HWTextureFormatFlag::YUV, sRow.uFlags.Any(Flag::YUV));
    return uFlags;
}

constexpr HWTextureFormatEntry HWEntryOf(const Row& sRow)
{
    // The empty entry has bValid false, which FindHWTextureFormat turns into null.
    if (!sRow.eHWFormat)
        return {};
    const PixelFormatDescriptor sDescriptor = DescriptorOf(sRow);
    return {.bValid = true,
            .eHWFormat = *sRow.eHWFormat,
            .uFlags = FormatFlagsOf(sRow, sDescriptor),
            .aeSwizzle = SwizzleOf(sRow, sDescriptor)};
}

constexpr auto HWTextureFormatTable = MakeTable(HWEntryOf);

// What the packing needs to know of one format. GammaMode and Word0 read through psEntry, so it
// must be set before either is called; PackTextureStateWords returns early when it is null.
struct FormatFacts {
    PixelFormatDescriptor sDescriptor;
    const HWTextureFormatEntry* psEntry = nullptr;

    bool FirstChannelIsAlpha() const { return sDescriptor.auChannelWord[0].Any(ChannelBit::Alpha); }

    Gamma GammaMode() const
    {
        if (psEntry->uFlags.None(HWTextureFormatFlag::SRGB))
            return Gamma::Off;
        // Red with green gives OnTwoChannels, but luminance with alpha as the second channel gives
        // On.
        const bool bTwoColours = sDescriptor.uChannelCount == 2 && sDescriptor.auChannelWord[1].None(ChannelBit::Alpha);
        return bTwoColours ? Gamma::OnTwoChannels : Gamma::On;
    }

    // The part of word 0 that depends on the format alone. The image type and the extent are ORed
    // in later, so their bits must stay zero here.
    uint64_t Word0() const
    {
        const auto& aeSwizzle = psEntry->aeSwizzle;
        return ImageWord0::RedSelector(aeSwizzle[0]) | ImageWord0::GreenSelector(aeSwizzle[1]) |
               ImageWord0::BlueSelector(aeSwizzle[2]) | ImageWord0::AlphaSelector(aeSwizzle[3]) |
               ImageWord0::Format(psEntry->eHWFormat);
    }
};

enum class ImageKind { Twiddled, Strided, YUV, Tiled, Buffer, Unsupported };

ImageKind KindOf(const TextureStateDesc& sDesc, const HWTextureFormatEntry& sEntry)
{
    // The order of the tests matters: a cube is twiddled whatever its layout says, a buffer
    // ignores its layout, and a tiled image counts as tiled even if its format is YUV.
    if (sDesc.uFlags.Any(TextureStateFlag::Cube))
        return ImageKind::Twiddled;
    if (sDesc.uFlags.Any(TextureStateFlag::Buffer))
        return ImageKind::Buffer;
    if (sDesc.eMemoryLayout == MemoryLayout::Tiled)
        return ImageKind::Tiled;
    if (sEntry.uFlags.Any(HWTextureFormatFlag::YUV))
        return sDesc.eMemoryLayout == MemoryLayout::Twiddled ? ImageKind::Unsupported : ImageKind::YUV;

    // A single row is the same in both layouts.
    const bool bTwiddled =
        sDesc.eMemoryLayout == MemoryLayout::Twiddled || sDesc.eMemoryLayout == MemoryLayout::Twiddled3D;
    // A linear image of height 0 or 1 therefore gets the twiddled fields, and its uRowStride is
    // not read.
    return bTwiddled || sDesc.uHeight <= 1 ? ImageKind::Twiddled : ImageKind::Strided;
}

ImageType TwiddledTypeOf(const TextureStateDesc& sDesc)
{
    if (sDesc.uFlags.Any(TextureStateFlag::Cube))
        return ImageType::Cube;
    if (sDesc.uDepth != 0)
        return ImageType::Twiddled3D;
    return sDesc.uFlags.Any(TextureStateFlag::OneDimensional) ? ImageType::Twiddled1D : ImageType::Twiddled2D;
}

void AddLevels(const TextureStateDesc& sDesc, ImageWords& auWord)
{
    // The chain bit follows the storage and the count follows uLevelCount: one level out of a
    // storage of five sets HasMipChain and stores 0.
    const bool bChain = sDesc.uStoredLevelCount > 1 && sDesc.uFlags.None(TextureStateFlag::Buffer);
    auWord[1] |= PackImageAddress(sDesc.uDevAddr) | ImageWord1::HasMipChain(bChain);
    auWord[2] |= ImageWord2::LevelCountMinus1(sDesc.uLevelCount - 1);
}

void AddColourFields(const TextureStateDesc& sDesc, const FormatFacts& sFormat, ImageWords& auWord)
{
    const bool bTyped = sFormat.sDescriptor.aeChannelKind[0] != ChannelKind::None;
    auWord[1] |= ImageWord1::FirstChannelNotAlpha(bTyped && !sFormat.FirstChannelIsAlpha());
    // The caller's bits go in as they are, so they must not overlap the fields that word 2 already
    // holds.
    auWord[2] |= sDesc.uWord2Bits;
}

void AddTwiddledFields(const TextureStateDesc& sDesc, ImageWords& auWord)
{
    // The depth takes precedence over the layer count. Six layers are stored as 5, and an image
    // with neither stores 0 instead of wrapping round.
    const uint32_t uLayers = sDesc.uDepth ? sDesc.uDepth : sDesc.uLayerCount;
    auWord[0] |= ImageWord0::Type(TwiddledTypeOf(sDesc));
    auWord[1] |= ImageWord1::DepthMinus1(uLayers ? uLayers - 1 : 0) |
                 ImageWord1::Border(sDesc.uFlags.Any(TextureStateFlag::Border));
}

void AddStride(const TextureStateDesc& sDesc, ImageWords& auWord)
{
    auWord[0] |= ImageWord0::Type(ImageType::Strided);
    // A stride of 256 texels is stored as 255, so uRowStride must be at least 1.
    auWord[1] |= ImageWord1::StrideMinus1(sDesc.uRowStride - 1);
}

void AddYUVFields(const TextureStateDesc& sDesc, uint32_t uPlaneCount, ImageWords& auWord)
{
    // Options 2, 3 and 4 count as on; 0, 1 and whatever lies above 4 count as off.
    constexpr auto IsOn = [](uint32_t uOption) {
        constexpr uint32_t kFirstOn = 2, kLastOn = 4;
        return uOption >= kFirstOn && uOption <= kLastOn;
    };
    // SwizzleOf has already put One into the alpha selector of a YUV format, so the field is
    // replaced here; an OR would blend the two selectors.
    if (sDesc.bYUVAlpha)
        ImageWord0::AlphaSelector.Set(auWord[0], ChannelSelector::Channel3);
    auWord[2] |= ImageWord2::ColourSpace(sDesc.eColourSpace);
    auWord[3] |=
        ImageWord3::YUVOption0(IsOn(sDesc.auYUVOption[0])) | ImageWord3::YUVOption1(IsOn(sDesc.auYUVOption[1]));
    // The format's plane count decides which addresses are read: two planes fill the field in word
    // 2, and a third plane adds the one in word 3.
    if (uPlaneCount >= 2)
        auWord[2] |= ImageWord2::SecondPlaneAddress(PackImageAddress(sDesc.uSecondPlaneDevAddr));
    if (uPlaneCount >= 3)
        auWord[3] |= ImageWord3::ThirdPlaneAddress(PackImageAddress(sDesc.uThirdPlaneDevAddr));
}

bool AddCommonFields(const TextureStateDesc& sDesc, const FormatFacts& sFormat, ImageWords& auWord)
{
    constexpr uint32_t kMaxSamples = 8;
    // With an FBC mode the variant comes from the alias format, and the packing fails if the
    // texture unit cannot read that alias. Word 0 and the gamma mode still follow the image's own
    // format.
    const HWTextureFormatEntry* psStored =
        sDesc.uFBCMode ? FindHWTextureFormat(GetTextureAliasFormat(sDesc.ePixelFormat)) : sFormat.psEntry;
    // has_single_bit turns down 0 as well as 3, 5, 6 and 7, so countr_zero below yields 0 to 3.
    if (!psStored || !std::has_single_bit(sDesc.uSampleCount) || sDesc.uSampleCount > kMaxSamples)
        return false;

    auWord[0] |= sDesc.uFlags.Any(TextureStateFlag::OneDimensional) ? ImageWord0::LongWidthMinus1(sDesc.uWidth - 1)
                                                                    : ImageExtent(sDesc.uWidth, sDesc.uHeight);
    auWord[1] = ImageWord1::PageAlignedLayers(sDesc.uFlags.Any(TextureStateFlag::PageAlignedLayers));
    auWord[2] = ImageWord2::FormatVariant(psStored->uFormatVariant) | ImageWord2::Gamma(sFormat.GammaMode()) |
                ImageWord2::Log2Samples(std::countr_zero(sDesc.uSampleCount));
    auWord[3] = ImageWord3::Compression(GetFBCModeClass(sDesc.uFBCMode));
    return true;
}

bool PackWholeImage(const TextureStateDesc& sDesc, const FormatFacts& sFormat, ImageWords& auWord)
{
    if (!AddCommonFields(sDesc, sFormat, auWord))
        return false;

    switch (KindOf(sDesc, *sFormat.psEntry)) {
    case ImageKind::Twiddled:
        AddLevels(sDesc, auWord);
        AddColourFields(sDesc, sFormat, auWord);
        AddTwiddledFields(sDesc, auWord);
        break;
    case ImageKind::Strided:
        AddLevels(sDesc, auWord);
        AddColourFields(sDesc, sFormat, auWord);
        AddStride(sDesc, auWord);
        auWord[2] |= ImageWord2::StrideExtra(sDesc.uStrideExtra);
        break;
    case ImageKind::YUV:
        AddLevels(sDesc, auWord);
        AddStride(sDesc, auWord);
        AddYUVFields(sDesc, sFormat.sDescriptor.uPlaneCount, auWord);
        break;
    case ImageKind::Buffer:
        // The word is built afresh, which drops the extent that AddCommonFields put there.
        auWord[0] = sFormat.Word0() | ImageWord0::Type(ImageType::Buffer);
        auWord[1] |= PackImageAddress(sDesc.uDevAddr);
        // A buffer's width is kept here, less one, and the assignment discards the variant, gamma
        // and sample fields. The width is widened to 64 bits before the shift, so its high bits
        // are not lost.
        auWord[2] = uint64_t{sDesc.uWidth - 1} << ImageWord2::BufferWidthMinus1.kShift | sDesc.uBufferWord;
        break;
    case ImageKind::Tiled: break;
    case ImageKind::Unsupported: return false;
    }
    return true;
}

} // namespace

const HWTextureFormatEntry* FindHWTextureFormat(PixelFormat eFormat)
{
    // The range test runs before the table is indexed. The result points into the constant table,
    // so it stays valid and nobody frees it.
    const uint32_t uNumber = ToUnderlying(eFormat);
    return uNumber <= kLastPixelFormat && HWTextureFormatTable[uNumber].bValid ? &HWTextureFormatTable[uNumber]
                                                                               : nullptr;
}

bool GetHWTextureFormat(PixelFormat eFormat, TextureFormat& eHWFormat)
{
    const HWTextureFormatEntry* psEntry = FindHWTextureFormat(eFormat);
    if (psEntry)
        eHWFormat = psEntry->eHWFormat;
    return psEntry != nullptr;
}

bool PackTextureStateWords(const TextureStateDesc& sDesc, TextureStateWords& sWords)
{
    FormatFacts sFormat{.psEntry = FindHWTextureFormat(sDesc.ePixelFormat)};
    if (!sFormat.psEntry || !QAVPixFmtsGetDescriptor(sDesc.ePixelFormat, sFormat.sDescriptor))
        return false;

    sWords = {.bValid = true, .auWord = {sFormat.Word0()}, .uFormatFlags = sFormat.psEntry->uFlags};
    // Without an address the sizes, the sample count and the FBC mode are neither packed nor
    // checked, and word 3 stays zero.
    if (sDesc.uDevAddr != 0)
        return PackWholeImage(sDesc, sFormat, sWords.auWord);

    sWords.auWord[1] = ImageWord1::FirstChannelNotAlpha(!sFormat.FirstChannelIsAlpha());
    sWords.auWord[2] =
        ImageWord2::Gamma(sFormat.GammaMode()) | ImageWord2::FormatVariant(sFormat.psEntry->uFormatVariant);
    return true;
}
