#include "sim/compute/kernel_image.h"

#include "common/services/arithmetic.h"
#include "common/texlayout/twiddle_address.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"
#include "sim/transfer/device_address.h"
#include "sim/transfer/plane.h"

#include <CL/cl.h>

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

using namespace hw::ImageWord0;

constexpr uint64_t kLayerAlignment = 4096;

template <typename Words>
Words ReadState(uint32_t uAddress)
{
    return ReadDevice<Words>(HeapBase(HeapId::TextureState) + Low32(uAddress << hw::kTextureStateAddressShift));
}

// The words do not say whether channels are normalised; the function that reads them does. Planes of video have no
// codec, and are read as floats.
TexelCodec FindCodec(const hw::ImageWords& auWords, bool bInteger)
{
    const TexelCodec codec = TexelCodec::ForImage(auWords, bInteger);
    const bool bPlanar = FindPlanarTextureFormat(Format.Get<hw::TextureFormat>(auWords[0])) != nullptr;
    if (bPlanar ? bInteger : !codec.IsValid() || codec.IsInteger() != bInteger)
        ThrowFault("a kernel cannot use image format 0x%lx as %s", Format.Get(auWords[0]),
                   bInteger ? "integers" : "floats");
    return codec;
}

bool HasAlpha(uint32_t uOrder)
{
    return uOrder != CL_R && uOrder != CL_RG && uOrder != CL_RGB && uOrder != CL_LUMINANCE && uOrder != CL_DEPTH;
}

// The result lies outside the image only when the border is wanted.
int32_t Wrap(float fIndex, int32_t iSize, hw::WrapMode eMode)
{
    constexpr float kFarOutside = 1 << 30;
    const auto i = static_cast<int32_t>(std::fmin(std::fmax(fIndex, -kFarOutside), kFarOutside));
    const int32_t iInPair = (i % (2 * iSize) + 2 * iSize) % (2 * iSize);
    switch (eMode) {
    case hw::WrapMode::Repeat: return iInPair % iSize;
    case hw::WrapMode::MirroredRepeat: return iInPair < iSize ? iInPair : 2 * iSize - 1 - iInPair;
    case hw::WrapMode::ClampToEdge: return std::clamp(i, 0, iSize - 1);
    default: return i;
    }
}

// A normalised coordinate that repeats is folded into the image before it is scaled to texels, as the standard does it:
// scaling first would round a wrapped coordinate differently, and weigh a texel that the fold does not reach.
float Folded(float fCoord, hw::WrapMode eMode)
{
    switch (eMode) {
    case hw::WrapMode::Repeat: return fCoord - std::floor(fCoord);
    case hw::WrapMode::MirroredRepeat: return std::fabs(fCoord - 2 * std::rint(0.5f * fCoord));
    default: return fCoord;
    }
}

using Position = std::array<int32_t, 3>;

// Where a read falls and how its sampler filters and wraps there, for the image or for one of its planes.
class Sampling {
public:
    // The image size is that of the level that the read falls in.
    Sampling(const ImageAccess& sAccess, uint64_t uSampler, const Position& aiImageSize, bool bLinear)
        : m_sAccess(sAccess), m_uSampler(uSampler), m_aiImageSize(aiImageSize), m_bLinear(bLinear)
    {}

    static uint64_t SamplerWord(const ImageAccess& sAccess)
    {
        using namespace hw::Sampler;
        constexpr uint64_t kUnsampled = LodBias(kZeroLodBias) | TexelCoordinates(true) |
                                        WrapS(hw::WrapMode::ClampToBorder) | WrapT(hw::WrapMode::ClampToBorder) |
                                        WrapR(hw::WrapMode::ClampToBorder);
        return sAccess.uSamplerAddress == kNoSampler ? kUnsampled
                                                     : ReadState<hw::SamplerWords>(sAccess.uSamplerAddress)[0];
    }

    // A texel of the plane spans 1 / fScale texels of the image on each axis.
    Position Nearest(const Position& aiPlaneSize, float fScale) const { return Corner(0, aiPlaneSize, fScale).first; }

    // Nearest filtering takes the first corner alone.
    template <size_t N, typename Fetch>
    std::array<float, N> Filter(const Position& aiPlaneSize, float fScale, Fetch fetch) const
    {
        if (!m_bLinear)
            return fetch(Nearest(aiPlaneSize, fScale));
        std::array<float, N> afSum{};
        for (uint32_t uCorner = 0; uCorner < 1u << m_sAccess.uDimensions; ++uCorner) {
            const auto [aiAt, fWeight] = Corner(uCorner, aiPlaneSize, fScale);
            const std::array<float, N> afTexel = fetch(aiAt);
            for (size_t i = 0; i < N; ++i)
                afSum[i] += fWeight * afTexel[i];
        }
        return afSum;
    }

private:
    std::pair<Position, float> Corner(uint32_t uCorner, const Position& aiPlaneSize, float fScale) const
    {
        using namespace hw::Sampler;
        const std::array aeWrap{WrapS.Get<hw::WrapMode>(m_uSampler), WrapT.Get<hw::WrapMode>(m_uSampler),
                                WrapR.Get<hw::WrapMode>(m_uSampler)};
        const bool bNormalised = !TexelCoordinates.Test(m_uSampler);
        Position aiAt{};
        float fWeight = 1;
        for (uint32_t uAxis = 0; uAxis < m_sAccess.uDimensions; ++uAxis) {
            const float fTexels = bNormalised ? static_cast<float>(m_aiImageSize[uAxis]) : 1.0f;
            const float fCoord =
                bNormalised ? Folded(m_sAccess.afCoord[uAxis], aeWrap[uAxis]) : m_sAccess.afCoord[uAxis];
            const float fAt = fCoord * fTexels * fScale - (m_bLinear ? 0.5f : 0.0f);
            const bool bFar = uCorner >> uAxis & 1;
            aiAt[uAxis] = Wrap(std::floor(fAt) + bFar, aiPlaneSize[uAxis], aeWrap[uAxis]);
            fWeight *= bFar ? fAt - std::floor(fAt) : 1 - (fAt - std::floor(fAt));
        }
        return {aiAt, fWeight};
    }

    const ImageAccess& m_sAccess;
    uint64_t m_uSampler;
    Position m_aiImageSize;
    bool m_bLinear;
};

Position LevelSize(const Position& aiBase, uint32_t uLevel)
{
    Position aiSize;
    std::ranges::transform(aiBase, aiSize.begin(), [&](int32_t iSide) { return std::max(iSide >> uLevel, 1); });
    return aiSize;
}

// The levels of a chain lie one after the other, each taking up its sides rounded up to powers of two, and never less
// than a minimum block.
struct LevelLayout {
    hw::ImageType eType;
    Position aiBase; // 1 on the axes that the image does not have
    uint32_t uTexelBytes;
    bool bChain;

    Position MinimumBlock() const
    {
        constexpr int32_t kBlock = 4;
        if (!bChain)
            return {1, 1, 1};
        if (eType == hw::ImageType::Twiddled3D)
            return {kBlock, kBlock, kBlock};
        // A level of one- or three-byte texels is at least four texels long on the image's last axis.
        if (uTexelBytes % 2 == 0)
            return {1, 1, 1};
        return eType == hw::ImageType::Twiddled1D ? Position{kBlock, 1, 1} : Position{1, kBlock, 1};
    }

    // The levels until each side is one texel, but no more than the texture unit can address.
    uint32_t WholeChain() const
    {
        constexpr uint32_t kMostLevels = 16;
        const auto uLongest = static_cast<uint32_t>(std::ranges::max(aiBase));
        return std::min(CeilLog2(uLongest) + 1, kMostLevels);
    }

    uint64_t BytesBelow(uint32_t uLevel) const
    {
        const Position aiMinimum = MinimumBlock();
        uint64_t uBytes = 0;
        for (uint32_t i = 0; i < uLevel; ++i) {
            uint64_t uTexels = 1;
            for (size_t uAxis = 0; uAxis < aiBase.size(); ++uAxis) {
                const auto iSide = static_cast<int32_t>(std::bit_ceil<uint32_t>(aiBase[uAxis]) >> i);
                uTexels *= static_cast<uint64_t>(std::max(iSide, aiMinimum[uAxis]));
            }
            uBytes += uTexels * uTexelBytes;
        }
        return uBytes;
    }
};

// Chroma is sampled at its own size, between the luma samples that it covers.
Texel ReadYUV(const YUVPlanes& planes, const Sampling& sampling)
{
    const auto [fLuma] =
        sampling.Filter<1>(planes.LumaSize(), 1, [&](const Position& aiAt) { return std::array{planes.Luma(aiAt)}; });
    const auto [fU, fV] = sampling.Filter<2>(planes.ChromaSize(), YUVPlanes::kChromaScale,
                                             [&](const Position& aiAt) { return planes.Chroma(aiAt); });
    return planes.ToTexel({fLuma, fU, fV});
}

} // namespace

std::array<int32_t, 3> ImageExtentAt(uint32_t uStateAddress)
{
    const auto auWords = ReadState<hw::ImageWords>(uStateAddress);
    const auto eType = Type.Get<hw::ImageType>(auWords[0]);
    const int32_t iDepth =
        eType == hw::ImageType::Strided ? 1 : hw::ImageWord1::DepthMinus1.Get<int32_t>(auWords[1]) + 1;
    if (eType == hw::ImageType::Twiddled1D)
        return {LongWidthMinus1.Get<int32_t>(auWords[0]) + 1, 1, iDepth};
    return {WidthMinus1.Get<int32_t>(auWords[0]) + 1, HeightMinus1.Get<int32_t>(auWords[0]) + 1, iDepth};
}

KernelImage::KernelImage(const ImageAccess& sFirstAccess)
    : m_sRegisters(sFirstAccess.sImage), m_auWords(ReadState<hw::ImageWords>(m_sRegisters.uStateAddress)),
      m_codec(FindCodec(m_auWords, sFirstAccess.bInteger)),
      m_memory(FindMemory(ResolveFBCToken(hw::UnpackImageAddress(hw::ImageWord1::Address.Get(m_auWords[1])))))
{
    Position aiBase = ImageExtentAt(m_sRegisters.uStateAddress);
    std::fill(aiBase.begin() + sFirstAccess.uDimensions, aiBase.end(), 1);
    const LevelLayout sLayout{Type.Get<hw::ImageType>(m_auWords[0]), aiBase, m_codec.Bytes(),
                              hw::ImageWord1::HasMipChain.Test(m_auWords[1])};
    const uint32_t uLevels = sLayout.bChain ? hw::ImageWord2::LevelCountMinus1.Get<uint32_t>(m_auWords[2]) + 1 : 1;
    for (uint32_t uLevel = 0; uLevel < uLevels; ++uLevel)
        m_levels.push_back({sLayout.BytesBelow(uLevel), LevelSize(aiBase, uLevel)});
    // Every layer has room for the whole chain, whatever the number of levels in use.
    m_uLayerBytes = AlignUp(sLayout.BytesBelow(sLayout.bChain ? sLayout.WholeChain() : 1), kLayerAlignment);
    m_yuv = YUVPlanes::Find(m_auWords, aiBase);
}

bool KernelImage::Serves(const ImageAccess& sAccess) const
{
    return sAccess.sImage.uStateAddress == m_sRegisters.uStateAddress && m_codec.IsInteger() == (sAccess.bInteger != 0);
}

bool KernelImage::Contains(const Level& sLevel, const Position& aiAt)
{
    return std::ranges::equal(aiAt, sLevel.aiSize, [](int32_t i, int32_t iSize) { return i >= 0 && i < iSize; });
}

uint8_t* KernelImage::TexelAt(const Position& aiAt, uint32_t uLayer, uint32_t uLevel) const
{
    const auto [x, y, z] = aiAt;
    const Position& aiSize = m_levels[uLevel].aiSize;
    uint64_t uIndex = x;
    switch (Type.Get<hw::ImageType>(m_auWords[0])) {
    case hw::ImageType::Twiddled1D: break;
    case hw::ImageType::Twiddled2D: uIndex = TwiddleAddressXFirst(aiSize[0], aiSize[1], x, y); break;
    case hw::ImageType::Twiddled3D:
        uIndex =
            VolumeIndex(std::bit_cast<std::array<uint32_t, 3>>(aiAt), std::bit_cast<std::array<uint32_t, 3>>(aiSize));
        break;
    case hw::ImageType::Strided: {
        // The rows of the levels after the first are as long as the level is wide.
        const uint64_t uStride = uLevel ? aiSize[0] : hw::ImageWord1::StrideMinus1.Get(m_auWords[1]) + 1;
        uIndex += y * uStride;
        break;
    }
    default: ThrowFault("a kernel cannot use an image of type %lu", Type.Get(m_auWords[0]));
    }
    const uint64_t uOffset = uIndex * m_codec.Bytes() + m_levels[uLevel].uOffset + uLayer * m_uLayerBytes;
    if (!RangeFits(uOffset, m_codec.Bytes(), m_memory.size()))
        ThrowFault("texel (%d, %d, %d) of level %u of a kernel's image is not mapped", x, y, z, uLevel);
    return m_memory.data() + uOffset;
}

Texel KernelImage::Fetch(const Position& aiAt, uint32_t uLayer, uint32_t uLevel) const
{
    const uint32_t uOrder = m_sRegisters.uChannelOrder;
    if (!Contains(m_levels[uLevel], aiAt))
        return {{0, 0, 0, HasAlpha(uOrder) ? 0 : m_codec.IsInteger() ? 1 : std::bit_cast<uint32_t>(1.0f)}};
    return m_codec.Decode(TexelAt(aiAt, uLayer, uLevel));
}

Texel KernelImage::Sample(const ImageAccess& sAccess, uint64_t uSampler, uint32_t uLevel, bool bLinear) const
{
    const Position& aiSize = m_levels[uLevel].aiSize;
    const Sampling sampling(sAccess, uSampler, aiSize, bLinear);
    if (!bLinear)
        return Fetch(sampling.Nearest(aiSize, 1), sAccess.uLayer, uLevel);
    return Texel::FromFloats(sampling.Filter<4>(
        aiSize, 1, [&](const Position& aiAt) { return Fetch(aiAt, sAccess.uLayer, uLevel).Floats(); }));
}

float KernelImage::RequestedLod(const ImageAccess& sAccess, uint64_t uSampler) const
{
    switch (sAccess.eLevelOfDetail) {
    case kExplicitLod: return sAccess.fLod;
    case kGradients: {
        // The longer gradient, in texels of the first level.
        float fSquareX = 0, fSquareY = 0;
        for (uint32_t uAxis = 0; uAxis < sAccess.uDimensions; ++uAxis) {
            const float fScale =
                hw::Sampler::TexelCoordinates.Test(uSampler) ? 1.0f : static_cast<float>(m_levels[0].aiSize[uAxis]);
            const float fX = sAccess.afGradientX[uAxis] * fScale, fY = sAccess.afGradientY[uAxis] * fScale;
            fSquareX += fX * fX;
            fSquareY += fY * fY;
        }
        return std::log2(std::sqrt(std::fmax(fSquareX, fSquareY)));
    }
    default: return 0;
    }
}

void KernelImage::Read(ImageAccess& sAccess) const
{
    const uint64_t uSampler = Sampling::SamplerWord(sAccess);
    const Texel sTexel =
        m_yuv ? ReadYUV(*m_yuv, Sampling(sAccess, uSampler, m_levels[0].aiSize, hw::Sampler::MagLinear.Test(uSampler)))
              : ReadLevels(sAccess, uSampler);
    std::ranges::copy(sTexel.auLane, sAccess.auTexel);
}

Texel KernelImage::ReadLevels(const ImageAccess& sAccess, uint64_t uSampler) const
{
    using namespace hw::Sampler;
    const auto Lod = [&](auto field) { return static_cast<float>(field.Get(uSampler)) / kLodOne; };
    const float fBias = Lod(LodBias) - static_cast<float>(kZeroLodBias) / kLodOne;
    const float fLod = std::fmin(std::fmax(RequestedLod(sAccess, uSampler) + fBias, Lod(MinLod)), Lod(MaxLod));

    // Integer texels are never filtered. With linear magnification and nearest minification in a chain, the first
    // level serves up to a level of detail of one half, so that minified texels never look sharper than magnified ones.
    const bool bMagLinear = MagLinear.Test(uSampler) && !m_codec.IsInteger();
    const bool bMinLinear = MinLinear.Test(uSampler) && !m_codec.IsInteger();
    const bool bMipmapped = MaxLod.Get(uSampler) > kMaxLodBaseLevel;
    Texel sTexel;
    if (fLod <= (bMagLinear && !bMinLinear && bMipmapped ? 0.5f : 0.0f)) {
        sTexel = Sample(sAccess, uSampler, 0, bMagLinear);
    } else {
        const float fLast = std::fmin(fLod, static_cast<float>(m_levels.size() - 1));
        if (!MipLinear.Test(uSampler) || m_codec.IsInteger()) {
            sTexel = Sample(sAccess, uSampler, static_cast<uint32_t>(std::ceil(fLast + 0.5f)) - 1, bMinLinear);
        } else {
            const auto uFiner = static_cast<uint32_t>(fLast);
            const float fFraction = fLast - static_cast<float>(uFiner);
            sTexel = Sample(sAccess, uSampler, uFiner, bMinLinear);
            if (fFraction > 0) {
                const auto afFiner = sTexel.Floats();
                const auto afCoarser = Sample(sAccess, uSampler, uFiner + 1, bMinLinear).Floats();
                std::array<float, 4> afMixed;
                for (size_t i = 0; i < afMixed.size(); ++i)
                    afMixed[i] = afFiner[i] + (afCoarser[i] - afFiner[i]) * fFraction;
                sTexel = Texel::FromFloats(afMixed);
            }
        }
    }
    return sTexel;
}

void KernelImage::Write(const ImageAccess& sAccess) const
{
    if (m_yuv)
        ThrowFault("a kernel cannot write a YUV image");
    Position aiAt{};
    for (uint32_t uAxis = 0; uAxis < sAccess.uDimensions; ++uAxis)
        aiAt[uAxis] = Wrap(sAccess.afCoord[uAxis], m_levels[0].aiSize[uAxis], hw::WrapMode::ClampToBorder);
    if (Contains(m_levels[0], aiAt))
        m_codec.Encode({std::to_array(sAccess.auTexel)}, TexelAt(aiAt, sAccess.uLayer, 0));
}

} // namespace sim
