// The colour logic ops of the pixel-output program. They work on all four channels at once, as bytes of one word.
#include "gles1/ffgen/pfo_generator.h"

namespace {

using enum CorvexOpcode;

// Says where the extra Not goes: on an operand before the op, or on the result after it.
enum class Inverted { Nothing, Source, Dest, Result };

// An op that combines the source with the destination.
struct BinaryLogicOp {
    GLenum eName;
    CorvexOpcode eOpcode;
    Inverted eInverted;
};

// With source bits 1100 and destination bits 1010, GL_AND_REVERSE inverts the destination to 0101
// and gives 0100, while GL_NOR inverts the Or result 1110 to 0001.
constexpr BinaryLogicOp kBinaryOps[] = {
    {GL_AND, And, Inverted::Nothing},         {GL_AND_REVERSE, And, Inverted::Dest},
    {GL_AND_INVERTED, And, Inverted::Source}, {GL_NAND, And, Inverted::Result},
    {GL_OR, Or, Inverted::Nothing},           {GL_OR_REVERSE, Or, Inverted::Dest},
    {GL_OR_INVERTED, Or, Inverted::Source},   {GL_NOR, Or, Inverted::Result},
    {GL_XOR, Xor, Inverted::Nothing},         {GL_EQUIV, Xor, Inverted::Result},
};

// Leaves the result in s.
void ApplyLogicOp(PFOGenState& state, GLenum eName, const Operand& s, const Operand& d)
{
    // These six ops use at most one operand and return at once; the other ten are in the table.
    switch (eName) {
    case GL_CLEAR: return state.Emit(Mov, s.AsBits(), {Immediate(0).AsBits()});
    case GL_SET: return state.Emit(Mov, s.AsBits(), {kAllOnes.AsBits()});
    // The packed source is already in s, which is where the result belongs.
    case GL_COPY: return state.Emit(Nop);
    case GL_COPY_INVERTED: return state.Emit(Not, s, {s});
    case GL_NOOP: return state.Emit(Mov, s, {d});
    case GL_INVERT: return state.Emit(Not, s, {d});
    }

    for (const BinaryLogicOp& op : kBinaryOps) {
        if (op.eName != eName)
            continue;
        // Inversions overwrite s or d in place. Both are temporaries here, so the pixel register
        // still holds the old value afterwards.
        if (op.eInverted == Inverted::Source)
            state.Emit(Not, s, {s});
        if (op.eInverted == Inverted::Dest)
            state.Emit(Not, d, {d});
        state.Emit(op.eOpcode, s, {s, d});
        if (op.eInverted == Inverted::Result)
            state.Emit(Not, s, {s});
    }
}

void EmitPack(PFOGenState& state, const Operand& packed, const Operand& colour, PackMode eMode)
{
    state.Emit(Pack, packed,
               {colour, Immediate(eMode).AsBits(), Immediate(eMode == PackMode::U8).AsBits(),
                Immediate(CorvexPackRounding::Nearest).AsBits()});
}

void EmitUnpack(PFOGenState& state, const Operand& colour, const Operand& packed, PackMode eMode)
{
    state.Emit(Unpack, colour, {packed, Immediate(eMode), Immediate(true), Immediate(CorvexPackRounding::Default)});
}

} // namespace

void PFOLogicOpTarget(PFOGenState& state, uint32_t uTarget)
{
    // Source and destination are both brought to one word of packed bytes, combined bitwise, and
    // then stored by one of three routes, depending on the colour mask and the register format.
    const PFOTarget& target = state.key.asTargets[uTarget];
    const bool bTileHoldsBytes = target.eRegisterFormat == PFORegisterFormat::UNorm8;
    const Operand pixel = Pixel(state.key.uOutputBase + uTarget);
    const Operand source = state.Register(PFOTemp::SourceFactor);
    const Operand dest = state.Register(PFOTemp::Framebuffer);
    const auto word = [](const Operand& packed) { return packed.Masked(CorvexMask::kX); };

    EmitPack(state, source, IncomingColour(target), PackMode::U8);
    if (bTileHoldsBytes) {
        // A UNorm8 tile value is already the packed word, so its bits are copied without
        // conversion.
        state.Emit(Mov, word(dest).AsBits(), {pixel.AsBits()});
    } else {
        // Half floats have no usable byte pattern for a logic op, so they are unpacked to a colour
        // and repacked as bytes in the same temporary.
        EmitUnpack(state, dest, pixel, PackMode::F16);
        EmitPack(state, dest, dest, PackMode::U8);
    }

    // The GL names run consecutively from GL_CLEAR, so a uLogicOp of 6 gives GL_XOR.
    ApplyLogicOp(state, GL_CLEAR + state.key.uLogicOp, word(source), word(dest));

    // PFOColourMask expects colours, not packed words. The result is therefore unpacked into
    // Result, and the Framebuffer temporary, which holds packed and possibly inverted bytes, is
    // read again from the still unchanged pixel.
    if (target.uColourMask != CorvexMask::kXYZW) {
        EmitUnpack(state, state.Register(PFOTemp::Result), source, PackMode::U8);
        PFOUnpackFB(state, target);
        PFOColourMask(state, target);
    } else if (bTileHoldsBytes) {
        state.Emit(Mov, word(pixel).AsBits(), {source.AsBits()});
    } else {
        // All channels are written, so the old pixel is not needed; the bytes only have to go back
        // to half floats.
        EmitUnpack(state, source, source, PackMode::U8);
        EmitPack(state, pixel, source, PackMode::F16);
    }
}
