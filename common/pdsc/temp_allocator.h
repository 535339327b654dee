// Finds the live range of every virtual temp and places the ranges in the hardware's temps. Private to the compiler.
#pragma once

#include "common/pdsc/compile_error.h"

namespace psc {

// The virtual register of the pair in which vertex fetches divide the instance index.
inline constexpr uint32_t kDivisorRegister = 0xFFFFFF00;

// Stands for a temp that lives only within the expansion of one instruction.
inline constexpr uint32_t kScratchRegister = ~0u;

class TempAllocator {
public:
    // The reserved temps are those that the hardware preloads.
    TempAllocator(const PSCContext& sContext, std::span<const PSCInstruction> asInstruction, uint32_t uReservedTemps);

    // The hardware temp of a virtual register, or the first of uDwords scratch temps.
    uint32_t Map(uint32_t uRegister, uint32_t uDwords);

    uint32_t TempsUsed() const { return m_uTempsUsed; }

private:
    // A run of virtual registers that must stay together.
    struct Variable {
        uint32_t uFirst;
        uint32_t uLast;
        uint32_t uAlignment;
        uint32_t uFirstUse;
        uint32_t uLastUse;
        uint32_t uBase = 0;

        uint64_t Length() const { return uint64_t{uLast} - uFirst + 1; }
        bool SharesRegisters(const Variable& sOther) const { return uFirst <= sOther.uLast && sOther.uFirst <= uLast; }
        bool Collides(const Variable& sOther) const;
        void Absorb(const Variable& sOther);
    };

    void RecordInstruction(const PSCInstruction& sInstruction, uint32_t uIndex);
    void RecordRange(uint32_t uFirst, uint32_t uCount, uint32_t uAlignment, uint32_t uIndex);
    void MergeInto(uint32_t uVariable);
    void Place(Variable& sVariable, std::span<const Variable> asPlaced, uint32_t uReservedTemps);

    List<Variable> m_variables;
    uint32_t m_uTempsUsed;
    uint32_t m_uFirstScratch = 0;
};

} // namespace psc
