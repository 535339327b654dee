/*
 * Turns operand values into instruction records: both forms of MakeInstruction prepare a record
 * and let Fill store the opcode, destination and sources in it.
 */
#include "gles1/ffgen/operand.h"

namespace {

void Fill(CorvexInstruction& instruction, CorvexOpcode eOpcode, const Operand& dest, Sources sources)
{
    instruction.eOpcode = eOpcode;
    instruction.sDest = dest.Dest();
    auto slot = instruction.asSrc.begin();
    // Slots after the last given source keep what the caller put there.
    for (const Operand& source : sources)
        *slot++ = source.Source();
}

} // namespace

CorvexInstruction MakeInstruction(CorvexOpcode eOpcode, const Operand& dest, Sources sources)
{
    CorvexInstruction instruction{};
    Fill(instruction, eOpcode, dest, sources);
    return instruction;
}

CorvexInstruction MakeInstruction(CorvexContext* hCorvex, CorvexOpcode eOpcode, const Operand& dest, Sources sources)
{
    CorvexInstruction instruction;
    // Must precede Fill, which would otherwise lose its operands to the defaults.
    ZOLCorvexInitInst(hCorvex, &instruction);
    Fill(instruction, eOpcode, dest, sources);
    return instruction;
}

CorvexInstruction MakePreamble()
{
    return MakeInstruction(CorvexOpcode::Preamble, kUnused,
                           {Operand(CorvexRegisterType::Preamble, kCorvexPreambleNumber).x()});
}
