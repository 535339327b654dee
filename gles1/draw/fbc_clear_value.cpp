/*
 * Packs a floating-point colour into the 32 bits that a pixel of the given format begins with.
 * PackFBCClearValue chooses a hardware format, puts the colour's components into the order in
 * which the pixel stores them, and has Pack encode them. Pack follows a table of bit fields,
 * except for the shared exponent format, whose fields depend on each other. The functions keep no
 * state, and each lookup that finds nothing ends in 0, which is also a valid packed value.
 */
#include "gles1/draw/fbc_clear_value.h"

#include "common/texlayout/numeric.h"
#include "common/texlayout/pixel_formats.h"
#include "common/texlayout/texture_words.h"
#include "gles1/context/convert.h"

#include <algorithm>
#include <bit>

namespace {

// Padding has to stay the first enumerator. Fields that a row of kPackings leaves out are
// zero-initialised, which makes them Padding of zero bits.
enum class Encoding : uint8_t { Padding, UNorm, ExactUNorm, SNorm, Half, SmallFloat, Float, UInt, SInt };
using enum Encoding;

struct Field {
    Encoding eEncoding;
    uint8_t uBits;
    // An index into the channels in storage order, as ToStorageOrder returns them, and not into
    // red, green, blue and alpha.
    uint8_t uChannel;
};

// The fields of a pixel's first word, from bit 0.
struct Packing {
    hw::TextureFormat eFormat;
    Field asFields[4];
};

// Rows for pixels wider than 32 bits list only the fields of the first word, so U16x4 has two. The
// widths in a row must not add up to more than 32. A channel may appear twice, as in VYUY, where
// channel 1 fills bits 0 to 7 and 16 to 23.
constexpr Packing kPackings[] = {
    {hw::TextureFormat::U8, {{UNorm, 8, 0}}},
    {hw::TextureFormat::U8Alternate, {{UNorm, 8, 0}}},
    {hw::TextureFormat::S8, {{SNorm, 8, 0}}},
    {hw::TextureFormat::U4x4, {{UNorm, 4, 0}, {UNorm, 4, 1}, {UNorm, 4, 2}, {UNorm, 4, 3}}},
    {hw::TextureFormat::U2U3U3U8, {{UNorm, 2, 0}, {UNorm, 3, 1}, {UNorm, 3, 2}, {UNorm, 8, 3}}},
    {hw::TextureFormat::U5x3U1, {{UNorm, 5, 0}, {UNorm, 5, 1}, {UNorm, 5, 2}, {UNorm, 1, 3}}},
    {hw::TextureFormat::U5U6U5, {{UNorm, 5, 0}, {UNorm, 6, 1}, {UNorm, 5, 2}}},
    {hw::TextureFormat::U6S5S5, {{UNorm, 6, 0}, {SNorm, 5, 1}, {SNorm, 5, 2}}},
    {hw::TextureFormat::U8x2, {{UNorm, 8, 0}, {UNorm, 8, 1}}},
    {hw::TextureFormat::U8x2Alternate, {{UNorm, 8, 0}, {UNorm, 8, 1}}},
    {hw::TextureFormat::S8x2, {{SNorm, 8, 0}, {SNorm, 8, 1}}},
    {hw::TextureFormat::U16, {{UNorm, 16, 0}}},
    {hw::TextureFormat::S16, {{SNorm, 16, 0}}},
    {hw::TextureFormat::Half16, {{Half, 16, 0}}},
    {hw::TextureFormat::U8x4, {{UNorm, 8, 0}, {UNorm, 8, 1}, {UNorm, 8, 2}, {UNorm, 8, 3}}},
    {hw::TextureFormat::S8x4, {{SNorm, 8, 0}, {SNorm, 8, 1}, {SNorm, 8, 2}, {SNorm, 8, 3}}},
    {hw::TextureFormat::U10x3U2, {{UNorm, 10, 0}, {UNorm, 10, 1}, {UNorm, 10, 2}, {UNorm, 2, 3}}},
    {hw::TextureFormat::U16x2, {{UNorm, 16, 0}, {UNorm, 16, 1}}},
    {hw::TextureFormat::U16x3, {{UNorm, 16, 0}, {UNorm, 16, 1}}},
    {hw::TextureFormat::U16x4, {{UNorm, 16, 0}, {UNorm, 16, 1}}},
    {hw::TextureFormat::S16x2, {{SNorm, 16, 0}, {SNorm, 16, 1}}},
    {hw::TextureFormat::S16x3, {{SNorm, 16, 0}, {SNorm, 16, 1}}},
    {hw::TextureFormat::S16x4, {{SNorm, 16, 0}, {SNorm, 16, 1}}},
    {hw::TextureFormat::Half16x2, {{Half, 16, 0}, {Half, 16, 1}}},
    {hw::TextureFormat::Half16x3, {{Half, 16, 0}, {Half, 16, 1}}},
    {hw::TextureFormat::Half16x4, {{Half, 16, 0}, {Half, 16, 1}}},
    {hw::TextureFormat::Float32, {{Float, 32, 0}}},
    {hw::TextureFormat::Float32X32, {{Float, 32, 0}}},
    {hw::TextureFormat::Float32U8X24, {{Float, 32, 0}}},
    {hw::TextureFormat::Float32x2, {{Float, 32, 0}}},
    {hw::TextureFormat::Float32x3, {{Float, 32, 0}}},
    {hw::TextureFormat::Float32x4, {{Float, 32, 0}}},
    {hw::TextureFormat::Float32Magnitude, {{Float, 31, 0}}},
    {hw::TextureFormat::S8S8U8X8, {{SNorm, 8, 0}, {SNorm, 8, 1}, {UNorm, 8, 2}}},
    {hw::TextureFormat::U24X8, {{ExactUNorm, 24, 0}}},
    {hw::TextureFormat::U24U8, {{ExactUNorm, 24, 0}, {ExactUNorm, 8, 1}}},
    {hw::TextureFormat::X24U8, {{Padding, 24, 0}, {UNorm, 8, 1}}},
    {hw::TextureFormat::UInt32, {{UInt, 32, 0}}},
    {hw::TextureFormat::UInt32x2, {{UInt, 32, 0}}},
    {hw::TextureFormat::UInt32x3, {{UInt, 32, 0}}},
    {hw::TextureFormat::UInt32x4, {{UInt, 32, 0}}},
    {hw::TextureFormat::SInt32, {{SInt, 32, 0}}},
    {hw::TextureFormat::SInt32x2, {{SInt, 32, 0}}},
    {hw::TextureFormat::SInt32x3, {{SInt, 32, 0}}},
    {hw::TextureFormat::SInt32x4, {{SInt, 32, 0}}},
    {hw::TextureFormat::Float10Float11x2, {{SmallFloat, 10, 0}, {SmallFloat, 11, 1}, {SmallFloat, 11, 2}}},
    {hw::TextureFormat::U8x3, {{UNorm, 8, 0}, {UNorm, 8, 1}, {UNorm, 8, 2}}},
    {hw::TextureFormat::S8x3, {{SNorm, 8, 0}, {SNorm, 8, 1}, {SNorm, 8, 2}}},
    {hw::TextureFormat::Float10x3U2, {{SmallFloat, 10, 0}, {SmallFloat, 10, 1}, {SmallFloat, 10, 2}, {UNorm, 2, 3}}},
    {hw::TextureFormat::U1U5x3, {{UNorm, 1, 0}, {UNorm, 5, 1}, {UNorm, 5, 2}, {UNorm, 5, 3}}},
    {hw::TextureFormat::S5S5U6, {{SNorm, 5, 0}, {SNorm, 5, 1}, {UNorm, 6, 2}}},
    {hw::TextureFormat::U2U10x3, {{UNorm, 2, 0}, {UNorm, 10, 1}, {UNorm, 10, 2}, {UNorm, 10, 3}}},
    {hw::TextureFormat::U8S8S8X8, {{UNorm, 8, 0}, {SNorm, 8, 1}, {SNorm, 8, 2}}},
    {hw::TextureFormat::U8U24, {{ExactUNorm, 8, 0}, {ExactUNorm, 24, 1}}},
    {hw::TextureFormat::Float11x2Float10, {{SmallFloat, 11, 0}, {SmallFloat, 11, 1}, {SmallFloat, 10, 2}}},
    {hw::TextureFormat::U2Float10x3, {{UNorm, 2, 0}, {SmallFloat, 10, 1}, {SmallFloat, 10, 2}, {SmallFloat, 10, 3}}},
    {hw::TextureFormat::VYUY, {{UNorm, 8, 1}, {UNorm, 8, 0}, {UNorm, 8, 1}, {UNorm, 8, 2}}},
    {hw::TextureFormat::UYVY, {{UNorm, 8, 0}, {UNorm, 8, 1}, {UNorm, 8, 2}, {UNorm, 8, 1}}},
    {hw::TextureFormat::YVYU, {{UNorm, 8, 1}, {UNorm, 8, 2}, {UNorm, 8, 0}, {UNorm, 8, 2}}},
    {hw::TextureFormat::YUYV, {{UNorm, 8, 2}, {UNorm, 8, 1}, {UNorm, 8, 2}, {UNorm, 8, 0}}},
};

namespace FloatBits {
constexpr BitField<uint32_t, 0, 23> Mantissa;
constexpr BitField<uint32_t, 23, 8> Exponent;
constexpr int32_t kBias = 127;
} // namespace FloatBits

// The unbiased exponent, whatever the sign: 0 for 1.0, -1 for 0.5 and -127 for zero, whose
// exponent field is empty.
int32_t ExponentOf(float fValue)
{
    return FloatBits::Exponent.Get<int32_t>(std::bit_cast<uint32_t>(fValue)) - FloatBits::kBias;
}

// Unlike std::max, this turns a NaN into 0.
float AtLeastZero(float fValue)
{
    return fValue > 0.0f ? fValue : 0.0f;
}

// Encodes an unsigned float with 5 exponent bits and the rest mantissa, 6 bits of 11 or 5 of 10.
// As 11 bits, 1.0 has exponent 0 + 15 and an empty mantissa, which gives 15 << 6 = 0x3C0.
uint32_t EncodeSmallFloat(uint32_t uBits, float fValue)
{
    constexpr uint32_t kExponentBits = 5;
    constexpr int32_t kBias = 15;
    // Keeps the stored exponent at 30 or below, since 31 stands for infinity and NaN. In 11 bits
    // this value becomes 30 << 6 | 63 = 0x7BF, the largest finite number, and an infinite input
    // ends there too.
    constexpr float kLargest = 65535.0f;

    const float fClamped = std::min(AtLeastZero(fValue), kLargest);
    const uint32_t uMantissaBits = uBits - kExponentBits;
    const uint32_t uMantissa = FloatBits::Mantissa.Get(std::bit_cast<uint32_t>(fClamped));
    const auto uExponent = static_cast<uint32_t>(std::clamp(ExponentOf(fClamped), -kBias, kBias) + kBias);
    // The mantissa is cut, not rounded, so it cannot carry into the exponent.
    return uExponent << uMantissaBits | uMantissa >> (FloatBits::Mantissa.kWidth - uMantissaBits);
}

uint32_t Encode(const Field& sField, float fValue, uint32_t uMax)
{
    switch (sField.eEncoding) {
    case Padding: break;
    // Adding 0.5 before the cut rounds to the nearest step: 0.5 in 8 bits is 127.5 + 0.5 = 128.
    case UNorm: return SaturateTo<uint32_t>(ClampToUnit(fValue) * static_cast<float>(uMax) + 0.5f);
    // Needs double. For 24 bits and an input of 1.0, float arithmetic would round 16777215.5 up to
    // 16777216, and the mask in PackFields would turn that into 0.
    case ExactUNorm: return SaturateTo<uint32_t>(static_cast<double>(ClampToUnit(fValue)) * uMax + 0.5);
    // A negative result has its sign extended over all 32 bits. PackFields masks it to the field's
    // width.
    case SNorm: return static_cast<uint32_t>(FloatToSNorm(sField.uBits, fValue));
    case Half: return FloatToHalf(fValue);
    case SmallFloat: return EncodeSmallFloat(sField.uBits, fValue);
    case Float: return std::bit_cast<uint32_t>(fValue);
    case UInt: return SaturateTo<uint32_t>(fValue);
    case SInt: return static_cast<uint32_t>(SaturateTo<int32_t>(fValue));
    }
    return 0;
}

uint32_t PackFields(const Packing& sPacking, const Vector4& afChannels)
{
    uint64_t uWord = 0;
    uint32_t uShift = 0;
    for (const Field& sField : sPacking.asFields) {
        // Shifted in 64 bits because a field can be 32 bits wide, which a 32-bit shift could not
        // express. A left-out field has zero bits and so a mask of 0.
        const auto uMax = static_cast<uint32_t>((uint64_t{1} << sField.uBits) - 1);
        // The word is 64 bits wide because after a 32-bit field the empty ones are still shifted
        // by 32. As an example, U5U6U5 with channels 1, 0 and 1 gives 31 | 31 << 11 = 0xF81F.
        uWord |= uint64_t{Encode(sField, afChannels[sField.uChannel], uMax) & uMax} << uShift;
        uShift += sField.uBits;
    }
    return static_cast<uint32_t>(uWord);
}

// Packs three 9-bit mantissas under one 5-bit exponent taken from the largest channel. Three
// channels of 1.0 give exponent 16 and mantissas of 256, which is 0x84020100.
uint32_t PackSharedExponent(const Vector4& afChannels)
{
    constexpr BitField<uint32_t, 0, 9> Mantissa;
    constexpr BitField<uint32_t, 27, 5> SharedExponent;
    // One more than the format's usual bias of 15, because the leading one is stored in the
    // mantissa's top bit: 1.0 is 256 / 512 times 2.
    constexpr int32_t kBias = 16;
    // A float has 24 significant bits with its implicit one, and 9 are kept, so 15 are dropped
    // from the largest channel.
    constexpr uint32_t kDroppedBits = FloatBits::Mantissa.kWidth + 1 - Mantissa.kWidth;

    const float afValues[] = {AtLeastZero(afChannels[0]), AtLeastZero(afChannels[1]), AtLeastZero(afChannels[2])};
    const int32_t iShared = ExponentOf(std::ranges::max(afValues));
    uint32_t uWord = SharedExponent(iShared + kBias);
    for (uint32_t i = 0; i < std::size(afValues); i++) {
        const auto uBits = std::bit_cast<uint32_t>(afValues[i]);
        // Test yields 1 for a non-zero exponent. Placed at the exponent's lowest bit, bit 23, it
        // restores the implicit leading one, which zero does not have.
        const uint32_t uFull = FloatBits::Mantissa.Get(uBits) | FloatBits::Exponent(FloatBits::Exponent.Test(uBits));
        const uint32_t uShift = static_cast<uint32_t>(iShared - ExponentOf(afValues[i])) + kDroppedBits;
        uWord |= Mantissa(uFull >> uShift % 32) << (i * Mantissa.kWidth);
    }
    return uWord;
}

// A format that stores blue first turns the colour 1, 0.5, 0.25, 1 into 0.25, 0.5, 1, 1. Channels
// that the format lacks stay 0.
Vector4 ToStorageOrder(PixelFormat eFormat, const PixelFormatDescriptor& sDescriptor, const Vector4& afColour)
{
    const auto [fRed, fGreen, fBlue, fAlpha] = afColour;
    Vector4 afChannels{};
    for (uint32_t i = 0; i < sDescriptor.uChannelCount; i++) {
        // Without these two bits the word can be compared with a single component. Whatever is not
        // alpha, green or blue takes the red value.
        const auto uComponent = sDescriptor.auChannelWord[i].Without(ChannelBit::Signed | ChannelBit::Colour);
        if (uComponent == ChannelBit::Alpha)
            afChannels[eFormat == PixelFormat::A8 ? afChannels.size() - 1 : i] = fAlpha;
        else
            afChannels[i] = uComponent == ChannelBit::Green ? fGreen : uComponent == ChannelBit::Blue ? fBlue : fRed;
    }
    return afChannels;
}

// Pixels of more than 64 bits keep their clear value in 16-bit channels.
std::optional<hw::TextureFormat> ChoosePacking(PixelFormat eFormat, const PixelFormatDescriptor& sDescriptor)
{
    if (sDescriptor.uBitsPerPixel > 64) {
        const ChannelKind eKind = sDescriptor.aeChannelKind[0];
        if (eKind == ChannelKind::Float)
            return hw::TextureFormat::Half16x4;
        if (eKind == ChannelKind::Integer || eKind == ChannelKind::Normalised) {
            // The first channel decides the signedness for all of them.
            const bool bSigned = sDescriptor.auChannelWord[0].Any(ChannelBit::Signed);
            return bSigned ? hw::TextureFormat::S16x4 : hw::TextureFormat::U16x4;
        }
    }
    // Reached by pixels of up to 64 bits, and by wider ones whose first channel is of another kind
    // than those above.
    hw::TextureFormat eHWFormat{};
    return GetHWTextureFormat(eFormat, eHWFormat) ? std::optional(eHWFormat) : std::nullopt;
}

uint32_t Pack(hw::TextureFormat eHWFormat, const Vector4& afChannels)
{
    // Handled apart because the exponent depends on all three colours, while a row of kPackings
    // encodes each field on its own.
    if (eHWFormat == hw::TextureFormat::SharedExponent9x3)
        return PackSharedExponent(afChannels);
    const Packing* psPacking = std::ranges::find(kPackings, eHWFormat, &Packing::eFormat);
    return psPacking != std::end(kPackings) ? PackFields(*psPacking, afChannels) : 0;
}

} // namespace

uint32_t PackFBCClearValue(PixelFormat eFormat, const Vector4& afColour)
{
    PixelFormatDescriptor sDescriptor;
    if (!QAVPixFmtsGetDescriptor(eFormat, sDescriptor))
        return 0;
    const std::optional<hw::TextureFormat> eHWFormat = ChoosePacking(eFormat, sDescriptor);
    if (!eHWFormat)
        return 0;

    constexpr uint32_t kInEveryByte = 0x01010101;
    constexpr uint32_t kInBothHalves = 0x00010001;
    const uint32_t uWord = Pack(*eHWFormat, ToStorageOrder(eFormat, sDescriptor, afColour));
    // The casts keep only the pixel's own bits, so the products cannot overlap: 0x80 becomes
    // 0x80808080, and 0xF81F becomes 0xF81FF81F.
    switch (sDescriptor.uBitsPerPixel) {
    case 8: return static_cast<uint8_t>(uWord) * kInEveryByte;
    case 16: return static_cast<uint16_t>(uWord) * kInBothHalves;
    default: return uWord;
    }
}
