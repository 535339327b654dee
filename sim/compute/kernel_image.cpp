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

// A one-dimensional image has no height, and its width runs on into that field.
constexpr BitField<uint64_t, WidthMinus1.kShift, WidthMinus1.kWidth + HeightMinus1.kWidth> LongWidthMinus1;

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

using Position = std::array<int32_t, 3>;

// Where a read falls and how its sampler filters and wraps there, for the image or for one of its planes.
class Sampling {
public:
    Sampling(const ImageAccess& sAccess, const Position& aiImageSize, bool bFilterable)
        : m_sAccess(sAccess), m_uSampler(SamplerWord(sAccess)), m_aiImageSize(aiImageSize),
          m_bLinear(hw::Sampler::MagLinear.Test(m_uSampler) && bFilterable)
    {}

    bool IsLinear() const { return m_bLinear; }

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
    static uint64_t SamplerWord(const ImageAccess& sAccess)
    {
        using namespace hw::Sampler;
        constexpr uint64_t kUnsampled = TexelCoordinates(true) | WrapS(hw::WrapMode::ClampToBorder) |
                                        WrapT(hw::WrapMode::ClampToBorder) | WrapR(hw::WrapMode::ClampToBorder);
        return sAccess.uSamplerAddress == kNoSampler ? kUnsampled
                                                     : ReadState<hw::SamplerWords>(sAccess.uSamplerAddress)[0];
    }

    std::pair<Position, float> Corner(uint32_t uCorner, const Position& aiPlaneSize, float fScale) const
    {
        using namespace hw::Sampler;
        const std::array aeWrap{WrapS.Get<hw::WrapMode>(m_uSampler), WrapT.Get<hw::WrapMode>(m_uSampler),
                                WrapR.Get<hw::WrapMode>(m_uSampler)};
        Position aiAt{};
        float fWeight = 1;
        for (uint32_t uAxis = 0; uAxis < m_sAccess.uDimensions; ++uAxis) {
            const float fTexels = TexelCoordinates.Test(m_uSampler) ? 1.0f : static_cast<float>(m_aiImageSize[uAxis]);
            const float fAt = m_sAccess.afCoord[uAxis] * fTexels * fScale - (m_bLinear ? 0.5f : 0.0f);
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
      m_codec(FindCodec(m_auWords, sFirstAccess.bInteger)), m_aiSize(ImageExtentAt(m_sRegisters.uStateAddress)),
      m_memory(FindMemory(ResolveFBCToken(hw::UnpackImageAddress(hw::ImageWord1::Address.Get(m_auWords[1])))))
{
    std::fill(m_aiSize.begin() + sFirstAccess.uDimensions, m_aiSize.end(), 1);
    m_yuv = YUVPlanes::Find(m_auWords, m_aiSize);
}

bool KernelImage::Serves(const ImageAccess& sAccess) const
{
    return sAccess.sImage.uStateAddress == m_sRegisters.uStateAddress && m_codec.IsInteger() == (sAccess.bInteger != 0);
}

bool KernelImage::Contains(const Position& aiAt) const
{
    return std::ranges::equal(aiAt, m_aiSize, [](int32_t i, int32_t iSize) { return i >= 0 && i < iSize; });
}

uint64_t KernelImage::LayerBytes() const
{
    const uint64_t uWidth = std::bit_ceil<uint32_t>(m_aiSize[0]);
    const uint64_t uHeight = std::bit_ceil<uint32_t>(m_aiSize[1]);
    const uint32_t uLevels =
        hw::ImageWord1::HasMipChain.Test(m_auWords[1]) ? FloorLog2(std::max(uWidth, uHeight)) + 1 : 1;
    uint64_t uTexels = 0;
    for (uint32_t i = 0; i < uLevels; ++i)
        uTexels += std::max<uint64_t>(uWidth >> i, 1) * std::max<uint64_t>(uHeight >> i, 1);
    return AlignUp(uTexels * m_codec.Bytes(), kLayerAlignment);
}

uint8_t* KernelImage::TexelAt(const Position& aiAt, uint32_t uLayer) const
{
    const auto [x, y, z] = aiAt;
    uint64_t uIndex = x;
    switch (Type.Get<hw::ImageType>(m_auWords[0])) {
    case hw::ImageType::Twiddled1D: break;
    case hw::ImageType::Twiddled2D: uIndex = TwiddleAddressXFirst(m_aiSize[0], m_aiSize[1], x, y); break;
    case hw::ImageType::Twiddled3D:
        uIndex =
            VolumeIndex(std::bit_cast<std::array<uint32_t, 3>>(aiAt), std::bit_cast<std::array<uint32_t, 3>>(m_aiSize));
        break;
    case hw::ImageType::Strided: uIndex += y * (hw::ImageWord1::StrideMinus1.Get(m_auWords[1]) + 1); break;
    default: ThrowFault("a kernel cannot use an image of type %lu", Type.Get(m_auWords[0]));
    }
    const uint64_t uOffset = uIndex * m_codec.Bytes() + (uLayer ? uLayer * LayerBytes() : 0);
    if (!RangeFits(uOffset, m_codec.Bytes(), m_memory.size()))
        ThrowFault("texel (%d, %d, %d) of a kernel's image is not mapped", x, y, z);
    return m_memory.data() + uOffset;
}

Texel KernelImage::Fetch(const Position& aiAt, uint32_t uLayer) const
{
    const uint32_t uOrder = m_sRegisters.uChannelOrder;
    if (!Contains(aiAt))
        return {{0, 0, 0, HasAlpha(uOrder) ? 0 : m_codec.IsInteger() ? 1 : std::bit_cast<uint32_t>(1.0f)}};
    return m_codec.Decode(TexelAt(aiAt, uLayer));
}

void KernelImage::Read(ImageAccess& sAccess) const
{
    const Sampling sampling(sAccess, m_aiSize, !m_codec.IsInteger());
    Texel sTexel;
    if (m_yuv)
        sTexel = ReadYUV(*m_yuv, sampling);
    else if (!sampling.IsLinear())
        sTexel = Fetch(sampling.Nearest(m_aiSize, 1), sAccess.uLayer);
    else
        sTexel = Texel::FromFloats(sampling.Filter<4>(
            m_aiSize, 1, [&](const Position& aiAt) { return Fetch(aiAt, sAccess.uLayer).Floats(); }));
    std::ranges::copy(sTexel.auLane, sAccess.auTexel);
}

void KernelImage::Write(const ImageAccess& sAccess) const
{
    if (m_yuv)
        ThrowFault("a kernel cannot write a YUV image");
    Position aiAt{};
    for (uint32_t uAxis = 0; uAxis < sAccess.uDimensions; ++uAxis)
        aiAt[uAxis] = Wrap(sAccess.afCoord[uAxis], m_aiSize[uAxis], hw::WrapMode::ClampToBorder);
    if (Contains(aiAt))
        m_codec.Encode({std::to_array(sAccess.auTexel)}, TexelAt(aiAt, sAccess.uLayer));
}

} // namespace sim
