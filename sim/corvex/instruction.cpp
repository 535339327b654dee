/*
 * Sets up blank instructions, describes the sample instructions and packs blend settings into an
 * operand.
 */
#include "platform/corvex/instruction.h"

#include <bit>

void ZOLCorvexInitInst(CorvexContext*, CorvexInstruction* psInstruction)
{
    *psInstruction = {};
    // A zeroed mask would write no channel, so the default is to write all four and read the
    // sources unswizzled.
    psInstruction->sDest.uChannels = CorvexMask::kXYZW;
    for (CorvexOperand& source : psInstruction->asSrc)
        source.uChannels = static_cast<uint16_t>(CorvexSwizzle::XYZW);
}

// The driver asks only about the sample instructions, which use every source.
const CorvexInstructionDesc* ZOLCorvexGetInputInstDesc(CorvexOpcode)
{
    static constexpr CorvexInstructionDesc kSample{1, kCorvexMaxSources};
    return &kSample;
}

// The settings travel as the raw bits of an operand, so both types must keep the same size.
// DecodeBlend in the translator casts them back.
void ZOLCorvexEncodePixelBlendParams(CorvexOperand* psOperand, const CorvexPixelBlend* psBlend)
{
    *psOperand = std::bit_cast<CorvexOperand>(*psBlend);
}
