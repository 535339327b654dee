// Arithmetic, logic, comparisons and moves between the sequencer's own registers.
#include "common/pdsc/encoders.h"

using namespace hw::pds;

namespace psc {
namespace {

bool IsTemp(const PSCOperand& sOperand)
{
    return sOperand.Is(PSCRegType::Temp);
}

uint32_t Dest64(Assembler& as, const PSCOperand& sDest)
{
    // The 64-bit destination field holds both banks: temp pairs count from 0 and ptemp pairs from
    // Bank::kDestPTemp64.
    return as.Register(sDest) + (sDest.Is(PSCRegType::PTemp) ? Bank::kDestPTemp64 : 0);
}

// The narrow source field of the logic words, which cannot name a ptemp.
uint32_t LogicSource(Assembler& as, const PSCOperand& sOperand, const char* pszBadType)
{
    // Rejecting the operand before Register is called means that a failing one claims no register.
    if (!IsTemp(sOperand) && !sOperand.IsConstant())
        Unsupported(pszBadType);
    return as.Register(sOperand) + (sOperand.IsConstant() ? Bank::kLogicConst : 0);
}

bool IsGlobalRegister(uint32_t uRegister)
{
    // Accepts every number from 0 up to Instance, so it depends on the order of the PSCGlobal
    // enumerators.
    return uRegister <= static_cast<uint32_t>(PSCGlobal::Instance);
}

uint32_t LimmWord(uint32_t uDest, uint32_t uValue)
{
    // The value is a literal unless the caller also sets Limm::FromGlobal, which makes it the
    // number of a global register.
    return Limm::kWord | Limm::Dest(uDest) | Limm::Value(uValue);
}

uint32_t Add32(Assembler& as, const PSCInstruction& sInst)
{
    // Mapping an operand can place a constant or emit a wait. C++ leaves the evaluation order of
    // arguments open, so the locals fix the sources' order and keep the output reproducible.
    const uint32_t uSource0 = as.Source32(sInst.sSource0);
    const uint32_t uSource1 = as.Source32(sInst.sSource1);
    return Add32Word(as.Register(sInst.sDest), uSource0, uSource1);
}

uint32_t Add64(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uSource0 = as.Source64(sInst.sSource0, "ADD64 Src0 type unrecognised");
    const uint32_t uSource1 = as.Source64(sInst.sSource1, "ADD64 Src1 type unrecognised");
    return Add64Word(Dest64(as, sInst.sDest), uSource0, uSource1);
}

// The hardware has no move, so this adds a zero.
uint32_t MoveByAdding(Assembler& as, const PSCOperand& sDest, const PSCOperand& sSource)
{
    const uint32_t uSource = sDest.Is64() ? as.Source64(sSource, "ADD64 Src0 type unrecognised") : as.Source32(sSource);
    // One 64-bit zero serves both widths. Pair n covers dwords 2n and 2n + 1, so a zero in pair 3
    // is read by the 32-bit add as dword 6.
    const uint32_t uZeroPair = as.Consts().Get(Literal64(0));
    return sDest.Is64() ? Add64Word(Dest64(as, sDest), uSource, uZeroPair)
                        : Add32Word(as.Register(sDest), uSource, 2 * uZeroPair);
}

uint32_t Move(Assembler& as, const PSCOperand& sDest, const PSCOperand& sSource)
{
    // The immediate word writes a single 32-bit temp; ptemps, 64-bit temps and other destinations
    // go through the adder.
    if (!IsTemp(sDest) || !sDest.Is32())
        return MoveByAdding(as, sDest, sSource);

    // A sized immediate of Limm::Value.kMax or more fails this test and reaches MoveByAdding,
    // where Source32 takes it from a const register. One of size Any goes into the word without
    // the range test.
    if (sSource.Is(PSCRegType::Immediate) && (sSource.eSize == PSCSize::Any || sSource.uRegister < Limm::Value.kMax))
        return LimmWord(as.Register(sDest), sSource.uRegister);
    if (!sSource.Is(PSCRegType::Global))
        return MoveByAdding(as, sDest, sSource);
    if (!IsGlobalRegister(sSource.uRegister))
        Fail(PSCResult::Unsupported, "Unknown global register %d", static_cast<int>(sSource.uRegister));
    return LimmWord(as.Register(sDest), sSource.uRegister) | Limm::FromGlobal(true);
}

// The address of this repeat's data: the preloaded base in pair 0, plus the repeat's number times its stride.
void EncodeRepeatMov(Assembler& as, const PSCInstruction& sInst)
{
    // These are hardware numbers that bypass MapTemp, so the temps must already hold their values
    // and must not have been given to anything else. Pair 0 is temps 0 and 1. With base 0x1000,
    // number 3 and stride 16 the result is 0x1030.
    constexpr uint32_t kBasePair = 0, kNumberTemp = 2, kStrideTemp = 3;
    Require(IsTemp(sInst.sDest), "RPT MOV destination only supports temps");
    const uint32_t uPair = as.MapTemp(sInst.sDest.uRegister, 2);
    as.Emit(MadWord(uPair, kNumberTemp, Bank::kTemp32 + kStrideTemp, Bank::kTemp64 + kBasePair) |
            as.PredicateBit("halt"));
}

} // namespace

void EncodeMad(Assembler& as, const PSCInstruction& sInst)
{
    // Computes source 0 times source 1 plus source 2. The messages count from one, so "src1" is
    // sSource0.
    Require(sInst.sDest.Is64(), "MAD dest must be a 64 bit register");
    Require(IsTemp(sInst.sDest), "MAD dest must be a temp register");
    Require(sInst.sSource0.Is32(), "MAD src1 must be a 32 bit register");
    Require(IsTemp(sInst.sSource0) || sInst.sSource0.Is(PSCRegType::DrawID),
            "MAD src1 must be a temp or drawid register");
    Require(sInst.sSource1.Is32(), "MAD src2 must be a 32 bit register");
    Require(sInst.sSource2.Is64(), "MAD src3 must be a 64 bit register");
    const uint32_t uPredicate = as.PredicateBit("MAD");

    // The first factor's field takes a bare temp number, so Register is enough; the other two
    // fields choose between banks and need Source32 and Source64.
    const uint32_t uSource0 = as.Register(sInst.sSource0);
    const uint32_t uSource1 = as.Source32(sInst.sSource1);
    const uint32_t uSource2 = as.Source64(sInst.sSource2, "MAD Src3 type unrecognised");
    // The destination is mapped before Emit runs, so a wait that the mapping calls for lands ahead
    // of this word and not behind it.
    as.Emit(MadWord(as.Register(sInst.sDest), uSource0, uSource1, uSource2) | uPredicate);
}

void EncodeAddOrSub(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sDest = sInst.sDest;
    Require(sInst.sSource0.eSize == sInst.sSource1.eSize, "ADD/SUB must match data sizes on sources");
    Require(sInst.sSource0.eSize == sDest.eSize, "ADD/SUB must match data sizes on source/dest");
    if (sDest.Is64()) {
        Require(sDest.IsRegister(), "64bit ADD/SUB dest must be a temp or ptemp register");
        // A 64-bit register is given by its first dword but encoded as a pair, so an odd start has
        // no encoding.
        Require(sDest.uRegister % 2 == 0, "64bit ADD/SUB dest must be aligned");
    } else {
        Require(IsTemp(sDest), "32bit ADD/SUB dest must be a temp register");
    }
    // ADD and SUB share their words and differ only in this option bit, which is why Add32 and
    // Add64 never look at the opcode.
    const uint32_t uOptions = as.PredicateBit("ADD") | Subtract(sInst.eOpcode == PSCOpcode::Sub);
    as.Emit((sDest.Is64() ? Add64(as, sInst) : Add32(as, sInst)) | uOptions);
}

void EncodeIDiv(Assembler& as, const PSCInstruction& sInst)
{
    // A size of Any does not pass as 32 bits, so even immediates need an explicit size here.
    Require(sInst.sSource0.Is32(), "IDIV src0 must be 32 bits");
    Require(sInst.sSource1.Is32(), "IDIV src1 must be 32 bits");
    Require(sInst.sDest.Is32() && IsTemp(sInst.sDest), "IDIV dest must be a 32 bit temp register");
    const uint32_t uPredicate = as.PredicateBit("IDIV");

    const uint32_t uSource0 = as.Source32(sInst.sSource0);
    const uint32_t uSource1 = as.Source32(sInst.sSource1);
    as.Emit(IDivWord(as.Register(sInst.sDest), uSource0, uSource1) | uPredicate);
}

void EncodeLogic(Assembler& as, const PSCInstruction& sInst, LogicOp eOp)
{
    // NOT has one source: sSource1 is neither checked nor mapped, and its field stays 0.
    const bool bBinary = eOp != LogicOp::Not;
    Require(sInst.sSource0.Is32() && sInst.sDest.Is32() && (!bBinary || sInst.sSource1.Is32()),
            "LOP instructions only support 32bit sizes");
    Require(IsTemp(sInst.sDest), "LOP dest must be a temp register");
    const uint32_t uPredicate = as.PredicateBit("LOP");

    // The operations commute, so a ptemp can move to the wide field.
    const bool bSwap = bBinary && sInst.sSource1.Is(PSCRegType::PTemp);
    if (bSwap && sInst.sSource0.Is(PSCRegType::PTemp))
        Unsupported("LOPS with 2 ptemps not implemented yet");
    // For temp AND ptemp the ptemp goes to Source32 and the temp to LogicSource; for ptemp AND
    // temp the order already fits. After the check above, the narrow side can no longer be a
    // ptemp.
    const uint32_t uWide = as.Source32(bSwap ? sInst.sSource1 : sInst.sSource0);
    const uint32_t uNarrow =
        bBinary ? LogicSource(as, bSwap ? sInst.sSource0 : sInst.sSource1, "LOP Src1 type unrecognised") : 0;
    as.Emit(LogicWord(eOp, as.Register(sInst.sDest), uWide, uNarrow) | uPredicate);
}

void EncodeShift(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sCount = sInst.sSource1;
    const bool bImmediate = sCount.Is(PSCRegType::Immediate);
    Require(sInst.sSource0.Is32() && sInst.sDest.Is32(), "SHIFT instructions only support 32bit sizes");
    Require(sCount.Is32() || bImmediate, "Src2 for Shift must be either 32bit size or an immediate value");
    Require(IsTemp(sInst.sDest), "SHIFT dest must be a temp register");
    const uint32_t uPredicate = as.PredicateBit("SHIFT");
    // A shift does not commute, so the swap that EncodeLogic uses for a ptemp is not available.
    // LogicSource would refuse it too, but with a less exact message.
    if (sCount.Is(PSCRegType::PTemp))
        Unsupported("SHIFT with ptemp shift value not implemented yet");

    const uint32_t uSource = as.Source32(sInst.sSource0);
    // An immediate count goes into the field as it is and uses no const register; the opcode
    // chosen below tells the hardware whether the field is a count or a register.
    const uint32_t uCount = bImmediate ? sCount.uRegister : LogicSource(as, sCount, "SHIFT Src1 type unrecognised");
    const LogicOp eOp = bImmediate ? LogicOp::ShiftByImmediate : LogicOp::ShiftByRegister;
    as.Emit(LogicWord(eOp, as.Register(sInst.sDest), uSource, uCount) | uPredicate);
}

void EncodeCmp(Assembler& as, const PSCInstruction& sInst)
{
    Require(sInst.sSource0.Is32() && sInst.sSource2.Is32(), "CMP instructions only support 32bit sizes");
    // The middle operand carries the comparison, so the right-hand side is sSource2, although it
    // fills the word's Source1 field. sDest is not read.
    Require(sInst.sSource1.Is(PSCRegType::Comparison), "Src2 for CMP must be a comparison type");

    // Small immediates fit in the word; larger ones are placed as constants by Source32.
    const bool bImmediate = sInst.sSource2.Is(PSCRegType::Immediate) && sInst.sSource2.uRegister < Cmp::Source1.kMax;
    const uint32_t uLeft = as.Source32(sInst.sSource0);
    const uint32_t uRight = bImmediate ? sInst.sSource2.uRegister : as.Source32(sInst.sSource2);
    const uint32_t uPredicate = as.PredicateBit("CMP");

    // The field counts from Equal. A number below Equal wraps to a huge value, so the check that
    // follows catches it as well.
    const uint32_t uComparison = sInst.sSource1.uRegister - static_cast<uint32_t>(PSCComparison::Equal);
    Require(uComparison <= Cmp::Comparison.kMax, "Unknown comparison operation for CMP");
    as.Emit(Cmp::kWord | uPredicate | Cmp::Comparison(uComparison) | Cmp::Source1IsImmediate(bImmediate) |
            Cmp::Source0(uLeft) | Cmp::Source1(uRight));
}

void EncodeMov(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sDest = sInst.sDest;
    const PSCOperand& sSource = sInst.sSource0;
    // This comes before the checks below because a repeat source has its own rule for the
    // destination and takes no part in the size comparison.
    if (sSource.Is(PSCRegType::RepeatSource))
        return EncodeRepeatMov(as, sInst);

    Require(sDest.IsRegister() || sDest.Is(PSCRegType::PrimID), "MOV destination only supports temps and ptemps");
    if (sDest.Is(PSCRegType::PTemp)) {
        Require(sDest.Is64(), "MOV to ptemps only supports 64bit sources");
        Require(sDest.uRegister % 2 == 0, "PTemp MOV destinations must be 64bit aligned");
    }
    // An immediate of size Any adopts the destination's size; all other sources must match it
    // exactly.
    Require(sSource.eSize == sDest.eSize || (sSource.Is(PSCRegType::Immediate) && sSource.eSize == PSCSize::Any),
            "Cannot mix reg sizes during a MOV");
    const uint32_t uPredicate = as.PredicateBit("halt");
    as.Emit(Move(as, sDest, sSource) | uPredicate);
}

void EncodeMovGlobal(Assembler& as, const PSCInstruction& sInst)
{
    Require(IsTemp(sInst.sDest), "MOVGR destination only supports temps");
    Require(sInst.sSource0.Is(PSCRegType::Global), "MOVGR source only supports Global Registers");
    const uint32_t uPredicate = as.PredicateBit("MOVGR");
    Require(IsGlobalRegister(sInst.sSource0.uRegister), "GREG source only supports CLUSTER and INSTANCE");
    // Builds the same word that Move uses for a global source, but without comparing operand
    // sizes.
    as.Emit(LimmWord(as.Register(sInst.sDest), sInst.sSource0.uRegister) | Limm::FromGlobal(true) | uPredicate);
}

} // namespace psc
