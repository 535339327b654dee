// The state of one compile that the encoders share: the code so far, the registers, the loads still outstanding, the
// current predicate, the mutex and the labels. Private to the compiler.
#pragma once

#include <optional>

#include "common/pdsc/const_space.h"
#include "common/pdsc/temp_allocator.h"

namespace psc {

class Assembler {
public:
    Assembler(const PSCContext& sContext, const PSCProgramHeader& sHeader,
              std::span<const PSCInstruction> asInstruction);

    const PSCProgramHeader& Header() const { return m_sHeader; }
    bool IsProgram(PSCProgramType eType) const { return m_sHeader.eProgramType == eType; }
    ConstSpace& Consts() { return m_consts; }

    void Begin(const PSCInstruction& sInstruction);
    // The instructions behind the one begun last.
    std::span<const PSCInstruction> Following() const { return {m_psCurrent + 1, m_psEnd}; }
    void Finish(PSCOutput& sOutput);

    void Emit(uint32_t uWord) { m_code.Append(uWord); }
    void EmitWait();
    void WaitForLoads();
    bool HasOutstandingLoads() const { return m_pendingTemps.any() || m_pendingPTemps.any(); }
    void MarkOutstanding(const PSCOperand& sDest, uint32_t uDwords);

    // These wait first for a register that is still being loaded. More than one dword is numbered in pairs.
    uint32_t MapTemp(uint32_t uRegister, uint32_t uDwords);
    uint32_t MapPTemp(uint32_t uRegister, uint32_t uDwords);

    // An operand's number within its own bank; constants are placed in the data segment on the way.
    uint32_t Register(const PSCOperand& sOperand);

    // An operand as a source field. The 64-bit form fails with the given message for a type that has no bank.
    uint32_t Source32(const PSCOperand& sOperand);
    uint32_t Source64(const PSCOperand& sOperand, const char* pszBadType);

    // Whether the current instruction is predicated; pszName names it when no predicate has been selected.
    bool CheckPredicate(const char* pszName) const;
    uint32_t PredicateBit(const char* pszName) const { return hw::pds::Predicated(CheckPredicate(pszName)); }
    std::optional<hw::pds::Predicate> CurrentPredicate() const { return m_ePredicate; }
    void SetPredicate(hw::pds::Predicate ePredicate) { m_ePredicate = ePredicate; }

    bool InMutex() const { return m_bInMutex; }
    void SetInMutex(bool bInMutex) { m_bInMutex = bInMutex; }
    void RequireOutsideMutex(const char* pszName) const;

    // Whether the word about to be emitted ends the program itself, in place of an END word.
    bool FoldEnd();
    void EmitEnd();

    void DefineLabel(uint32_t uLabel);
    void EmitBranch(uint32_t uWord, uint32_t uLabel);

private:
    struct LabelledWord {
        uint32_t uLabel;
        uint32_t uWordIndex;
    };

    const LabelledWord* FindLabel(uint32_t uLabel) const;
    void ResolveBranches();
    uint32_t DataSegmentDwords() const;

    const PSCProgramHeader& m_sHeader;
    const PSCInstruction* m_psCurrent = nullptr;
    const PSCInstruction* m_psEnd;

    List<uint32_t> m_code;
    ConstSpace m_consts;
    TempAllocator m_temps;
    List<LabelledWord> m_labels;
    List<LabelledWord> m_branches;

    std::bitset<hw::pds::kTempCount> m_pendingTemps;
    std::bitset<hw::pds::kPTempCount> m_pendingPTemps;
    std::optional<hw::pds::Predicate> m_ePredicate;
    bool m_bInMutex = false;
    bool m_bEndFolded = false;
    bool m_bJustEnded = false; // by an END word of its own
};

} // namespace psc
