// How the pixel-output program reads and writes a render target's pixel.
#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/ffgen/pfo_generator.h"

namespace {

using enum CorvexSelector;
using DataClass = PixelFormatDataClass;

// The output words behind these are written whole, padding channels included.
constexpr uint32_t kChannelMaskedOutputWords = 8;

// Stored channels fill a register from x upward, and this swizzle spreads them back to red, green,
// blue and alpha. A missing alpha reads as one. YUV is read in reverse channel order, mirroring
// the reversal in StoredChannels, so the two tables must change together.
CorvexSwizzle ReadSwizzle(DataClass eClass)
{
    switch (eClass) {
    case DataClass::Red: return MakeSwizzle(X, Zero, Zero, One);
    case DataClass::RG: return MakeSwizzle(X, Y, Zero, One);
    case DataClass::RGB: return MakeSwizzle(X, Y, Z, One);
    case DataClass::Alpha: return MakeSwizzle(Zero, Zero, Zero, X);
    case DataClass::LuminanceAlpha: return MakeSwizzle(X, One, One, Y);
    case DataClass::YUV: return MakeSwizzle(Z, Y, X, One);
    default: return CorvexSwizzle::XYZW;
    }
}

bool Convert(PFOGenState& state, const PFOTarget& target, PackDirection eDirection, const Operand& dest,
             const Operand& source)
{
    // The register format decides how both operands are typed, so callers pass them untyped and
    // put only their mask or swizzle on them.
    const RegisterFormatCodes codes = PFORegisterFormatCodes(target.eRegisterFormat, target.eWidth);
    const auto instructions =
        SetupPackInstructions(target.ePixelFormat, target.eRegisterFormat, eDirection, dest.As(codes.eDest).Dest(),
                              source.As(codes.eSource).Source(), state.options.eRounding);
    // Nothing has been appended yet when a format has no pack mode, so a refused conversion leaves
    // the instruction list as it was.
    if (!instructions)
        return false;
    for (const CorvexInstruction& instruction : *instructions)
        PFOAppendInstruction(state, instruction);
    return true;
}

bool ClampsBeforePack(const PFOTarget& target)
{
    return target.eRegisterFormat == PFORegisterFormat::F16 && target.bClampBeforePack;
}

uint32_t ChannelsPerWord(PFORegisterFormat eFormat)
{
    using enum PFORegisterFormat;
    switch (eFormat) {
    case UNorm8:
    case SNorm8:
    case U8:
    case S8:
    case UNorm1010102: return 4;
    case UNorm16:
    case SNorm16:
    case F16:
    case U16:
    case S16: return 2;
    default: return 1;
    }
}

// Write-side counterpart of ReadSwizzle: the mask says which channels the value occupies, the
// swizzle which colour channel feeds each one. Alpha is copied to all four channels, so reading x
// back finds it.
PFOLayout StoredChannels(const PFOTarget& target)
{
    switch (QAVPixFmtsGetDataType(target.ePixelFormat)) {
    case DataClass::Red: return {CorvexMask::kX, CorvexSwizzle::XXXX};
    case DataClass::RG: return {CorvexMask::kXY, MakeSwizzle(X, Y, X, Y)};
    case DataClass::RGB: return {CorvexMask::kXYZ, MakeSwizzle(X, Y, Z, Z)};
    case DataClass::Alpha: return {CorvexMask::kXYZW, CorvexSwizzle::WWWW};
    case DataClass::LuminanceAlpha: return {CorvexMask::kXYZW, MakeSwizzle(X, W, One, One)};
    case DataClass::YUV: return {CorvexMask::kXYZ, MakeSwizzle(Z, Y, X, Z)};
    default: return {CorvexMask::kXYZW, CorvexSwizzle::XYZW};
    }
}

} // namespace

// Rounds up to whole words: RGB in F16 has three channels at two per word and takes 2 words, while
// RGB in UNorm8 fits in 1.
uint32_t PFOOutputWords(const PFOTarget& target)
{
    const uint32_t uChannelCount = std::popcount(StoredChannels(target).uChannels);
    return DivCeil(uChannelCount, ChannelsPerWord(target.eRegisterFormat));
}

PFOLayout PFOOutputLayout(const PFOGenState& state, const PFOTarget& target)
{
    PFOLayout layout = StoredChannels(target);
    // From the eighth word on, the mask grows to cover complete words. RGB in F16 takes 2 words of
    // 2 channels, so the mask becomes (1 << 4) - 1, which adds w to xyz; the swizzle then fills w
    // with blue again.
    if (state.uOutputOffset >= kChannelMaskedOutputWords)
        layout.uChannels = (1u << PFOOutputWords(target) * ChannelsPerWord(target.eRegisterFormat)) - 1;
    return layout;
}

Operand PFOOutputRegister(const PFOGenState& state, const PFOTarget& target)
{
    return Pixel(state.key.uOutputBase + target.uOutputRegister);
}

// Bytes clamp by themselves when they are packed.
uint16_t PFOClampBeforePack(const PFOTarget& target)
{
    if (!ClampsBeforePack(target))
        return 0;
    switch (target.uClampType) {
    case PFOClampType::None: return 0;
    case PFOClampType::Unit: return CorvexResult::kSaturate;
    case PFOClampType::Signed: return CorvexResult::kClampSigned;
    case PFOClampType::Positive: return CorvexResult::kClampPositive;
    }
    // The switch has no default, so a value outside the enumerators arrives here and results in no
    // clamp.
    NJ_ERROR("PFOFrameBufferBlending: Bad uClampType");
    return 0;
}

void PFOUnpackFB(PFOGenState& state, const PFOTarget& target)
{
    const Operand pixel =
        PFOOutputRegister(state, target).Swizzled(ReadSwizzle(QAVPixFmtsGetDataType(target.ePixelFormat)));
    if (!Convert(state, target, PackDirection::Unpack, state.Register(PFOTemp::Framebuffer), pixel))
        NJ_ERROR("PFOUnpackFB: Un-handled buffer format");
}

// Merges, clamps and packs in that order. When a channel is masked off, the Framebuffer temporary
// must already hold the unpacked pixel, as after PFOUnpackFB.
void PFOColourMask(PFOGenState& state, const PFOTarget& target)
{
    const PFOLayout layout = PFOOutputLayout(state, target);
    const Operand result = state.Register(PFOTemp::Result);

    // uColourMask holds the channels to write, so the XOR yields those to keep. A mask of xyz
    // leaves w, and alpha is taken from the Framebuffer; a full mask leaves 0 and no move is
    // emitted.
    if (const uint32_t uKept = target.uColourMask ^ CorvexMask::kXYZW)
        state.Emit(CorvexOpcode::Mov, result.Masked(uKept), {state.Register(PFOTemp::Framebuffer)});

    // The clamp is a move of Result onto itself that carries the result flags. It follows the
    // merge, so kept channels are clamped as well.
    if (ClampsBeforePack(target)) {
        const Operand halves = result.As(CorvexDataFormat::F16);
        state.Emit(CorvexOpcode::Mov, halves.Masked(layout.uChannels).WithResult(PFOClampBeforePack(target)), {halves});
    }

    const Operand pixel = PFOOutputRegister(state, target).Masked(layout.uChannels);
    if (!Convert(state, target, PackDirection::Pack, pixel, result.Swizzled(layout.eSwizzle)))
        NJ_ERROR("PFOColourMask: Un-handled buffer format");
}
