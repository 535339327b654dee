/*
 * Converts single texels between packed bytes and four 32-bit lanes by walking a short list of
 * channels, each a run of bits with a numeric kind and a mask of lanes. The constructor and the
 * factories build that list through Add, and ForImage then rewires the masks from the image words.
 * Decode goes through Load, ToLane and the sRGB curve; Encode takes the way back through FromLane
 * and Store. ConvertFrom copies raw values where it can and otherwise chains Decode and Encode.
 */
#include "sim/formats/texel_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/formats/numbers.h"

namespace sim {
namespace {

constexpr uint32_t kAlphaLane = 3;
constexpr uint32_t kOne = std::bit_cast<uint32_t>(1.0f);

constexpr uint32_t MaxValue(uint32_t uBits)
{
    return static_cast<uint32_t>((uint64_t{1} << uBits) - 1);
}

int32_t SignExtend(uint32_t uRaw, uint32_t uBits)
{
    // Moves the field's top bit to bit 31 and lets the signed shift copy it down: 0x80 of 8 bits
    // becomes 0x80000000, then -128. uBits must be 1 to 32, as a shift by 32 is undefined.
    return static_cast<int32_t>(uRaw << (32 - uBits)) >> (32 - uBits);
}

uint32_t Replicate(uint32_t uValue, uint32_t uFromBits, uint32_t uToBits)
{
    // Widening repeats the value below itself until there are enough bits, then keeps the top
    // ones: the 5 bits 10110 become 1011010110, of which the upper 8 are 10110101. Narrowing skips
    // the loop and drops low bits. uFromBits must not be 0, or the loop would not end.
    uint64_t uWide = uValue;
    for (; uFromBits < uToBits; uFromBits *= 2)
        uWide |= uWide << uFromBits;
    return static_cast<uint32_t>(uWide >> (uFromBits - uToBits));
}

float SRGBToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearToSRGB(float c)
{
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// The curve applies to red, green and blue only; alpha passes through. The lanes must hold floats,
// as integer lanes would be read as float bit patterns.
Texel MapColour(const Texel& sTexel, float (*pfnMap)(float))
{
    const auto [r, g, b, a] = sTexel.Floats();
    return Texel::FromFloats({pfnMap(r), pfnMap(g), pfnMap(b), a});
}

uint8_t LanesOf(sim::Channel eChannel)
{
    switch (eChannel) {
    case sim::Channel::Red:
    case sim::Channel::Depth: return 0b0001;
    case sim::Channel::Green: return 0b0010;
    case sim::Channel::Blue: return 0b0100;
    case sim::Channel::Alpha: return 0b1000;
    case sim::Channel::Luminance: return 0b0111;
    case sim::Channel::Intensity: return 0b1111;
    default: return 0;
    }
}

Numeric Resolve(Numeric eNumeric, bool bInteger)
{
    switch (eNumeric) {
    case Numeric::Unsigned: return bInteger ? Numeric::UInt : Numeric::UNorm;
    case Numeric::Signed: return bInteger ? Numeric::SInt : Numeric::SNorm;
    default: return eNumeric;
    }
}

} // namespace

uint32_t TexelCodec::Channel::Load(const uint8_t* pTexel) const
{
    uint64_t uWord = 0;
    // Gathers the touched bytes from the highest down, so the first byte ends up lowest. A 6-bit
    // field at bit 5 reads bytes 1 and 0, shifts right by 5 and masks with 0x3F. A 32-bit field
    // off a byte boundary spans five bytes, hence the 64-bit word.
    for (uint32_t i = (uFirstBit + uBits + 7u) / 8; i-- > uFirstBit / 8u;)
        uWord = uWord << 8 | pTexel[i];
    return static_cast<uint32_t>(uWord >> uFirstBit % 8) & MaxValue(uBits);
}

void TexelCodec::Channel::Store(uint32_t uRaw, uint8_t* pTexel) const
{
    // Masking cuts off the sign bits above a negative value's field, which would otherwise spill
    // into its neighbours. Bits outside the mask keep what the bytes held, so the caller must fill
    // the texel beforehand.
    uint64_t uMask = uint64_t{MaxValue(uBits)} << uFirstBit % 8;
    uint64_t uWord = uint64_t{uRaw} << uFirstBit % 8 & uMask;
    for (uint8_t* pByte = pTexel + uFirstBit / 8; uMask != 0; ++pByte, uMask >>= 8, uWord >>= 8)
        *pByte = static_cast<uint8_t>((*pByte & ~uMask) | uWord);
}

uint32_t TexelCodec::Channel::ToLane(uint32_t uRaw, uint32_t uExponent) const
{
    const auto AsLane = [](float f) { return std::bit_cast<uint32_t>(f); };
    switch (eKind) {
    case Numeric::UNorm: return AsLane(UNormToFloat(uRaw, uBits));
    case Numeric::SNorm: return AsLane(SNormToFloat(SignExtend(uRaw, uBits), uBits));
    case Numeric::SInt: return static_cast<uint32_t>(SignExtend(uRaw, uBits));
    case Numeric::Float: return uBits == 16 ? AsLane(HalfToFloat(static_cast<uint16_t>(uRaw))) : uRaw;
    case Numeric::UFloat: return AsLane(SmallFloatToFloat(uRaw, uBits - 5));
    case Numeric::SharedMantissa: return AsLane(SharedExponentToFloats({{uRaw}, uExponent})[0]);
    default: return uRaw;
    }
}

uint32_t TexelCodec::Channel::FromLane(uint32_t uLane) const
{
    const float fLane = std::bit_cast<float>(uLane);
    // Integer lanes saturate instead of wrapping: for 8 signed bits iMax is 127 and the range is
    // -128 to 127, so 300 stores 127.
    const auto iMax = static_cast<int32_t>(MaxValue(uBits - 1));
    switch (eKind) {
    case Numeric::UNorm: return FloatToUNorm(fLane, uBits);
    case Numeric::SNorm: return static_cast<uint32_t>(FloatToSNorm(fLane, uBits));
    case Numeric::SInt: return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(uLane), -iMax - 1, iMax));
    case Numeric::Float: return uBits == 16 ? FloatToHalf(fLane) : uLane;
    case Numeric::UFloat: return FloatToSmallFloat(fLane, uBits - 5);
    default: return std::min(uLane, MaxValue(uBits));
    }
}

void TexelCodec::Add(const Field& sField, uint8_t uFirstBit, uint8_t uLaneMask, bool bInteger)
{
    const Numeric eKind = Resolve(sField.eNumeric, bInteger);
    const bool bServed = sField.eChannel != sim::Channel::Stencil &&
                         (eKind != Numeric::Float || sField.uBits == 16 || sField.uBits == 32) &&
                         (eKind != Numeric::UFloat || sField.uBits == 11 || sField.uBits == 10);
    m_bFailed |= !bServed;
    m_bInteger |= eKind == Numeric::UInt || eKind == Numeric::SInt;
    m_bUNormOnly &= eKind == Numeric::UNorm;
    m_asChannel[m_uChannelCount++] = {eKind, uFirstBit, sField.uBits, uLaneMask};
}

TexelCodec::TexelCodec(PixelFormat eFormat)
{
    const PixelFormatInfo* psInfo = FindPixelFormat(eFormat);
    if (!psInfo || psInfo->sTexel.uFieldCount == 0)
        return;

    const StoredFormat& sTexel = psInfo->sTexel;
    uint8_t uFirstBit = 0;
    for (uint32_t i = 0; i < sTexel.uFieldCount; uFirstBit += sTexel.asField[i++].uBits) {
        if (sTexel.asField[i].eChannel != sim::Channel::Padding)
            Add(sTexel.asField[i], uFirstBit, LanesOf(sTexel.asField[i].eChannel), false);
    }
    m_uBytes = sTexel.Bytes();
    m_bSRGB = sTexel.bSRGB;
    // Set after the fields, because m_bInteger is known only then. An alpha channel overwrites
    // this constant in Decode.
    m_auConstant[kAlphaLane] = m_bInteger ? 1 : kOne;
}

TexelCodec TexelCodec::ForPositions(const StoredFormat* psFormat, bool bInteger)
{
    TexelCodec codec;
    if (!psFormat)
        return codec;

    uint8_t uFirstBit = 0;
    for (uint32_t i = 0; i < psFormat->uFieldCount; uFirstBit += psFormat->asField[i++].uBits) {
        if (psFormat->asField[i].eChannel != sim::Channel::Padding)
            codec.Add(psFormat->asField[i], uFirstBit, static_cast<uint8_t>(1u << i), bInteger);
    }
    codec.m_uBytes = psFormat->Bytes();
    return codec;
}

TexelCodec TexelCodec::ForImage(const hw::ImageWords& auWords, bool bInteger)
{
    using namespace hw::ImageWord0;
    const StoredFormat* psFormat = FindTextureFormat(Format.Get<hw::TextureFormat>(auWords[0]));
    TexelCodec codec = ForPositions(psFormat, bInteger);
    if (!codec.IsValid())
        return codec;

    // Rebuilt lane by lane from the selectors; a selector of padding or of no field reads 0.
    std::array<uint8_t, 4> auFieldLanes{};
    const std::array auSelector{
        RedSelector.Get<hw::ChannelSelector>(auWords[0]), GreenSelector.Get<hw::ChannelSelector>(auWords[0]),
        BlueSelector.Get<hw::ChannelSelector>(auWords[0]), AlphaSelector.Get<hw::ChannelSelector>(auWords[0])};
    for (uint32_t uLane = 0; uLane < auSelector.size(); ++uLane) {
        const auto uPosition = static_cast<uint32_t>(auSelector[uLane]);
        if (auSelector[uLane] == hw::ChannelSelector::One)
            codec.m_auConstant[uLane] = codec.m_bInteger ? 1 : kOne;
        else if (uPosition < auFieldLanes.size())
            auFieldLanes[uPosition] |= static_cast<uint8_t>(1u << uLane);
    }
    for (uint32_t i = 0; i < codec.m_uChannelCount; ++i) {
        Channel& sChannel = codec.m_asChannel[i];
        // The old mask has one bit, the field's position, which looks up the lanes that selected
        // it. If only red selects position 2 and only blue position 0, their channels get 0b0001
        // and 0b0100. A field that nobody selected gets no lanes and is ignored in Decode.
        sChannel.uLaneMask = sChannel.uLaneMask ? auFieldLanes[std::countr_zero(sChannel.uLaneMask)] : 0;
    }
    codec.m_bSRGB = hw::ImageWord2::Gamma.Test(auWords[2]);
    return codec;
}

Texel TexelCodec::Decode(const uint8_t* pTexel) const
{
    uint32_t uExponent = 0;
    // A mantissa cannot become a float without the exponent, which may lie behind it, so the
    // exponent has a pass of its own.
    for (uint32_t i = 0; i < m_uChannelCount; ++i) {
        if (m_asChannel[i].eKind == Numeric::SharedExponent)
            uExponent = m_asChannel[i].Load(pTexel);
    }

    Texel sTexel{m_auConstant};
    for (uint32_t i = 0; i < m_uChannelCount; ++i) {
        const Channel& sChannel = m_asChannel[i];
        const uint32_t uValue = sChannel.ToLane(sChannel.Load(pTexel), uExponent);
        for (uint32_t uLanes = sChannel.uLaneMask; uLanes != 0; uLanes &= uLanes - 1)
            sTexel.auLane[std::countr_zero(uLanes)] = uValue;
    }
    return m_bSRGB ? MapColour(sTexel, SRGBToLinear) : sTexel;
}

void TexelCodec::Encode(const Texel& sTexel, uint8_t* pTexel) const
{
    const Texel sStored = m_bSRGB ? MapColour(sTexel, LinearToSRGB) : sTexel;
    const auto LaneOf = [&](const Channel& sChannel) {
        return sChannel.uLaneMask ? sStored.auLane[std::countr_zero(sChannel.uLaneMask)] : 0;
    };
    std::memset(pTexel, 0, m_uBytes);

    // The mantissas of a shared exponent are worked out together.
    std::array<float, 3> afShared{};
    uint32_t uShared = 0;
    // Mantissas are gathered in channel order, and the loop below hands them out in the same
    // order. Without any, the result for three zeros goes unused.
    for (uint32_t i = 0; i < m_uChannelCount && uShared < afShared.size(); ++i) {
        if (m_asChannel[i].eKind == Numeric::SharedMantissa)
            afShared[uShared++] = std::bit_cast<float>(LaneOf(m_asChannel[i]));
    }
    const SharedExponentColour sShared = FloatsToSharedExponent(afShared);

    uShared = 0;
    for (uint32_t i = 0; i < m_uChannelCount; ++i) {
        const Channel& sChannel = m_asChannel[i];
        switch (sChannel.eKind) {
        case Numeric::SharedMantissa: sChannel.Store(sShared.auMantissa[uShared++ % 3], pTexel); break;
        case Numeric::SharedExponent: sChannel.Store(sShared.uExponent, pTexel); break;
        default: sChannel.Store(sChannel.FromLane(LaneOf(sChannel)), pTexel);
        }
    }
}

void TexelCodec::ConvertFrom(const TexelCodec& source, const uint8_t* pSource, uint8_t* pTexel) const
{
    if (!m_bUNormOnly || !source.m_bUNormOnly || m_bSRGB != source.m_bSRGB) {
        Encode(source.Decode(pSource), pTexel);
        return;
    }

    // On this path the target is filled before the source is read, so the two must not overlap.
    // Bits of no channel stay set.
    std::memset(pTexel, UINT8_MAX, m_uBytes);
    for (uint32_t i = 0; i < m_uChannelCount; ++i) {
        const Channel& sTo = m_asChannel[i];
        const auto uLane = static_cast<uint32_t>(std::countr_zero(sTo.uLaneMask));
        // A lane that the source lacks gets 0, or full scale for alpha. Narrowing truncates, so an
        // 8-bit 7 becomes 7 >> 3 = 0 in 5 bits, where Encode would round 0.85 up to 1.
        uint32_t uValue = uLane == kAlphaLane ? MaxValue(sTo.uBits) : 0;
        for (uint32_t j = 0; j < source.m_uChannelCount; ++j) {
            const Channel& sFrom = source.m_asChannel[j];
            if (sFrom.uLaneMask >> uLane & 1)
                uValue = Replicate(sFrom.Load(pSource), sFrom.uBits, sTo.uBits);
        }
        sTo.Store(uValue, pTexel);
    }
}

} // namespace sim
