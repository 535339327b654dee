/*
 * Emits the moves and bit operations that fill a mixed background's outputs from zeros and from
 * the clear-colour constants. InitialiseOutputs works from the render-target set-up and tracks
 * which channels earlier outputs occupy. WriteConstantOutputs walks the targets with a running
 * component index into the constants; it moves a value where a write mask is enough, and merges it
 * bit by bit where several channels share a word.
 */
#include "gles1/ffgen/special_outputs.h"

#include "common/services/arithmetic.h"
#include "platform/corvex/render_target.h"

#include <algorithm>

namespace {

using enum CorvexOpcode;

// uCount must stay below 32, since a shift by the full width is undefined. LowBits(3) is 7.
constexpr uint32_t LowBits(uint32_t uCount)
{
    return (1u << uCount) - 1;
}

uint32_t FirstChannel(const CorvexRenderTargetSetup& output)
{
    return kCorvexChannels * output.uRegister + output.uFirstComponent;
}

// A bit for each channel of each output register.
uint64_t ChannelsOf(const CorvexRenderTargetSetup& output)
{
    // Register 2, first component 1 and two components give 3 << 9, or 0x600. The first channel
    // has to stay below 64 to fit the word.
    return uint64_t{LowBits(output.uComponentCount)} << FirstChannel(output);
}

// The bits that each colour channel takes in the x and y words of an output register.
using ChannelBits = std::array<uint64_t, kCorvexChannels>;
constexpr ChannelBits kByteChannels{0xFF, 0xFF00, 0xFF0000, 0xFF000000};
constexpr ChannelBits kShortChannels{0xFFFF, 0xFFFF0000, 0xFFFF00000000, 0xFFFF000000000000};
constexpr ChannelBits kTenBitChannels{0x3, 0xFFC, 0x3FF000, 0xFFC00000};

// In these formats a write mask alone can spare a channel, so a plain move is enough even for a
// partial write.
bool HasWordPerChannel(PFORegisterFormat eFormat)
{
    using enum PFORegisterFormat;
    return eFormat == F32 || eFormat == U32 || eFormat == S32 || eFormat == U1010102 || eFormat == S1010102;
}

const ChannelBits* PackedChannels(PFORegisterFormat eFormat)
{
    using enum PFORegisterFormat;
    switch (eFormat) {
    case UNorm8:
    case SNorm8:
    case U8:
    case S8: return &kByteChannels;
    case UNorm16:
    case SNorm16:
    case F16:
    case U16:
    case S16: return &kShortChannels;
    case UNorm1010102: return &kTenBitChannels;
    default: return nullptr;
    }
}

// Channel c reads component c + iShift of the constant, where there is one.
Operand ShiftedConstant(uint32_t uConstant, int iShift)
{
    const auto selector = [&](int iChannel) {
        // A negative sum wraps to a large unsigned value, so the one comparison catches both ends.
        // With a shift of -1, channel 0 is Unused and channel 1 reads component 0; with a shift of
        // 2, channels 2 and 3 are Unused.
        const auto uComponent = static_cast<unsigned>(iChannel + iShift);
        return uComponent < kCorvexChannels ? static_cast<CorvexSelector>(uComponent) : CorvexSelector::Unused;
    };
    return Constant(SpecialConstant::kClearColour + uConstant)
        .Swizzled(MakeSwizzle(selector(0), selector(1), selector(2), selector(3)));
}

Operand ComponentsFrom(uint32_t uComponent)
{
    return ShiftedConstant(uComponent / kCorvexChannels, static_cast<int>(uComponent % kCorvexChannels));
}

// A value that straddles two constants takes two moves.
void MoveComponents(InstructionArray& code, const Operand& pixel, uint32_t uWriteMask, uint32_t uFirst, uint32_t uCount)
{
    // For uFirst 6 and uCount 4, two components are left in constant 1. The first move fills
    // channels 0 and 1 from its z and w, the second fills channels 2 and 3 from x and y of
    // constant 2.
    const uint32_t uInFirst = kCorvexChannels - uFirst % kCorvexChannels;
    code.Emit(Mov, pixel.Masked(uWriteMask & LowBits(uInFirst)), {ComponentsFrom(uFirst)});
    if (uCount > uInFirst) {
        const uint32_t uRest = std::min(uCount - uInFirst, kCorvexChannels);
        code.Emit(Mov, pixel.Masked(uWriteMask & LowBits(uRest) << uInFirst),
                  {ShiftedConstant(uFirst / kCorvexChannels + 1, -static_cast<int>(uInFirst))});
    }
}

// pixel = pixel & the bits of the other channels | value
void MergeChannels(InstructionArray& code, const Operand& pixel, const ChannelBits& auBits, uint32_t uChannelMask,
                   const Operand& value)
{
    using enum CorvexSelector;
    // With byte channels and a mask of 1, the low word kept is 0xFFFFFF00.
    uint64_t uKept = ~uint64_t{0};
    for (uint32_t uChannel = 0; uChannel < kCorvexChannels; ++uChannel) {
        if ((uChannelMask >> uChannel & 1) != 0)
            uKept &= ~auBits[uChannel];
    }

    code.Emit(And, pixel.x(), {pixel.x(), Immediate(Low32(uKept)).AsBits()});
    // Only the 16-bit layouts reach into the second word; for the others y has no bits to clear.
    if (High32(auBits.back()) != 0)
        code.Emit(And, pixel.y(), {pixel.y(), Immediate(High32(uKept)).AsBits()});
    // The value is not masked here, so it must hold zeros in the channels that are to be kept.
    code.Emit(Or, pixel.xy(), {value.AsBits(), pixel.Swizzled(MakeSwizzle(X, Y, Zero, Zero))});
}

} // namespace

void InitialiseOutputs(InstructionArray& code, const SpecialObjectDesc& desc)
{
    // Returns before the render-target set-up is read, as a description may have none.
    if (desc.uInitialisedOutputCount == 0)
        return;

    const CorvexRenderTargetSetup* asOutputs = desc.hRenderTargetSetup;
    const uint32_t uFirst = desc.uFirstInitialisedOutput;
    uint64_t uCovered = 0;
    // Gathering ends at the first earlier output that is not held in a register.
    for (uint32_t i = 0; i < uFirst && asOutputs[i].eKind == CorvexOutputKind::Register; ++i)
        uCovered |= ChannelsOf(asOutputs[i]);

    for (uint32_t i = uFirst; i < uFirst + desc.uInitialisedOutputCount; ++i) {
        const uint64_t uShared = ChannelsOf(asOutputs[i]) & uCovered;
        // If an earlier output has channels 0 and 1 of a register and this one has all four,
        // uShared is 3 and the mask becomes 12, so only the last two are zeroed. If all four are
        // shared, nothing is emitted.
        const uint32_t uMask = ~(uShared >> FirstChannel(asOutputs[i])) & CorvexMask::kXYZW;
        const Operand zero = Immediate(0).As(uShared == 0 ? CorvexDataFormat::U32 : CorvexDataFormat::U8Component);
        if (uMask != 0)
            code.Emit(Mov, Pixel(i).AsBits().Masked(CorvexMask::kOutputInitialisation | uMask), {zero});
    }
}

bool WriteConstantOutputs(InstructionArray& code, const SpecialObjectDesc& desc)
{
    uint32_t uComponent = 0;
    for (uint32_t uTarget = 0; uTarget < kMaxSpecialObjectTargets; ++uTarget) {
        if ((desc.uConstantOutputMask >> uTarget & 1) == 0)
            continue;

        const Operand pixel = Pixel(desc.uFirstOutputRegister + uTarget);
        const uint32_t uChannelMask = desc.auChannelMask[uTarget];
        const uint32_t uCount = desc.auConstantComponents[uTarget];
        // A full channel mask leaves nothing to preserve, so even a packed format can be moved
        // whole.
        if (uChannelMask == CorvexMask::kXYZW || HasWordPerChannel(desc.aeRegisterFormat[uTarget]))
            MoveComponents(code, pixel, desc.auOutputWriteMask[uTarget] & uChannelMask, uComponent, uCount);
        else if (const ChannelBits* pauBits = PackedChannels(desc.aeRegisterFormat[uTarget]))
            MergeChannels(code, pixel.AsBits(), *pauBits, uChannelMask, ComponentsFrom(uComponent));
        else
            return false;
        // Targets outside the mask take no components: if targets 0 and 2 are written with two
        // components each, target 2 starts at component 2.
        uComponent += uCount;
    }

    if (desc.uExtraOutputRegister != kNoExtraOutput)
        code.Emit(Mov, Pixel(desc.uExtraOutputRegister).x(),
                  {Constant(SpecialConstant::kClearColour + uComponent / kCorvexChannels).x()});
    return true;
}
