#include "sim/compute/yuv_planes.h"

#include "common/services/arithmetic.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"
#include "sim/transfer/device_address.h"

#include <algorithm>

namespace sim {
namespace {

constexpr float kSampleMax = 255;

std::span<uint8_t> PlaneMemory(uint64_t uAddressField)
{
    return FindMemory(ResolveFBCToken(hw::UnpackImageAddress(uAddressField)));
}

bool IsInside(const YUVPlanes::Position& aiAt, const YUVPlanes::Position& aiSize)
{
    return std::ranges::equal(aiAt, aiSize, [](int32_t i, int32_t iSize) { return i >= 0 && i < iSize; });
}

} // namespace

std::optional<YUVPlanes> YUVPlanes::Find(const hw::ImageWords& auWords, const Position& aiSize)
{
    const PlanarTextureFormat* psFormat =
        FindPlanarTextureFormat(hw::ImageWord0::Format.Get<hw::TextureFormat>(auWords[0]));
    if (!psFormat)
        return std::nullopt;
    if (hw::ImageWord0::Type.Get<hw::ImageType>(auWords[0]) != hw::ImageType::Strided)
        ThrowFault("a kernel cannot read a YUV image of type %lu", hw::ImageWord0::Type.Get(auWords[0]));
    const ColourSpace* psSpace = FindColourSpace(hw::ImageWord2::ColourSpace.Get<hw::YUVColourSpace>(auWords[2]));
    if (!psSpace)
        ThrowFault("a kernel cannot read a YUV image of colour space %lu", hw::ImageWord2::ColourSpace.Get(auWords[2]));
    return YUVPlanes(auWords, *psFormat, *psSpace, aiSize);
}

// The chroma rows hold half as many samples as the luma stride.
YUVPlanes::YUVPlanes(const hw::ImageWords& auWords, const PlanarTextureFormat& sFormat, const ColourSpace& sSpace,
                     const Position& aiSize)
    : m_sFormat(sFormat),
      m_sSpace(sSpace), m_aeSelector{hw::ImageWord0::RedSelector.Get<hw::ChannelSelector>(auWords[0]),
                                     hw::ImageWord0::GreenSelector.Get<hw::ChannelSelector>(auWords[0]),
                                     hw::ImageWord0::BlueSelector.Get<hw::ChannelSelector>(auWords[0]),
                                     hw::ImageWord0::AlphaSelector.Get<hw::ChannelSelector>(auWords[0])},
      m_aiLumaSize(aiSize), m_aiChromaSize{DivCeil(aiSize[0], 2), DivCeil(aiSize[1], 2), 1}
{
    const uint64_t uStride = hw::ImageWord1::StrideMinus1.Get(auWords[1]) + 1;
    const uint32_t uChromaBytes = sFormat.uPlaneCount == 2 ? 2 : 1;
    m_asPlane[0] = {PlaneMemory(hw::ImageWord1::Address.Get(auWords[1])), uStride, 1};
    m_asPlane[1] = {PlaneMemory(hw::ImageWord2::SecondPlaneAddress.Get(auWords[2])), uStride / 2 * uChromaBytes,
                    uChromaBytes};
    if (sFormat.uPlaneCount == 3)
        m_asPlane[2] = {PlaneMemory(hw::ImageWord3::ThirdPlaneAddress.Get(auWords[3])), uStride / 2, 1};
}

const uint8_t* YUVPlanes::Plane::At(const Position& aiAt) const
{
    const uint64_t uOffset = aiAt[1] * uRowBytes + aiAt[0] * uSampleBytes;
    if (!RangeFits(uOffset, uSampleBytes, memory.size()))
        ThrowFault("sample (%d, %d) of a kernel's YUV image is not mapped", aiAt[0], aiAt[1]);
    return memory.data() + uOffset;
}

float YUVPlanes::Luma(const Position& aiAt) const
{
    return IsInside(aiAt, m_aiLumaSize) ? *m_asPlane[0].At(aiAt) / kSampleMax : m_sSpace.Black()[0];
}

std::array<float, 2> YUVPlanes::Chroma(const Position& aiAt) const
{
    if (!IsInside(aiAt, m_aiChromaSize))
        return {m_sSpace.Black()[1], m_sSpace.Black()[2]};
    const uint8_t* pFirst = m_asPlane[1].At(aiAt);
    const uint8_t uSecond = m_sFormat.uPlaneCount == 2 ? pFirst[1] : *m_asPlane[2].At(aiAt);
    const std::array afInOrder{*pFirst / kSampleMax, uSecond / kSampleMax};
    return m_sFormat.bRedDifferenceFirst ? std::array{afInOrder[1], afInOrder[0]} : afInOrder;
}

// The unit converts before it selects, so the three colours are its channels 0 to 2, and a channel 3 reads 0.
Texel YUVPlanes::ToTexel(const YUVSample& afSample) const
{
    const auto [fRed, fGreen, fBlue] = m_sSpace.ToRGB(afSample);
    const std::array afChannel{fRed, fGreen, fBlue, 0.0f, 1.0f, 0.0f}; // by selector, One and Zero last
    std::array<float, 4> afLane{};
    for (size_t i = 0; i < afLane.size(); ++i) {
        const auto uSelector = static_cast<size_t>(m_aeSelector[i]);
        afLane[i] = uSelector < afChannel.size() ? afChannel[uSelector] : 0;
    }
    return Texel::FromFloats(afLane);
}

} // namespace sim
