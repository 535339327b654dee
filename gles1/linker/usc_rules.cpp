// The combinations of fields that the instruction set forbids. Each rule is written with the code that it reports.
#include "gles1/linker/usc_instruction.h"

#include <initializer_list>

namespace {

using Instruction = USCDecodedInstruction;

struct Rule {
    uint32_t uCode;
    bool bBroken;
};

uint32_t FirstBroken(std::initializer_list<Rule> rules)
{
    for (const Rule& rule : rules) {
        if (rule.bBroken)
            return rule.uCode;
    }
    return USCNoError;
}

template <typename... Values>
bool OneOf(uint32_t uValue, Values... values)
{
    return ((uValue == static_cast<uint32_t>(values)) || ...);
}

bool InBank4Or5(USCOperand operand)
{
    return OneOf(operand.uBank, 4, 5);
}

uint32_t CheckKind4(const Instruction& i)
{
    const bool bFirstInBank6 = i.sOpA.uBank == 6;
    const bool bSecondInBank6 = i.sOpB.uBank == 6;
    const uint32_t uNumber = i.sOpF.uNumber;
    const bool bNumberAllowed = uNumber == 1 || (i.uCodeA == 0 && (bFirstInBank6 ? uNumber % 3 == 0 : uNumber == 3));
    return FirstBroken({
        {415, i.bFlagB || i.uCodeC == 1},
        {418, bFirstInBank6 && bSecondInBank6},
        {417, bFirstInBank6 != bSecondInBank6 && i.sOpF.uBank == 12 && !bNumberAllowed},
    });
}

bool IsKind6OperandGAllowed(const Instruction& i)
{
    const uint32_t uWanted = (i.uCodeA == 6 ? 4 : 8) * (i.uCodeC == 3 ? 2 : 1);
    return i.sOpG.uBank == 12 && (i.uCodeA == 9 ? OneOf(i.sOpG.uNumber, 4, 8) : i.sOpG.uNumber == uWanted);
}

uint32_t CheckKind6(const Instruction& i)
{
    const bool bFixedOperands = OneOf(i.uCodeA, 6, 7, 9, 10);
    return FirstBroken({
        {382, i.sOpC.uBank == 7 && i.sOpC.uNumber % 2 != 0},
        {388, OneOf(i.uCodeA, 6, 7, 9) && !IsKind6OperandGAllowed(i)},
        {389, bFixedOperands && i.sOpF != USCOperand{12, 1}},
        {390, bFixedOperands && i.sOpH.uBank != 0},
        {408, i.uCodeA == 9 && !InBank4Or5(i.sOpD)},
        {407, i.uCodeA == 10 && !InBank4Or5(i.sOpC)},
        {400, i.sOpI.uBank == 7 && i.sOpI.uNumber % 4 != 0},
        {401, i.sOpI.uBank == 2 && i.sOpI.uNumber > 1},
    });
}

uint32_t CheckKind8(const Instruction& i)
{
    return FirstBroken({
        {404, i.uCodeA >= 2 ? !OneOf(i.sOpA.uBank, 2, 7) : !InBank4Or5(i.sOpA)},
        {405, i.sOpA.uBank == 7 && i.sOpA.uNumber % 4 > 1},
        {396, i.uCodeA != 0 && i.sOpB.uBank != 0},
        {395, i.sOpB.uBank == 7 && i.sOpB.uNumber % 4 == 3},
    });
}

uint32_t CheckKind(const Instruction& i)
{
    const Rule notBothInBank1{394, i.sOpA.uBank == 1 && i.sOpB.uBank == 1};
    switch (i.uKind) {
    case 0:
        return FirstBroken({notBothInBank1, {399, OneOf(i.uCodeF, 3, 4, 5, 6) && (i.uCodeA != 2 || i.uCodeC != 2)}});
    case 1: return FirstBroken({notBothInBank1});
    case 2:
    case 3: return FirstBroken({{406, i.sOpB.uBank == 13 && !InBank4Or5(i.sOpA)}});
    case 4: return CheckKind4(i);
    case 6: return CheckKind6(i);
    case 7:
        return FirstBroken({
            {392, i.uCodeA <= 11 && i.uHeadCode != 0},
            {398, OneOf(i.uCodeA, 14, 20) && !OneOf(i.sOpA.uBank, 2, 7, 12)},
        });
    case 8: return CheckKind8(i);
    case 10:
        return FirstBroken({
            {409, InBank4Or5(i.sOpB) && InBank4Or5(i.sOpC)},
            {410, InBank4Or5(i.sOpD) && InBank4Or5(i.sOpE)},
        });
    case 12:
        return FirstBroken({
            {380, i.uCodeB != 0 && i.uCodeD != 10},
            {385, OneOf(i.uCodeD, 11, 12) && i.uCodeA != 0},
            {393, i.uCodeD == 2 && i.bFlagA},
        });
    case 14: return FirstBroken({{411, InBank4Or5(i.sOpB) && InBank4Or5(i.sOpC)}});
    case 15: return FirstBroken({{384, i.uCodeA != 0 && i.uHeadCode > 1}});
    default: return USCNoError;
    }
}

uint32_t CheckSelector(const Instruction& i)
{
    const bool bMayUseClass0 = i.uKind <= 5 || i.uKind == 13 || (i.uKind == 6 && OneOf(i.uCodeA, 4, 9, 10)) ||
                               (i.uKind == 7 && (i.uCodeA <= 1 || i.uCodeA >= 12));
    return FirstBroken({
        {381, i.uSelClass == 0 && (i.uHeadField2 >> i.uSelIndex & 1)},
        {391, i.uSelClass == 0 && !bMayUseClass0},
        {397, i.uSelClass == kUSCNoSelector && OneOf(i.uKind, 4, 6, 7, 10, 11, 14)},
    });
}

} // namespace

uint32_t CheckUSCRules(const USCDecodedInstruction& instruction)
{
    constexpr uint32_t kKindWithoutHead = 12;
    const uint32_t uError = CheckKind(instruction);
    return uError || instruction.uKind == kKindWithoutHead ? uError : CheckSelector(instruction);
}
