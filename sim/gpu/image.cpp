/*
 * Decodes an image's state words and fetches single texels from device memory. The constructor
 * rejects what is not modelled and works out the byte offset of each level and the stride between
 * faces. Fetch adds the two, lets FetchStored find and decode the texel, and then applies the
 * channel selectors. ETC images follow the same path but are measured in blocks of four by four
 * texels.
 */
#include "sim/gpu/image.h"

#include "common/services/arithmetic.h"
#include "common/texlayout/twiddle_address.h"
#include "sim/gpu/etc1.h"
#include "sim/services/faults.h"
#include "sim/transfer/device_address.h"

using namespace hw;

namespace sim {
namespace {

// GL reads every texture as floats.
TexelCodec CodecOf(TextureFormat eFormat)
{
    // ETC is exempt from the check because FetchStored decodes it with DecodeETC1 and never uses
    // this codec.
    const TexelCodec codec = TexelCodec::ForPositions(FindTextureFormat(eFormat), false);
    if (eFormat != TextureFormat::ETCRGB && (!codec.IsValid() || codec.IsInteger()))
        ThrowFault("Sampling texture format 0x%02x is not modelled", static_cast<uint32_t>(eFormat));
    return codec;
}

} // namespace

// Members initialise in declaration order, so CodecOf faults on a bad format before the address is
// resolved.
Image::Image(const ImageWords& auWord)
    : m_eType(ImageWord0::Type.Get<ImageType>(auWord[0])),
      m_bETC(ImageWord0::Format.Get<TextureFormat>(auWord[0]) == TextureFormat::ETCRGB),
      m_codec(CodecOf(ImageWord0::Format.Get<TextureFormat>(auWord[0]))),
      m_uWidth(ImageWord0::WidthMinus1.Get<uint32_t>(auWord[0]) + 1),
      m_uHeight(ImageWord0::HeightMinus1.Get<uint32_t>(auWord[0]) + 1),
      m_uStride(ImageWord1::StrideMinus1.Get<uint32_t>(auWord[1]) + 1),
      m_aeSelector{ImageWord0::RedSelector.Get<ChannelSelector>(auWord[0]),
                   ImageWord0::GreenSelector.Get<ChannelSelector>(auWord[0]),
                   ImageWord0::BlueSelector.Get<ChannelSelector>(auWord[0]),
                   ImageWord0::AlphaSelector.Get<ChannelSelector>(auWord[0])},
      m_memory(ResolveFBCToken(UnpackImageAddress(ImageWord1::Address.Get(auWord[1]))))
{
    if (m_eType != ImageType::Twiddled2D && m_eType != ImageType::Cube && m_eType != ImageType::Strided)
        ThrowFault("Sampling image type %u is not modelled", static_cast<uint32_t>(m_eType));
    if (ImageWord2::Gamma.Test(auWord[2]))
        ThrowFault("Sampling sRGB images is not modelled");

    // The OR has the same top bit as the longer side: 256 by 64 gives 320, whose logarithm is 8,
    // hence 9 levels.
    const uint32_t uStoredLevels = ImageWord1::HasMipChain.Test(auWord[1]) ? FloorLog2(m_uWidth | m_uHeight) + 1 : 1;
    const uint32_t uLevelCount = ImageWord2::LevelCountMinus1.Get<uint32_t>(auWord[2]) + 1;
    if (uLevelCount > uStoredLevels)
        ThrowFault("An image has %u levels, but its storage only %u", uLevelCount, uStoredLevels);
    for (uint32_t uLevel = 0; uLevel < uLevelCount; ++uLevel)
        m_auLevelOffset.push_back(BytesOfLevels(uLevel));

    constexpr uint64_t kFaceAlignment = 256, kPageAlignment = 4096;
    // The stride spans all stored levels, even if the image exposes fewer, since the next face
    // begins after the whole chain.
    m_uFaceStride = AlignUp(BytesOfLevels(uStoredLevels),
                            ImageWord1::PageAlignedLayers.Test(auWord[1]) ? kPageAlignment : kFaceAlignment);
}

// Levels are laid out as if the image's sides were powers of two. In a chain, odd-sized texels are padded to dwords.
uint64_t Image::BytesOfLevels(uint32_t uLevelCount) const
{
    const uint32_t uUnitSide = m_bETC ? kETCBlockSide : 1;
    const uint32_t uUnitBytes = m_bETC ? kETCBlockBytes : m_codec.Bytes();
    // Padding counts units, not bytes: a multiple of four odd-sized units always fills whole
    // dwords.
    const uint64_t uPadding = uLevelCount > 1 && uUnitBytes % 2 != 0 ? sizeof(uint32_t) : 1;
    const auto Units = [&](uint32_t uSide, uint32_t uLevel) {
        // An ETC side of 100 counts as 128; at level 6 that leaves 2 texels, less than a block, so
        // the result is raised to one block.
        return uint64_t{std::max((std::bit_ceil(uSide) >> uLevel) / uUnitSide, 1u)};
    };

    uint64_t uUnits = 0;
    for (uint32_t uLevel = 0; uLevel < uLevelCount; ++uLevel)
        uUnits = AlignUp(uUnits + Units(m_uWidth, uLevel) * Units(m_uHeight, uLevel), uPadding);
    return uUnits * uUnitBytes;
}

Colour Image::FetchStored(uint64_t uLevelOffset, uint32_t uLevel, uint32_t x, uint32_t y) const
{
    if (m_bETC) {
        // Blocks are twiddled as texels are: a level 10 texels wide has 3 blocks across, and x = 6
        // is column 2 of block 1.
        const uint64_t uBlock =
            TwiddleAddressXFirst(DivCeil(Width(uLevel), kETCBlockSide), DivCeil(Height(uLevel), kETCBlockSide),
                                 x / kETCBlockSide, y / kETCBlockSide);
        return DecodeETC1(m_memory.At(uLevelOffset + uBlock * kETCBlockBytes, kETCBlockBytes), x % kETCBlockSide,
                          y % kETCBlockSide);
    }
    // The stride counts texels, and y is widened first so that the product cannot overflow 32
    // bits.
    const uint64_t uTexel = m_eType == ImageType::Strided ? uint64_t{y} * m_uStride + x
                                                          : TwiddleAddressXFirst(Width(uLevel), Height(uLevel), x, y);
    const uint32_t uBytes = m_codec.Bytes();
    return m_codec.Decode(m_memory.At(uLevelOffset + uTexel * uBytes, uBytes)).Floats();
}

Colour Image::Fetch(uint32_t uFace, uint32_t uLevel, uint32_t x, uint32_t y) const
{
    // uLevel must be below LevelCount(), and x and y must already lie within the level, as nothing
    // here wraps or clamps them.
    const Colour afStored = FetchStored(uFace * m_uFaceStride + m_auLevelOffset[uLevel], uLevel, x, y);
    Colour afColour;
    for (size_t i = 0; i < afColour.size(); ++i) {
        const ChannelSelector eSelector = m_aeSelector[i];
        // Selectors up to Channel3 index the stored channels; for the others the comparison itself
        // yields 1 for One and 0 otherwise.
        afColour[i] = eSelector <= ChannelSelector::Channel3 ? afStored[static_cast<size_t>(eSelector)]
                                                             : eSelector == ChannelSelector::One;
    }
    return afColour;
}

} // namespace sim
