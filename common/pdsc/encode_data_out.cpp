// The words that send memory and iterators to the shader core, start its tasks and fence them.
#include "common/pdsc/encoders.h"

#include "common/services/arithmetic.h"
#include "platform/hw/register_pairs.h"

using namespace hw::pds;

namespace psc {
namespace {

// Decides whether an instruction takes part in the sequence that a "last" mark closes. Vertex
// fetches count as input DMA, so a fetch that follows a DMA to the inputs takes the mark over from
// it. A DMA to local memory or coefficients lacks kToShared and so falls in with the inputs, which
// is the same split that DMAControlConst uses when it asks.
bool BelongsTo(const PSCInstruction& sInst, TransferClass eClass)
{
    using enum TransferClass;
    switch (sInst.eOpcode) {
    case PSCOpcode::DMA: return eClass == (sInst.Has(PSCFlag::kToShared) ? SharedDMA : InputDMA);
    case PSCOpcode::VtxFetch:
    case PSCOpcode::VtxFetchRegisters: return eClass == InputDMA;
    case PSCOpcode::IDFetch: return eClass == (sInst.Has(PSCFlag::kToShared) ? SharedWrite : InputWrite);
    case PSCOpcode::Mov:
        return (eClass == SharedWrite && sInst.Has(PSCFlag::kMovToShared)) ||
               (eClass == InputWrite && sInst.Has(PSCFlag::kMovToInputs));
    case PSCOpcode::Iter: return eClass == Iteration;
    default: return false;
    }
}

// Completes a data-out word with its predicate and with the answer of FoldEnd, which lets the word
// carry the end of the program. The encoders here call it for their final word; a word emitted
// after one that carries the end would not run.
void EmitDataOut(Assembler& as, uint32_t uWord, const char* pszName)
{
    const uint32_t uPredicate = as.PredicateBit(pszName);
    as.Emit(uWord | uPredicate | DataOut::End(as.FoldEnd()));
}

// Finds the source field for the address of a DMA. A constant address has room for the cache mode
// in its unused bits, and the mode is ORed in before the constant is requested.
uint32_t DMAAddress(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sAddress = sInst.sSource0;
    if (sAddress.IsConstant()) {
        PSCConstLoad sLoad = LoadOf(sAddress);
        sLoad.uValue |= MemoryAddress::DMACache(CacheModeOf(sInst));
        return as.Consts().Get(sLoad);
    }
    // A register's value is unknown here, so the mode cannot be merged into it. The Cached mode is
    // accepted because the address then goes out as it stands.
    if (sAddress.IsRegister() && CacheModeOf(sInst) != CacheMode::Cached)
        Unsupported("Support for ORing in coherency bits into DMA src0 temp/ptemp is not implemented");
    return as.Source64(sAddress, "Unknown load type for DOUTD const");
}

// Builds the 32-bit control constant of a DMA: the dword count, with the destination, the target
// and the last mark ORed around it.
uint32_t DMAControlConst(Assembler& as, const PSCInstruction& sInst)
{
    const bool bShared = sInst.Has(PSCFlag::kToShared);
    // The flags are tried in this order, so kToShared wins over the others, and a DMA without a
    // target flag goes to the inputs.
    const Target eTarget = bShared                               ? Target::Shared
                           : sInst.Has(PSCFlag::kToLocal)        ? Target::Local
                           : sInst.Has(PSCFlag::kToCoefficients) ? Target::Coefficients
                                                                 : Target::Inputs;
    const bool bLast = IsLastTransfer(as, sInst, bShared ? TransferClass::SharedDMA : TransferClass::InputDMA);

    const PSCOperand& sCount = sInst.sSource1;
    // The count is either known now or supplied later by the caller. The other fields go into
    // uValue in both cases, so the rest of the function need not tell them apart.
    PSCConstLoad sLoad = sCount.Is(PSCRegType::Const) ? CallerValue(sCount.uRegister) : Literal32(sCount.uRegister);
    sLoad.uValue |=
        DMAControl::DestDword(sInst.sDest.uRegister) | DMAControl::Target(eTarget) | DMAControl::Last(bLast);
    return as.Consts().Get(sLoad);
}

// Turns the sample rate of a pixel task into option bits. The low four bits of uRegister choose
// the rate, and uSecond holds the temp count of the second phase, which matters just for the two
// dual-phase rates. A rate that is not listed yields no option bits.
uint64_t PixelTaskOptions(const PSCOperand& sRate)
{
    constexpr uint32_t kRateMask = 0xF;
    const uint64_t uDualPhase = Task::DualPhase(true) | Task::SecondTempPairs(hw::RegisterPairs(sRate.uSecond));
    switch (static_cast<PSCSampleRate>(sRate.uRegister & kRateMask)) {
    case PSCSampleRate::Full: return Task::FullRate(true);
    case PSCSampleRate::Selective: return Task::SelectiveRate(true);
    case PSCSampleRate::InstanceDualPhase: return uDualPhase;
    case PSCSampleRate::SelectiveDualPhase: return Task::SelectiveRate(true) | uDualPhase;
    default: return 0;
    }
}

// The upper half of the task word.
PSCConstLoad TaskOptions(const Assembler& as, const PSCInstruction& sInst)
{
    // The XOR leaves the bits in which the two rates differ, so the test below recognises the
    // barrier without comparing whole rate values.
    constexpr uint32_t kBarrierBit =
        static_cast<uint32_t>(PSCSampleRate::InstanceWithBarrier) ^ static_cast<uint32_t>(PSCSampleRate::Instance);
    // Stays zero for program types other than pixel and compute, whose task word then holds
    // nothing but the temp count here.
    uint64_t uOptions = 0;
    if (as.IsProgram(PSCProgramType::Pixel))
        uOptions = PixelTaskOptions(sInst.sSource2);
    else if (as.IsProgram(PSCProgramType::Compute))
        uOptions = Task::Barrier(sInst.sSource2.Is(PSCRegType::Immediate) && (sInst.sSource2.uRegister & kBarrierBit));

    const PSCOperand& sTemps = sInst.sSource1;
    if (sTemps.Is(PSCRegType::Immediate))
        return Literal32(High32(uOptions | Task::TempPairs(hw::RegisterPairs(sTemps.uRegister))));

    // The caller counts single temps, whose bit 0 lies just below the field of pairs.
    constexpr int32_t kLeftShift = Task::TempPairs.kShift - 32 - 1;
    // A negative shift moves left. A caller's count of 6 (binary 110) lands with bit 1 on the
    // lowest bit of the pair field, which therefore reads 3 pairs. The options known now are
    // merged through uValue.
    return {.eKind = PSCConstLoadKind::CallerValue,
            .uId = sTemps.uRegister,
            .iShift = -kLeftShift,
            .uValue = High32(uOptions)};
}

// Source of a raw word, passed on without adding cache or control bits to it.
uint32_t RawSource(Assembler& as, const PSCOperand& sOperand, const char* pszBadType)
{
    Require(sOperand.IsRegister() || sOperand.IsConstant(), pszBadType);
    return as.Source64(sOperand, pszBadType);
}

} // namespace

// Looks through the instructions that follow for another transfer of the same class. Take an
// unpredicated DMA followed by a predicated one: both are marked last, because the second may be
// skipped and the first must then close the sequence. In the opposite order the first is not last,
// since the second runs in any case.
bool IsLastTransfer(const Assembler& as, const PSCInstruction& sInst, TransferClass eClass)
{
    for (const PSCInstruction& sLater : as.Following()) {
        // What stands behind the End does not run in this pass, so it must not take the mark away.
        if (sLater.eOpcode == PSCOpcode::End)
            break;
        // A later transfer counts only if it runs whenever this one does.
        if (BelongsTo(sLater, eClass) && (!sLater.bPredicated || sInst.bPredicated))
            return false;
    }
    return true;
}

// Encodes a DMA whose control word is built here. Programs with the bRaw header flag hand over
// finished control words through EncodeRawDOUTD instead, and the two forms exclude each other.
void EncodeDMA(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sCount = sInst.sSource1;
    Require(!as.Header().bRaw, "Raw DOUTD instruction cannot be mixed with DMAs");
    Require(sInst.sDest.Is(PSCRegType::Immediate), "DMA dest must be an immediate offset");
    Require(sInst.sSource0.Is64(), "DMA Src0 must be 64bits in size");
    Require(sCount.Is(PSCRegType::Immediate) || (sCount.Is(PSCRegType::Const) && sCount.Is32()),
            "DMA src1 must be an immediate value or 32bit constant for number of DWORDS to DMA");
    as.RequireOutsideMutex("DMA");

    // The address is resolved in a statement of its own, so its constant is requested before that
    // of the control word.
    const uint32_t uAddress = DMAAddress(as, sInst);
    EmitDataOut(as, DataOutWord(DataOutKind::DMA, uAddress, DMAControlConst(as, sInst)), "DMA");
}

// Encodes an iteration as one 64-bit literal that holds the declared state, the destination and
// the last mark.
void EncodeIter(Assembler& as, const PSCInstruction& sInst)
{
    const std::span<const uint32_t> auState = as.Header().auIterationState;
    const uint32_t uState = sInst.sSource0.uRegister;
    Require(sInst.sDest.Is(PSCRegType::Immediate), "ITER dest must be an immediate offset");
    // The destination is stored in groups of four dwords: dword 8 becomes group 2, and dword 6
    // could not be expressed.
    Require(sInst.sDest.uRegister % kGroupDwords == 0,
            "ITER dest must be specified in dwords, and must be a multiple of 4");
    Require(sInst.sSource0.Is(PSCRegType::IterationState), "ITER src0 must be an iteration state");
    // Must come before auState is indexed below, because the span does no bounds check of its own.
    if (uState >= auState.size())
        Fail(PSCResult::Misuse, "ITER state %d outside declared issues (num: %d)", static_cast<int>(uState),
             static_cast<int>(auState.size()));
    as.RequireOutsideMutex("ITER");

    const uint32_t uPair = as.Consts().Get(
        Literal64(IterateData::State(auState[uState]) | IterateData::DestGroup(sInst.sDest.uRegister / kGroupDwords) |
                  IterateData::Last(IsLastTransfer(as, sInst, TransferClass::Iteration))));
    // Both source fields name the same pair, as the whole description lies in that one literal.
    EmitDataOut(as, DataOutWord(DataOutKind::Iterate, uPair, uPair), "DOUTI");
}

// Encodes the start of a shader task from a pair of 32-bit constants: the code address in the
// lower half and the result of TaskOptions in the upper.
void EncodeExec(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sCode = sInst.sSource0;
    Require(!sCode.Is64(), "Exec Src0 must be 32 bits in size");
    // A temp count from a constant is accepted when the header announces it with bTempsFromConst;
    // otherwise it has to be known now.
    Require(sInst.sSource1.Is(PSCRegType::Immediate) ||
                (sInst.sSource1.Is(PSCRegType::Const) && as.Header().bTempsFromConst),
            "Exec src1 must be an immediate value for number of USC temps required");
    // PixelTaskOptions reads the rate out of Src2 without looking at its type, so the type has to
    // be settled here.
    Require(!as.IsProgram(PSCProgramType::Pixel) || sInst.sSource2.Is(PSCRegType::Immediate),
            "Pixel primary tasks must include the USC sample rate as Src2");
    as.RequireOutsideMutex("EXEC");
    if (!sCode.IsConstant())
        Unsupported("Unknown load type for DOUTU const");

    const PSCConstLoad sAddress =
        sCode.Is(PSCRegType::Const) ? CallerValue(sCode.uRegister) : Literal32(sCode.uRegister);
    // Both halves are added in one call because they have to be neighbours. The answer counts
    // dwords while the word wants a pair number, so dword 6 becomes pair 3.
    const uint32_t uPair = as.Consts().Add({sAddress, TaskOptions(as, sInst)}) / 2;
    EmitDataOut(as, DataOutWord(DataOutKind::Execute, uPair, 0), "DOUTU");
}

// Encodes either kind of fence; if both flags are set, the compute fence wins. Only the compute
// fence is tied to a program type and kept out of the mutex.
void EncodeFence(Assembler& as, const PSCInstruction& sInst)
{
    const bool bCompute = sInst.Has(PSCFlag::kFenceCompute);
    if (bCompute) {
        Require(as.IsProgram(PSCProgramType::Compute), "CFENCE instruction only available on COMPUTE programs");
        as.RequireOutsideMutex("CFENCE");
    }
    Require(bCompute || sInst.Has(PSCFlag::kFenceDataOutput), "Invalid fence type");

    // The fence words have no data to send, but their two source fields still need something to
    // name, hence the zeros.
    const uint32_t uZeroPair = as.Consts().Get(Literal64(0));
    const uint32_t uZero = as.Consts().Get(Literal32(0));
    // The compute fence goes through EmitDataOut and may carry the end of the program. The
    // data-output fence is emitted directly and does not ask for the end to be folded in.
    if (bCompute)
        EmitDataOut(as, DataOutWord(DataOutKind::ComputeFence, uZeroPair, uZero), "DOUT");
    else
        as.Emit(DataOutWord(DataOutKind::Fence, uZeroPair, uZero) | as.PredicateBit("DOUT"));
}

// Encodes a DMA from an address and a control word that the program prepared itself. Count,
// destination, target, last mark and cache mode are therefore the program's responsibility;
// nothing is merged in here.
void EncodeRawDOUTD(Assembler& as, const PSCInstruction& sInst)
{
    Require(as.Header().bRaw, "Raw DOUTD instruction used without setting the RAW flag");
    Require(sInst.sSource0.Is64(), "DOUTD Src0 must be 64bits in size");
    Require(sInst.sSource1.Is32(), "DOUTD Src1 must be 32bits in size");
    as.RequireOutsideMutex("DOUTD");

    // This word numbers even its 32-bit source with the 64-bit banks.
    const uint32_t uAddress = RawSource(as, sInst.sSource0, "Unknown Src0 type for DOUTD inst");
    const uint32_t uControl = RawSource(as, sInst.sSource1, "Unknown Src1 type for DOUTD inst");
    EmitDataOut(as, DataOutWord(DataOutKind::DMA, uAddress, uControl), "DOUTD");
}

} // namespace psc
