/*
 * Gives hardware temps to the virtual temps that instructions name. The constructor does the
 * planning: it records which registers the operands touch and at which instruction, fuses
 * overlapping runs into variables, and places these by first fit, longest first. Map afterwards
 * looks up the result and hands out scratch temps above the placed variables. No variable is added
 * after construction, so Map fails for a register that the constructor did not record.
 */
#include "common/pdsc/temp_allocator.h"

#include "common/services/arithmetic.h"
#include "platform/hw/pds_words.h"

namespace psc {

bool TempAllocator::Variable::Collides(const Variable& sOther) const
{
    // Both ends are inclusive: a variable last used by instruction 7 collides with one first used
    // there, so two variables of one instruction never share a temp.
    const bool bLiveTogether = uFirstUse <= sOther.uLastUse && sOther.uFirstUse <= uLastUse;
    return bLiveTogether && uBase < sOther.uBase + sOther.Length() && sOther.uBase < uBase + Length();
}

void TempAllocator::Variable::Absorb(const Variable& sOther)
{
    uFirst = std::min(uFirst, sOther.uFirst);
    uLast = std::max(uLast, sOther.uLast);
    uAlignment = std::max(uAlignment, sOther.uAlignment);
    uFirstUse = std::min(uFirstUse, sOther.uFirstUse);
    uLastUse = std::max(uLastUse, sOther.uLastUse);
}

TempAllocator::TempAllocator(const PSCContext& sContext, std::span<const PSCInstruction> asInstruction,
                             uint32_t uReservedTemps)
    : m_variables(sContext, "No space for variable table"), m_uTempsUsed(uReservedTemps)
{
    for (uint32_t i = 0; i < asInstruction.size(); ++i)
        RecordInstruction(asInstruction[i], i);

    // Long ranges are the hardest to fit, so they choose first.
    std::sort(m_variables.begin(), m_variables.end(), [](const Variable& a, const Variable& b) {
        return a.Length() != b.Length() ? a.Length() > b.Length() : a.uFirst < b.uFirst;
    });
    for (Variable& sVariable : m_variables)
        Place(sVariable, {m_variables.begin(), &sVariable}, uReservedTemps);
    // Scratch starts above the highest placed temp, so it cannot overwrite a variable, whatever
    // that variable's live range.
    m_uFirstScratch = m_uTempsUsed;
}

void TempAllocator::RecordInstruction(const PSCInstruction& sInstruction, uint32_t uIndex)
{
    constexpr uint32_t kLoadAlignment = 4, kStoreAlignment = 2;
    const auto Record = [&](const PSCOperand& sOperand, uint32_t uCount = 0, uint32_t uAlignment = 0) {
        // Such a fetch names no temp for its division, so a pair is recorded under
        // kDivisorRegister. All these fetches share it, and its live range runs from the first to
        // the last of them.
        const bool bDivides = sOperand.Is(PSCRegType::VertexBuffer) && sInstruction.Has(PSCFlag::kFetchPerInstance) &&
                              sInstruction.sSource1.uRegister != 1;
        if (sOperand.Is(PSCRegType::Temp))
            RecordRange(sOperand.uRegister, uCount ? uCount : sOperand.Dwords(),
                        uAlignment ? uAlignment : sOperand.Dwords(), uIndex);
        else if (bDivides)
            RecordRange(kDivisorRegister, 2, 2, uIndex);
    };

    // The length of a load is in source 1, not in the operand's size; a length of 0 falls back to
    // Dwords().
    if (sInstruction.eOpcode == PSCOpcode::Load)
        Record(sInstruction.sDest, sInstruction.sSource1.uRegister, kLoadAlignment);
    else
        Record(sInstruction.sDest);
    if (sInstruction.eOpcode == PSCOpcode::Store)
        Record(sInstruction.sSource0, sInstruction.sSource2.uRegister, kStoreAlignment);
    else
        Record(sInstruction.sSource0);
    Record(sInstruction.sSource1);
    Record(sInstruction.sSource2);
}

void TempAllocator::RecordRange(uint32_t uFirst, uint32_t uCount, uint32_t uAlignment, uint32_t uIndex)
{
    const Variable sUse{uFirst, uFirst + uCount - 1, uAlignment, uIndex, uIndex};
    for (uint32_t i = 0; i < m_variables.size(); ++i) {
        if (m_variables[i].SharesRegisters(sUse)) {
            m_variables[i].Absorb(sUse);
            return MergeInto(i);
        }
    }
    m_variables.Append(sUse);
}

// A variable that has grown may now reach others. No earlier one can be among them, or it would have been found first.
void TempAllocator::MergeInto(uint32_t uVariable)
{
    Variable& sGrown = m_variables[uVariable];
    // One pass is enough. The stored variables are disjoint, so whatever overlaps an absorbed one
    // was already overlapping the grown one.
    for (uint32_t i = m_variables.size(); --i > uVariable;) {
        const Variable& sOther = m_variables[i];
        if (!sOther.SharesRegisters(sGrown))
            continue;
        const Variable& sUpper = sOther.uFirst > sGrown.uFirst ? sOther : sGrown;
        // The lower range starts at the base, so the upper one's distance from it must be a
        // multiple of its alignment: with alignment 2, registers 4 and 7 are 3 apart and fail.
        if ((sUpper.uFirst - std::min(sGrown.uFirst, sOther.uFirst)) % sUpper.uAlignment != 0)
            Fail(PSCResult::Unsupported,
                 "Unable to map virtual registers to hardware registers. Alignment requirements of registers %u and %u "
                 "conflict.",
                 sGrown.uFirst, sOther.uFirst);
        sGrown.Absorb(sOther);
        m_variables.Remove(i);
    }
}

void TempAllocator::Place(Variable& sVariable, std::span<const Variable> asPlaced, uint32_t uReservedTemps)
{
    // Starting aligned and stepping by the alignment keeps the base aligned: with 3 reserved temps
    // and alignment 2, the candidates are 4, 6, 8 and so on.
    for (sVariable.uBase = AlignUp(uReservedTemps, sVariable.uAlignment);
         sVariable.uBase + sVariable.Length() <= hw::pds::kTempCount; sVariable.uBase += sVariable.uAlignment) {
        if (std::ranges::none_of(asPlaced, [&](const Variable& sPlaced) { return sVariable.Collides(sPlaced); })) {
            m_uTempsUsed = std::max(m_uTempsUsed, Low32(sVariable.uBase + sVariable.Length()));
            return;
        }
    }
    Unsupported("Failed to map variables to hardware registers. Insufficient space available in temps.");
}

uint32_t TempAllocator::Map(uint32_t uRegister, uint32_t uDwords)
{
    if (uRegister == kScratchRegister) {
        // The start does not move, so the next expansion reuses the same temps, and two requests
        // within one expansion would overlap. With scratch from 5, a pair gets 6 and 7 and raises
        // the temps used to at least 8.
        const uint32_t uTemp = AlignUp(m_uFirstScratch, uDwords >= 2 ? 2 : 1);
        m_uTempsUsed = std::max(m_uTempsUsed, uTemp + uDwords);
        if (m_uTempsUsed > hw::pds::kTempCount)
            Unsupported("Failed to find space for compiler generated temp");
        return uTemp;
    }
    for (const Variable& sVariable : m_variables) {
        if (uRegister >= sVariable.uFirst && uRegister <= sVariable.uLast)
            return sVariable.uBase + (uRegister - sVariable.uFirst);
    }
    Fail(PSCResult::Unsupported, "Failed to find variable for virtual register 0x%x", uRegister);
}

} // namespace psc
