/*
 * Builds the hardware code of one program, word by word, in m_code, while m_consts and m_temps
 * assign registers to its operands. Begin sets the current instruction, on which the handling of
 * predicates and ends relies. MarkOutstanding records registers that loads have yet to fill, and
 * the mapping of operands emits a wait before such a register is used. Branches are emitted before
 * their targets need be known; Finish fills in their offsets and then copies the results to the
 * output.
 */
#include "common/pdsc/assembler.h"

#include <ranges>

#include "common/services/arithmetic.h"

using namespace hw::pds;

namespace psc {
namespace {

// How many temps the hardware preloads for a program.
uint32_t ReservedTemps(const PSCProgramHeader& sHeader)
{
    switch (sHeader.eProgramType) {
    case PSCProgramType::Transfer: return 12;
    case PSCProgramType::Vertex: return sHeader.sVertex.bThirdID ? 3 : 2;
    case PSCProgramType::Geometry: return 1;
    case PSCProgramType::Hull: return 2;
    case PSCProgramType::Domain:
    case PSCProgramType::Compute:
    case PSCProgramType::RepeatUpdate: return 4;
    case PSCProgramType::StreamOut: return 10;
    default: return 0;
    }
}

template <size_t kCount>
std::bitset<kCount> RegisterRun(uint32_t uFirst, uint32_t uCount)
{
    // A run of 3 from register 4 gives 0b111 shifted by 4, which sets bits 4, 5 and 6. uCount must
    // be below 64.
    return std::bitset<kCount>((uint64_t{1} << uCount) - 1) << uFirst;
}

} // namespace

// Keeps pointers into the instruction array, which must therefore outlive the assembler. Constants
// of a vertex program start at kVertexConstBase, those of others at 0.
Assembler::Assembler(const PSCContext& sContext, const PSCProgramHeader& sHeader,
                     std::span<const PSCInstruction> asInstruction)
    : m_sHeader(sHeader), m_psEnd(asInstruction.data() + asInstruction.size()),
      m_code(sContext, "No space for realloced HW code"),
      m_consts(sContext, IsProgram(PSCProgramType::Vertex) ? kVertexConstBase : 0),
      m_temps(sContext, asInstruction, ReservedTemps(sHeader)), m_labels(sContext, "No space for storing label"),
      m_branches(sContext, "No space for storing branch request")
{
    // One word per instruction is only a starting size, since waits add words of their own.
    m_code.Reserve(asInstruction.size(), "No space for HW instructions");
}

void Assembler::Begin(const PSCInstruction& sInstruction)
{
    m_psCurrent = &sInstruction;
    m_bJustEnded = false;
}

void Assembler::Finish(PSCOutput& sOutput)
{
    WaitForLoads();
    // A predicated end does not set m_bJustEnded: execution goes on when the predicate fails, so
    // another end word has to follow.
    if (!m_bEndFolded && !m_bJustEnded)
        Emit(kEndWord);
    // Runs when all labels are defined, and before the code is copied, or the output would hold
    // unpatched branches.
    ResolveBranches();
    Require(!m_bInMutex, "Critical section mutex not release by end of program");

    sOutput.uDataSegmentDwords = DataSegmentDwords();
    sOutput.puCode = m_code.Copy("No space for output code");
    sOutput.uCodeWords = m_code.size();
    sOutput.psConstLoads = m_consts.Loads().Copy("No space for const load array");
    sOutput.uConstLoadCount = m_consts.Loads().size();
    sOutput.uTempsUsed = m_temps.TempsUsed();
    if (IsProgram(PSCProgramType::Compute)) {
        // Only the hardware knows what these two mean.
        sOutput.uComputeWord0 = 2;
        sOutput.uComputeWord1 = 4;
    }
}

uint32_t Assembler::DataSegmentDwords() const
{
    // At least one dword is counted, so the segment is not empty even without constants. The base
    // is added after the rounding to whole groups.
    if (!IsProgram(PSCProgramType::Pixel))
        return m_consts.Base() + AlignUp(std::max(m_consts.DwordsUsed(), 1u), kGroupDwords);
    // A pixel program reports the fixed size however few constants it uses, so using more is
    // refused.
    if (m_consts.DwordsUsed() > kPixelConstCount)
        Unsupported("Pixel primary tasks have a fixed const size of 8 dwords");
    return kPixelConstCount;
}

void Assembler::EmitWait()
{
    // One wait covers all loads made so far, so both sets are cleared.
    Emit(kWaitWord);
    m_pendingTemps.reset();
    m_pendingPTemps.reset();
}

void Assembler::WaitForLoads()
{
    if (HasOutstandingLoads())
        EmitWait();
}

void Assembler::MarkOutstanding(const PSCOperand& sDest, uint32_t uDwords)
{
    // Temps are recorded under their hardware number, because MapTemp tests that number. PTemps
    // keep the number of the operand.
    if (sDest.Is(PSCRegType::Temp))
        m_pendingTemps |= RegisterRun<kTempCount>(m_temps.Map(sDest.uRegister, uDwords), uDwords);
    else
        m_pendingPTemps |= RegisterRun<kPTempCount>(sDest.uRegister, uDwords);
}

uint32_t Assembler::MapTemp(uint32_t uRegister, uint32_t uDwords)
{
    const uint32_t uTemp = m_temps.Map(uRegister, uDwords);
    // With a load outstanding to hardware temps 4 and 5, a use of 5 emits a wait and a use of 6
    // does not.
    if ((m_pendingTemps & RegisterRun<kTempCount>(uTemp, uDwords)).any())
        EmitWait();
    if (uDwords < 2)
        return uTemp;
    // Wide operands are numbered in pairs: temp 6 becomes pair 3. An odd temp cannot start a pair.
    if (uTemp % 2 != 0)
        Fail(PSCResult::Unsupported, "Error mapping temp %u to HW registers", uRegister);
    return uTemp / 2;
}

uint32_t Assembler::MapPTemp(uint32_t uRegister, uint32_t uDwords)
{
    // The range is tested first, because indexing a bitset beyond its size is undefined.
    if (uRegister < kPTempCount && m_pendingPTemps[uRegister])
        EmitWait();
    return uDwords < 2 ? uRegister : uRegister / 2;
}

// Can emit a wait word, so an instruction has to resolve its operands before it emits its own
// word.
uint32_t Assembler::Register(const PSCOperand& sOperand)
{
    // These lie within the temps that ReservedTemps sets aside: 4 for a RepeatUpdate program and
    // 10 for StreamOut.
    constexpr uint32_t kDrawIDTemp = 2, kPrimIDTemp = 2, kStreamIDTemp = 0;
    const auto Preloaded = [this](uint32_t uTemp, PSCProgramType eOnlyIn, const char* pszElsewhere) {
        if (!IsProgram(eOnlyIn))
            Unsupported(pszElsewhere);
        return uTemp;
    };

    const PSCConstLoad sLoad = LoadOf(sOperand);
    switch (sOperand.eType) {
    case PSCRegType::Temp: return MapTemp(sOperand.uRegister, sOperand.Dwords());
    case PSCRegType::PTemp: return MapPTemp(sOperand.uRegister, sOperand.Dwords());
    case PSCRegType::Const:
    case PSCRegType::Immediate:
    case PSCRegType::IterationState:
    case PSCRegType::VertexBuffer: return m_consts.Get(sLoad);
    case PSCRegType::DrawID:
        return Preloaded(kDrawIDTemp, PSCProgramType::RepeatUpdate, "Must be PSC_PROGTYPE_RPT_UPDATE to use DRAWID");
    case PSCRegType::PrimID:
        return Preloaded(kPrimIDTemp, PSCProgramType::StreamOut, "PRIMID only defined for PSC_PROGTYPE_STREAMOUT");
    case PSCRegType::StreamID:
        return Preloaded(kStreamIDTemp, PSCProgramType::StreamOut, "STREAMID only defined for PSC_PROGTYPE_STREAMOUT");
    case PSCRegType::Global: Unsupported("Global registers can only be used in LIMM instruction.");
    default: Fail(PSCResult::Unsupported, "Unimplemented register type %d", static_cast<int>(sOperand.eType));
    }
}

uint32_t Assembler::Source32(const PSCOperand& sOperand)
{
    const uint32_t uRegister = Register(sOperand);
    switch (sOperand.eType) {
    case PSCRegType::Const:
    // Constants are encoded by their bare number; registers get the base of their bank added.
    case PSCRegType::Immediate: return uRegister;
    case PSCRegType::Temp:
    // These two values are preloaded into temps, so they are read through the temp bank.
    case PSCRegType::PrimID:
    case PSCRegType::StreamID: return Bank::kTemp32 + uRegister;
    case PSCRegType::PTemp: return Bank::kPTemp32 + uRegister;
    default: Unsupported("register type unrecognised");
    }
}

uint32_t Assembler::Source64(const PSCOperand& sOperand, const char* pszBadType)
{
    if (sOperand.IsConstant())
        return Register(sOperand);
    if (!sOperand.IsRegister())
        Unsupported(pszBadType);
    // For an operand of two dwords Register returns the number of a pair, which is what the 64-bit
    // banks count in.
    return (sOperand.Is(PSCRegType::Temp) ? Bank::kTemp64 : Bank::kPTemp64) + Register(sOperand);
}

bool Assembler::CheckPredicate(const char* pszName) const
{
    if (m_psCurrent->bPredicated && !m_ePredicate)
        Fail(PSCResult::Misuse, "Predicated %s, but predicate hasn't been set correctly", pszName);
    return m_psCurrent->bPredicated;
}

void Assembler::RequireOutsideMutex(const char* pszName) const
{
    if (m_bInMutex)
        Fail(PSCResult::Misuse, "%s cannot be used within a mutex", pszName);
}

bool Assembler::FoldEnd()
{
    const std::span<const PSCInstruction> asFollowing = Following();
    // An instruction can take over the end that follows only if both are predicated or neither is.
    if (!asFollowing.empty() &&
        (asFollowing[0].eOpcode != PSCOpcode::End || asFollowing[0].bPredicated != m_psCurrent->bPredicated))
        return false;
    // The end becomes part of the current instruction, so this is the last place for a wait.
    WaitForLoads();
    if (asFollowing.empty() || !m_psCurrent->bPredicated)
        m_bEndFolded = true;
    return true;
}

void Assembler::EmitEnd()
{
    // The instruction before already carries this end. The flag is used up here, so that a later
    // end is emitted again.
    if (m_bEndFolded) {
        m_bEndFolded = false;
        return;
    }
    const bool bPredicated = CheckPredicate("halt");
    WaitForLoads();
    Emit(kEndWord | Predicated(bPredicated));
    m_bJustEnded = !bPredicated;
}

const Assembler::LabelledWord* Assembler::FindLabel(uint32_t uLabel) const
{
    const LabelledWord* psLabel = std::ranges::find(m_labels, uLabel, &LabelledWord::uLabel);
    return psLabel != m_labels.end() ? psLabel : nullptr;
}

void Assembler::DefineLabel(uint32_t uLabel)
{
    Require(!FindLabel(uLabel), "Duplicate labels are not permitted");
    // A label stands for the index of the next word to be emitted.
    m_labels.Append({uLabel, m_code.size()});
}

void Assembler::EmitBranch(uint32_t uWord, uint32_t uLabel)
{
    // The sets of pending registers follow the order of the text, not of execution, so code at the
    // target could not tell what is still loading. The wait also has to precede the recording of
    // the index, since it may add a word.
    WaitForLoads();
    m_branches.Append({uLabel, m_code.size()});
    Emit(uWord);
}

void Assembler::ResolveBranches()
{
    for (const LabelledWord& sBranch : m_branches | std::views::reverse) {
        const LabelledWord* psLabel = FindLabel(sBranch.uLabel);
        if (!psLabel)
            Fail(PSCResult::Misuse, "Label L%d not defined within input", static_cast<int>(sBranch.uLabel));
        // Offsets count words from the branch itself: a branch at word 10 to a label at word 14
        // gets 4.
        Branch::Offset.Set(m_code[sBranch.uWordIndex], psLabel->uWordIndex - sBranch.uWordIndex);
    }
}

} // namespace psc
