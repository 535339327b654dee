/*
 * Translates single texels between their packed bytes and the four 32-bit lanes of a Texel. The
 * constructor turns a format's descriptor into a list of channels. Decode loads each channel,
 * widens it into its lanes and then linearises sRGB; Encode goes the opposite way. ConvertFrom
 * chains the two, except between purely unsigned-normalised formats, where it moves the bits
 * directly.
 */
#include "sim/transfer/texel_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/services/arithmetic.h"
#include "common/texlayout/numeric.h"
#include "common/texlayout/pixel_formats.h"

namespace sim {
namespace {

constexpr uint32_t kAlphaLane = 3;

constexpr uint32_t MaxValue(uint32_t uBits)
{
    // The 64-bit shift keeps a width of 32 valid.
    return static_cast<uint32_t>((uint64_t{1} << uBits) - 1);
}

int32_t SignExtend(uint32_t uRaw, uint32_t uBits)
{
    // Moves the sign bit to the top and shifts back arithmetically: five bits of 0x1F give -1.
    // uBits must be 1 to 32.
    return static_cast<int32_t>(uRaw << (32 - uBits)) >> (32 - uBits);
}

uint32_t Replicate(uint32_t uValue, uint32_t uFromBits, uint32_t uToBits)
{
    uint64_t uWide = uValue;
    // Widening repeats the pattern and keeps its top bits: 0b10110 from 5 to 8 bits gives
    // 0b10110101, and full scale stays full scale. Narrowing skips the loop and truncates, so 7 in
    // 8 bits gives 0 in 5. uFromBits must not be zero, or it would never grow.
    for (; uFromBits < uToBits; uFromBits *= 2)
        uWide |= uWide << uFromBits;
    return static_cast<uint32_t>(uWide >> (uFromBits - uToBits));
}

// Unlike the driver's conversion, this one rounds to nearest even and has subnormals.
uint32_t RoundToHalf(float fValue)
{
    constexpr uint32_t kSign = 0x8000, kInfinity = 0x7C00, kQuietNaN = 0x7E00;
    constexpr int kMantissaBits = 10, kMinExponent = -14;

    const uint32_t uSign = std::signbit(fValue) ? kSign : 0;
    if (!std::isfinite(fValue))
        return uSign | (std::isnan(fValue) ? kQuietNaN : kInfinity);

    // A mantissa that rounds up to the next power of two carries into the exponent by itself.
    const int iExponent = std::max(std::ilogb(fValue), kMinExponent);
    // Scales the value so that one unit is the last mantissa place. Zero and subnormals use the
    // exponent -14, which the clamp above has set.
    const auto uMantissa = static_cast<uint32_t>(std::lrint(std::ldexp(std::abs(fValue), kMantissaBits - iExponent)));
    // A normal mantissa still has its leading bit, which adds the missing one to the exponent: 1.0
    // gives (14 << 10) + 1024 = 0x3C00. Values too large for a half end at infinity.
    return uSign | std::min((static_cast<uint32_t>(iExponent - kMinExponent) << kMantissaBits) + uMantissa, kInfinity);
}

float SRGBToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearToSRGB(float c)
{
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// Alpha bypasses the curve, because sRGB formats store it linearly.
Texel MapColour(const Texel& sTexel, float (*pfnMap)(float))
{
    const auto [r, g, b, a] = sTexel.Floats();
    return Texel::FromFloats({pfnMap(r), pfnMap(g), pfnMap(b), a});
}

uint32_t RoundNormalised(float fValue, float fLowest, uint32_t uMax)
{
    // A NaN would pass through clamp, and its conversion to an integer has no defined result.
    if (std::isnan(fValue))
        return 0;
    // A negative result wraps to two's complement, of which Store keeps the channel's bits: -127
    // is stored in 8 bits as 0x81.
    return static_cast<uint32_t>(std::llrint(std::clamp(fValue, fLowest, 1.0f) * static_cast<float>(uMax)));
}

uint8_t GetLaneMask(Flags<ChannelBit> uWord)
{
    // The first match wins. Luminance feeds the three colour lanes, intensity all four, and depth
    // goes to red. No match gives 0, which the constructor rejects.
    constexpr std::pair<ChannelBit, uint8_t> kLanes[] = {
        {ChannelBit::Red, 0b0001},   {ChannelBit::Green, 0b0010},     {ChannelBit::Blue, 0b0100},
        {ChannelBit::Alpha, 0b1000}, {ChannelBit::Luminance, 0b0111}, {ChannelBit::Intensity, 0b1111},
        {ChannelBit::Depth, 0b0001},
    };
    for (const auto& [eChannel, uMask] : kLanes) {
        if (uWord.Any(eChannel))
            return uMask;
    }
    return 0;
}

} // namespace

uint32_t TexelCodec::Channel::Load(const uint8_t* pTexel) const
{
    uint64_t uWord = 0;
    // Gathers only the bytes that the channel touches, the highest first, as texels are
    // little-endian. A 6-bit channel at bit 5 reads bytes 1 and 0, then shifts right by 5.
    for (uint32_t i = (uFirstBit + uBits + 7u) / 8; i-- > uFirstBit / 8u;)
        uWord = uWord << 8 | pTexel[i];
    return static_cast<uint32_t>(uWord >> uFirstBit % 8) & MaxValue(uBits);
}

void TexelCodec::Channel::Store(uint32_t uRaw, uint8_t* pTexel) const
{
    // The mask confines the write to this channel, so neighbours in shared bytes survive, and the
    // loop ends once the mask is used up.
    uint64_t uMask = uint64_t{MaxValue(uBits)} << uFirstBit % 8;
    uint64_t uWord = uint64_t{uRaw} << uFirstBit % 8 & uMask;
    for (uint8_t* pByte = pTexel + uFirstBit / 8; uMask != 0; ++pByte, uMask >>= 8, uWord >>= 8)
        *pByte = static_cast<uint8_t>((*pByte & ~uMask) | uWord);
}

uint32_t TexelCodec::Channel::ToLane(uint32_t uRaw) const
{
    const auto Ratio = [](auto value, uint32_t uMax) {
        // The lower limit matters for signed values: in 8 bits, -128 / 127 falls below -1, so -128
        // and -127 both decode to -1.
        return std::bit_cast<uint32_t>(std::max(static_cast<float>(value) / static_cast<float>(uMax), -1.0f));
    };
    switch (eKind) {
    case Kind::UNorm: return Ratio(uRaw, MaxValue(uBits));
    case Kind::SNorm: return Ratio(SignExtend(uRaw, uBits), MaxValue(uBits - 1));
    case Kind::SInt: return static_cast<uint32_t>(SignExtend(uRaw, uBits));
    case Kind::Float: return uBits == 16 ? std::bit_cast<uint32_t>(HalfToFloat(static_cast<uint16_t>(uRaw))) : uRaw;
    default: return uRaw;
    }
}

uint32_t TexelCodec::Channel::FromLane(uint32_t uLane) const
{
    const float fLane = std::bit_cast<float>(uLane);
    const auto iMax = static_cast<int32_t>(MaxValue(uBits - 1));
    switch (eKind) {
    case Kind::UNorm: return RoundNormalised(fLane, 0, MaxValue(uBits));
    case Kind::SNorm: return RoundNormalised(fLane, -1, MaxValue(uBits - 1));
    // Integers saturate rather than wrap, to -128 and 127 in 8 bits.
    case Kind::SInt: return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(uLane), -iMax - 1, iMax));
    case Kind::Float: return uBits == 16 ? RoundToHalf(fLane) : uLane;
    default: return std::min(uLane, MaxValue(uBits));
    }
}

TexelCodec::TexelCodec(PixelFormat eFormat)
{
    const Flags<PixelFormatFlag> uFlags = GetPixelFormatFlags(eFormat).uFlags;
    PixelFormatDescriptor sFormat;
    if (!QAVPixFmtsGetDescriptor(eFormat, sFormat) || sFormat.uBitsPerPixel == 0 ||
        uFlags.Any(PixelFormatFlag::Compressed | PixelFormatFlag::YUV))
        return;

    uint32_t uCount = 0;
    uint8_t uFirstBit = 0;
    // The position advances by container bits even when a channel is skipped, so padding still
    // shifts the channels behind it.
    for (uint32_t i = 0; i < sFormat.uChannelCount; uFirstBit += sFormat.auContainerBits[i++]) {
        if (sFormat.auChannelWord[i].None())
            continue;

        Channel sChannel{Kind::Float, uFirstBit, sFormat.auSignificantBits[i], GetLaneMask(sFormat.auChannelWord[i])};
        const bool bSigned = sFormat.auChannelWord[i].Any(ChannelBit::Signed);
        if (sFormat.aeChannelKind[i] == ChannelKind::Normalised)
            sChannel.eKind = bSigned ? Kind::SNorm : Kind::UNorm;
        else if (sFormat.aeChannelKind[i] == ChannelKind::Integer)
            sChannel.eKind = bSigned ? Kind::SInt : Kind::UInt;
        else if (sFormat.aeChannelKind[i] != ChannelKind::Float || sChannel.uBits < 16)
            return;
        if (sChannel.uLaneMask == 0)
            return;

        m_bUNormOnly &= sChannel.eKind == Kind::UNorm;
        m_asChannel[uCount++] = sChannel;
    }

    // Set only after every channel has passed. An early return for an unsupported channel leaves
    // those already stored uncounted.
    m_uChannelCount = uCount;
    m_uBytes = sFormat.uBytesPerPixel;
    m_bInteger = uFlags.Any(PixelFormatFlag::Integer);
    m_bSRGB = uFlags.Any(PixelFormatFlag::SRGB);
}

Texel TexelCodec::Decode(const uint8_t* pTexel) const
{
    // Lanes without a channel keep these values, so missing alpha reads as one in the format's own
    // number type.
    Texel sTexel = m_bInteger ? Texel{{0, 0, 0, 1}} : Texel::FromFloats({0, 0, 0, 1});
    for (uint32_t i = 0; i < m_uChannelCount; ++i) {
        const Channel& sChannel = m_asChannel[i];
        const uint32_t uValue = sChannel.ToLane(sChannel.Load(pTexel));
        // Clears the lowest set bit each time, so a luminance mask of 0b0111 writes lanes 0, 1 and
        // 2.
        for (uint32_t uLanes = sChannel.uLaneMask; uLanes != 0; uLanes &= uLanes - 1)
            sTexel.auLane[std::countr_zero(uLanes)] = uValue;
    }
    return m_bSRGB ? MapColour(sTexel, SRGBToLinear) : sTexel;
}

void TexelCodec::Encode(const Texel& sTexel, uint8_t* pTexel) const
{
    const Texel sStored = m_bSRGB ? MapColour(sTexel, LinearToSRGB) : sTexel;
    // Store merges into existing bytes, so this gives bits outside all channels a defined value.
    std::memset(pTexel, 0, m_uBytes);
    for (uint32_t i = 0; i < m_uChannelCount; ++i)
        m_asChannel[i].Store(m_asChannel[i].FromLane(sStored.auLane[m_asChannel[i].Lane()]), pTexel);
}

void TexelCodec::ConvertFrom(const TexelCodec& source, const uint8_t* pSource, uint8_t* pTexel) const
{
    // The direct path requires both sides to use the same curve, as it never leaves the stored
    // encoding. It truncates when narrowing where Encode rounds, so changing this condition
    // changes results.
    if (!m_bUNormOnly || !source.m_bUNormOnly || m_bSRGB != source.m_bSRGB) {
        Encode(source.Decode(pSource), pTexel);
        return;
    }

    // Bits that belong to no channel end up as ones here, unlike in Encode.
    std::memset(pTexel, UINT8_MAX, m_uBytes);
    for (uint32_t i = 0; i < m_uChannelCount; ++i) {
        const Channel& sTo = m_asChannel[i];
        // Matches the defaults in Decode: full alpha and zero colour where the source lacks the
        // lane.
        uint32_t uValue = sTo.Lane() == kAlphaLane ? MaxValue(sTo.uBits) : 0;
        for (uint32_t j = 0; j < source.m_uChannelCount; ++j) {
            const Channel& sFrom = source.m_asChannel[j];
            if (sFrom.uLaneMask >> sTo.Lane() & 1)
                uValue = Replicate(sFrom.Load(pSource), sFrom.uBits, sTo.uBits);
        }
        sTo.Store(uValue, pTexel);
    }
}

} // namespace sim
