/*
 * Decides how a pixel format is represented in the output register and converts values to and from
 * that form. SelectPackMode makes the central choice of pack mode; SetupPackInstructions turns it
 * into shader instructions, while PackClearColour applies it on the CPU. Because both start from
 * the same mode, a change to the selection affects drawn pixels and clear colours together. The
 * register format passed to them must be the one the target really uses, since the mode depends on
 * it.
 */
#include "gles1/ffgen/pixel_pack.h"

#include "common/services/host_memory.h"
#include "common/texlayout/numeric.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/context/vector.h"
#include "gles1/ffgen/operand.h"
#include "platform/hw/bit_field.h"

#include <algorithm>
#include <cmath>

namespace {

using Format = CorvexDataFormat;

constexpr uint32_t kYUVChannels = 3;
// Widths from x to w, with x in the lowest bits of the word.
constexpr std::array<uint32_t, 4> k1010102Bits{10, 10, 10, 2};

bool HasFlag(PixelFormat eFormat, PixelFormatFlag eFlag)
{
    return GetPixelFormatFlags(eFormat).uFlags.Any(eFlag);
}

bool IsNormalised(const PixelFormatDescriptor& descriptor)
{
    return descriptor.aeChannelKind[0] == ChannelKind::Normalised;
}

std::optional<PackMode> IntegerPackMode(uint32_t uBits, bool bSigned)
{
    switch (uBits) {
    case 8: return bSigned ? PackMode::S8 : PackMode::U8;
    case 10: return bSigned ? PackMode::S1010102 : PackMode::U1010102;
    case 16: return bSigned ? PackMode::S16 : PackMode::U16;
    case 32: return bSigned ? PackMode::S32 : PackMode::U32;
    default: return std::nullopt;
    }
}

// The wanted rounding survives only for UNorm8 and F16 registers, and for integer formats only if
// it is Saturating. Every other combination uses the default.
CorvexPackRounding PackRounding(bool bInteger, PFORegisterFormat eRegisterFormat, CorvexPackRounding eWanted)
{
    const bool bFixedFunction =
        eRegisterFormat == PFORegisterFormat::UNorm8 || eRegisterFormat == PFORegisterFormat::F16;
    const bool bApplies = bFixedFunction && (!bInteger || eWanted == CorvexPackRounding::Saturating);
    return bApplies ? eWanted : CorvexPackRounding::Default;
}

// The integer instructions cannot do 10:10:10:2, so such a colour passes through float registers.
PackInstructions ThroughFloat(CorvexInstruction convert, PackDirection eDirection, CorvexSwizzle eOrder)
{
    // Both instructions start as copies of the conversion, so the move inherits its operands and
    // only the differences are set below.
    CorvexInstruction move = convert;
    move.eOpcode = CorvexOpcode::Mov;
    convert.sDest.eFormat = convert.asSrc[0].eFormat = Format::F32;
    // Clears the normalise flag, so an integer such as 5 travels as 5.0 and is not scaled.
    convert.asSrc[2].uNumber = false;

    if (eDirection == PackDirection::Pack) {
        convert.eOpcode = CorvexOpcode::Pack;
        // The move writes its float copy over the source register itself, and the pack then reads
        // it from there. The source's integer contents are gone afterwards.
        move.sDest = convert.asSrc[0];
    } else {
        convert.eOpcode = CorvexOpcode::Unpack;
        // Works in place as well: the unpack leaves floats in the destination register and the
        // move turns them into integers there.
        move.asSrc[0] = convert.sDest;
        move.sDest.eFormat = Format::U32;
    }
    // uChannels is a mask in a destination but a swizzle in a source. The operands copied across
    // above carry the wrong kind, so both fields are rewritten.
    move.sDest.uChannels = CorvexMask::kXYZW;
    move.asSrc[0].uChannels = ToUnderlying(eOrder);
    return eDirection == PackDirection::Pack ? PackInstructions{{move, convert}, 2}
                                             : PackInstructions{{convert, move}, 2};
}

PackInstructions AsPlainMove(CorvexInstruction move)
{
    move.eOpcode = CorvexOpcode::Mov;
    // With the same U32 type on both sides the move copies bits and converts nothing.
    move.sDest.eFormat = move.asSrc[0].eFormat = Format::U32;
    move.sDest.uChannels = CorvexMask::kXYZW;
    move.asSrc[0].uChannels = ToUnderlying(CorvexSwizzle::XYZW);
    move.asSrc[1].uNumber = ToUnderlying(PackMode::U32);
    return {{move}, 1};
}

// A clear colour gives an integer format nothing but zeros.
uint32_t PackFixedPoint(uint32_t uBits, bool bSigned, bool bNormalised, float fValue)
{
    if (!bNormalised)
        return 0;
    const uint32_t uValue = bSigned ? static_cast<uint32_t>(FloatToSNorm(uBits, fValue)) : FloatToUNorm(uBits, fValue);
    // Cuts off the sign extension, so that a negative value does not spill into its neighbours
    // when channels are combined: -1 in 10 bits becomes 0x3FF. uBits must stay below 32 for the
    // shift to be defined.
    return uValue & ((1u << uBits) - 1);
}

uint16_t PackHalf(PixelFormat eFormat, bool bNormalised, float fValue)
{
    if (bNormalised)
        fValue = ClampToUnit(fValue);
    else if (eFormat == PixelFormat::RG11B10Float)
        fValue = std::max(fValue, 0.0f);
    return fValue == 0 ? 0 : FloatToHalfSaturate(fValue);
}

template <typename Element, typename Convert>
void StoreChannels(std::byte* pDest, std::span<const float> afChannels, Convert convert)
{
    for (const float fValue : afChannels) {
        StoreUnaligned(pDest, static_cast<Element>(convert(fValue)));
        pDest += sizeof(Element);
    }
}

} // namespace

PFORegisterFormat ChooseRegisterFormat(PixelFormat eFormat, bool bUseU8Accum)
{
    return bUseU8Accum && GetPixelFormatFlags(eFormat).ChannelsFitInBytes() ? PFORegisterFormat::UNorm8
                                                                            : PFORegisterFormat::F16;
}

RegisterFormatCodes PFORegisterFormatCodes(PFORegisterFormat eRegisterFormat, OperandWidth eWidth)
{
    // The first code of each pair types the destination and the second the source. The width
    // affects only the source, where Wide selects the 16-bit type; the normalised, F16 and
    // 10:10:10:2 cases ignore it.
    const bool bWide = eWidth == OperandWidth::Wide;
    const Format eUnsigned = bWide ? Format::U16 : Format::U32;
    const Format eSigned = bWide ? Format::S16 : Format::S32;
    switch (eRegisterFormat) {
    case PFORegisterFormat::UNorm8:
    case PFORegisterFormat::F16:
    case PFORegisterFormat::UNorm1010102: return {Format::F16, Format::F16};
    case PFORegisterFormat::U8: return {Format::U8, eUnsigned};
    case PFORegisterFormat::U16: return {Format::U16, eUnsigned};
    case PFORegisterFormat::U32: return {Format::U32, eUnsigned};
    case PFORegisterFormat::S8: return {Format::S8, eSigned};
    case PFORegisterFormat::S16: return {Format::S16, eSigned};
    case PFORegisterFormat::S32: return {Format::S32, eSigned};
    case PFORegisterFormat::U1010102: return {Format::U32, Format::U16};
    case PFORegisterFormat::S1010102: return {Format::S32, Format::S16};
    default: return {Format::F32, bWide ? Format::F16 : Format::F32};
    }
}

std::optional<PackMode> SelectPackMode(PixelFormat eFormat, PFORegisterFormat eRegisterFormat)
{
    PixelFormatDescriptor descriptor;
    if (!QAVPixFmtsGetDescriptor(eFormat, descriptor))
        return std::nullopt;
    // The first channel's width and sign stand for the whole format.
    const uint32_t uBits = descriptor.auSignificantBits[0];
    const bool bSigned = descriptor.auChannelWord[0].Any(ChannelBit::Signed);
    const bool bKeepsTenBits = uBits == 10 && eRegisterFormat == PFORegisterFormat::UNorm1010102;

    if (HasFlag(eFormat, PixelFormatFlag::Integer))
        return IntegerPackMode(uBits, bSigned);
    // Ten-bit floats keep their packed form only in a UNorm1010102 register. Otherwise up to 16
    // bits, for example 11, go through F16 and wider ones through F32.
    if (HasFlag(eFormat, PixelFormatFlag::Float))
        return bKeepsTenBits ? PackMode::U1010102 : uBits <= 16 ? PackMode::F16 : PackMode::F32;
    // Has to come before the width tests, or an 8-bit sRGB format in a UNorm8 register would be
    // packed as plain bytes.
    if (descriptor.aeChannelKind[0] == ChannelKind::ExtendedRange || HasFlag(eFormat, PixelFormatFlag::YUV) ||
        descriptor.uFlags.Any(DescriptorFlag::SRGB))
        return PackMode::F16;

    // Narrow channels are widened to bytes: a 5-bit channel is handled in 8-bit mode, unless the
    // register holds half floats.
    if (uBits != 0 && uBits <= 8)
        return eRegisterFormat == PFORegisterFormat::F16 ? PackMode::F16 : IntegerPackMode(8, bSigned);
    switch (uBits) {
    case 10: return bKeepsTenBits ? PackMode::U1010102 : PackMode::F16;
    case 16: return IntegerPackMode(uBits, bSigned);
    // A half float has 11 significant bits, whereas a 32-bit float has the 24 that are needed
    // here.
    case 24: return PackMode::F32;
    default: return std::nullopt;
    }
}

std::optional<PackInstructions> SetupPackInstructions(PixelFormat eFormat, PFORegisterFormat eRegisterFormat,
                                                      PackDirection eDirection, const CorvexOperand& dest,
                                                      const CorvexOperand& source, CorvexPackRounding eRounding)
{
    PixelFormatDescriptor descriptor;
    const std::optional<PackMode> eMode = SelectPackMode(eFormat, eRegisterFormat);
    if (!eMode || !QAVPixFmtsGetDescriptor(eFormat, descriptor))
        return std::nullopt;

    const bool bInteger = HasFlag(eFormat, PixelFormatFlag::Integer);
    const bool bUnpack = eDirection == PackDirection::Unpack;
    const CorvexOpcode eOpcode = bUnpack ? (bInteger ? CorvexOpcode::UnpackInteger : CorvexOpcode::Unpack)
                                         : (bInteger ? CorvexOpcode::PackInteger : CorvexOpcode::Pack);
    CorvexInstruction convert = MakeInstruction(
        eOpcode, kUnused,
        {kUnused, Immediate(*eMode), Immediate(IsNormalised(descriptor) && eMode != PackMode::F16),
         Immediate(bUnpack ? CorvexPackRounding::Default : PackRounding(bInteger, eRegisterFormat, eRounding))});
    // The operands arrive ready-made, so they replace the unused placeholders after the
    // instruction is built.
    convert.sDest = dest;
    convert.asSrc[0] = source;

    // A 32-bit integer fills its register, so there is nothing to pack and a move does the job.
    if (eMode == PackMode::U32 || eMode == PackMode::S32)
        convert.eOpcode = CorvexOpcode::Mov;
    if (!bInteger || eMode != PackMode::U1010102)
        return PackInstructions{{convert}, 1};
    if (eDirection == PackDirection::PackByMove)
        return AsPlainMove(convert);

    // Red and blue change places for the BGR layout. The order is its own inverse, so the same
    // swizzle serves packing and unpacking.
    const bool bSwap = eFormat == PixelFormat::BGR10A2UInt && eRegisterFormat != PFORegisterFormat::UNorm1010102;
    return ThroughFloat(convert, eDirection, bSwap ? CorvexSwizzle::ZYXW : CorvexSwizzle::XYZW);
}

bool PackClearColour(PixelFormat eFormat, PFORegisterFormat eRegisterFormat, uint32_t uRegister, uint32_t uByteOffset,
                     std::span<const float, 4> afColour, void* pvDest)
{
    PixelFormatDescriptor descriptor;
    const std::optional<PackMode> eMode = SelectPackMode(eFormat, eRegisterFormat);
    if (!eMode || !QAVPixFmtsGetDescriptor(eFormat, descriptor))
        return false;
    const bool bNormalised = IsNormalised(descriptor);
    const bool bYUV = HasFlag(eFormat, PixelFormatFlag::YUV);

    Vector4 afValues = LoadVector4(afColour.data());
    // An alpha-only format stores its value in the first channel, so alpha has to move to the
    // front before the channels are counted off.
    if (QAVPixFmtsGetDataType(eFormat) == PixelFormatDataClass::Alpha)
        afValues = {afColour[3], 0, 0, 0};
    // Matches the reversed channel order that YUV targets are read and written with elsewhere in
    // the generator.
    if (bYUV && bNormalised && eMode == PackMode::F16)
        std::swap(afValues[0], afValues[2]);

    const std::span<const float> afChannels(afValues.data(), bYUV ? kYUVChannels : descriptor.uChannelCount);
    // uRegister counts 32-bit words and uByteOffset is added on top, so the address may be
    // unaligned; the stores below allow for that.
    std::byte* pDest = static_cast<std::byte*>(pvDest) + uByteOffset + uRegister * sizeof(uint32_t);
    const bool bSigned = eMode == PackMode::S8 || eMode == PackMode::S16 || eMode == PackMode::S1010102;
    const auto fixedPoint = [&](uint32_t uBits) {
        return [=](float fValue) { return PackFixedPoint(uBits, bSigned, bNormalised, fValue); };
    };

    switch (*eMode) {
    case PackMode::U8:
    case PackMode::S8: StoreChannels<uint8_t>(pDest, afChannels, fixedPoint(8)); return true;
    case PackMode::U16:
    case PackMode::S16: StoreChannels<uint16_t>(pDest, afChannels, fixedPoint(16)); return true;
    case PackMode::U32:
    // Integer formats clear to zero. The size works because a float and a 32-bit channel are both
    // 4 bytes.
    case PackMode::S32: std::memset(pDest, 0, afChannels.size_bytes()); return true;
    case PackMode::F32: std::memcpy(pDest, afChannels.data(), afChannels.size_bytes()); return true;
    case PackMode::F16:
        StoreChannels<uint16_t>(pDest, afChannels,
                                [&](float fValue) { return PackHalf(eFormat, bNormalised, fValue); });
        return true;
    case PackMode::U1010102:
    case PackMode::S1010102: {
        uint32_t uWord = 0;
        // Runs from w down to x, so each shift makes room for the next lower channel. A normalised
        // unsigned (1, 0, 0, 1) gives 3 for alpha, then two zero fields, then 0x3FF, which is
        // 0xC00003FF. All four values are used, whatever the format's channel count.
        for (uint32_t i = kCorvexChannels; i-- > 0;)
            uWord = uWord << k1010102Bits[i] | fixedPoint(k1010102Bits[i])(afValues[i]);
        StoreUnaligned(pDest, uWord);
        return true;
    }
    default: return false;
    }
}

// Not IEEE rounding, and not FloatToHalf's either: it truncates unless the integer part is odd, and it uses exponent 31
// for finite values.
uint16_t FloatToHalfSaturate(float fValue)
{
    // The value of 0x7FFF when exponent 31 counts as an ordinary one: 65536 * (1 + 1023/1024).
    constexpr float kLimit = 131008.0f;
    constexpr uint32_t kSignBit = 0x8000;
    constexpr uint32_t kLargestHalf = 0x7FFF;
    constexpr uint32_t kExponentRebias = 127 - 15;
    constexpr BitField<uint32_t, 0, 23> Mantissa;
    constexpr BitField<uint32_t, 23, 8> Exponent;
    constexpr BitField<uint32_t, 0, 13> Dropped;

    const uint32_t uSign = fValue < 0 ? kSignBit : 0;
    const float fMagnitude = std::fabs(fValue);
    // Written as a negated comparison so that NaN fails it too and gives 0x7FFF. Infinities and
    // large values saturate with their sign.
    if (!(fMagnitude < kLimit))
        return static_cast<uint16_t>(uSign | kLargestHalf);

    // The half's exponent and mantissa, with the dropped bits still below them.
    uint32_t uBits = std::bit_cast<uint32_t>(fMagnitude);
    // Rebiasing moves 1.0 from exponent 127 to 15, and dropping 13 bits then gives 0x3C00.
    if (const uint32_t uExponent = Exponent.Get(uBits); uExponent > kExponentRebias) {
        Exponent.Set(uBits, uExponent - kExponentRebias);
    } else {
        // Too small for a normal half, so the implicit leading one is restored and shifted down
        // into a subnormal. For 2^-15 the exponent is 112 and the shift 1, giving 0x200. Larger
        // shifts than the mantissa width return 0 directly, which also avoids an undefined shift
        // for zero, where it would be 113.
        const uint32_t uShift = kExponentRebias + 1 - uExponent;
        uBits = uShift <= Mantissa.kWidth ? (Exponent(1) | Mantissa(uBits)) >> uShift : 0;
    }

    // 2049 lies between the halves 2048 and 2050; its integer part is odd and a dropped bit is
    // set, so it becomes 2050. For 0.1 the integer part is 0, so it is truncated.
    const bool bRoundUp = static_cast<uint32_t>(fMagnitude) % 2 != 0 && Dropped.Test(uBits);
    // The increment may carry from mantissa into exponent, which is the correct next value: 0x3FFF
    // becomes 0x4000, or 2.0. It cannot reach the sign bit, because below kLimit the truncated
    // value is at most 0x7FFE.
    return static_cast<uint16_t>((uSign | uBits >> Dropped.kWidth) + bRoundUp);
}
