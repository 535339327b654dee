// Vertex fetches, and the division of the instance index that per-instance streams need.
#include "common/pdsc/encoders.h"

#include <bit>

#include "common/services/arithmetic.h"

using namespace hw::pds;

namespace psc {
namespace {

constexpr uint32_t kOutputDwords = 8192;
// Divisors up to this value go to the hardware's own division; larger ones are replaced by a shift
// or a multiplication.
constexpr uint32_t kLargestIDivDivisor = 255;

// Division by a constant as a multiplication whose upper half is shifted right.
struct Reciprocal {
    uint32_t uMultiplier;
    // Applied to the upper half of the 64-bit product, so the total shift is 32 more than this.
    uint32_t uShift;
};

// A multiplier that needs 33 bits loses its top one.
Reciprocal ReciprocalOf(uint32_t uDivisor)
{
    // Finds the multiplier between a lower and an upper bound. For 384 the start is shift 9 with
    // bounds 5726623061 and 5726623062. One halving gives shift 8 and 2863311531, and the next
    // would make the bounds equal. Check with 1000: the upper half of the product is 666, and 666
    // >> 8 is 2.
    constexpr uint64_t kOne = uint64_t{1} << 32;
    uint32_t uShift = CeilLog2(uDivisor);
    // uPower is less than twice the divisor and at most 2^32, so the difference stays below 2^31
    // and its product with 2^32 fits in 64 bits.
    const uint64_t uPower = uint64_t{1} << uShift;
    uint64_t uLow = (uPower - uDivisor) * kOne / uDivisor + kOne;
    uint64_t uHigh = ((uPower - uDivisor) * kOne + uPower) / uDivisor + kOne;
    // Halves both bounds while a whole number still separates them, which leaves the smallest
    // multiplier and shift that will do.
    for (; uShift > 0 && uLow / 2 < uHigh / 2; --uShift) {
        uLow /= 2;
        uHigh /= 2;
    }
    return {Low32(uHigh), uShift};
}

uint32_t ShiftRightWord(uint32_t uDestTemp, uint32_t uSourceTemp, uint32_t uCount)
{
    // The hardware shifts left for a positive count and right for a negative one, so the count is
    // negated. ScalePatchOffset uses the same operation with a positive count.
    return LogicWord(LogicOp::ShiftByImmediate, uDestTemp, Bank::kTemp32 + uSourceTemp, -uCount);
}

void CheckOutput(const PSCOperand& sDest)
{
    Require(sDest.Is(PSCRegType::Immediate), "VtxFetch output must be an immediate offset");
    Require(sDest.uRegister < kOutputDwords, "VtxFetch output too large");
}

void CheckRobustAccess(const PSCInstruction& sInst)
{
    Require(!sInst.bPredicated || !sInst.Has(PSCFlag::kFetchRobust),
            "VtxFetch cannot be predicated when doing OOB testing");
    Require(!sInst.bPredicated || !sInst.Has(PSCFlag::kFetchRobustOES),
            "VtxFetch cannot be predicated when doing OES_OOB testing");
}

// The stride comes from the caller's description of the stream or from Src1. Either way it is one
// 32-bit constant, so the fetch word looks the same.
uint32_t StrideConst(Assembler& as, const PSCInstruction& sInst)
{
    const PSCConstLoad sFromCaller{.eKind = PSCConstLoadKind::StreamValue, .uId = sInst.sSource0.uRegister};
    return as.Consts().Get(sInst.Has(PSCFlag::kFetchStrideFromCaller) ? sFromCaller
                                                                      : Literal32(sInst.sSource1.uSecond));
}

uint32_t AddressPair(Assembler& as, const PSCInstruction& sInst)
{
    PSCConstLoad sAddress = LoadOf(sInst.sSource0);
    sAddress.uValue = MemoryAddress::Cache(CacheModeOf(sInst));
    // The offset of the element is added to the stream's address, not ORed, because it may carry
    // into higher address bits.
    sAddress.uAdd = sInst.sSource2.uRegister;
    return as.Consts().Get(sAddress);
}

// Adds what a bounds-checked fetch needs: the stream's robustness record and the size of a
// component.
uint64_t RobustAccessFields(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uRecord =
        as.Consts().Get({.eKind = PSCConstLoadKind::StreamRobustness, .uId = sInst.sSource0.uRegister});
    const uint64_t uComponentSize = sInst.sSource2.uThird;
    // Accepts 1, 2, 4 and 8 bytes, stored as 0 to 3. Zero has no bit set and is refused here,
    // before its logarithm is taken.
    Require(std::has_single_bit(uComponentSize) && uComponentSize <= sizeof(uint64_t),
            "VtxFetch trying to use unsupported component size for robustness");
    return FetchControl::Robust(true) | FetchControl::RobustnessPair(uRecord) |
           FetchControl::Log2ComponentSize(FloorLog2(uComponentSize));
}

// Builds the 64-bit control literal of a fetch. Its lower part has the layout of a DMA control
// word, which is why the DMAControl fields are used.
uint32_t ControlPair(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uDest = sInst.sDest.uRegister;
    const uint32_t uLimit = as.Header().sVertex.uAttributeLimit;
    // Sizes are rounded up to whole dwords, so 6 bytes fetch 2.
    uint32_t uDwords = DivCeil(sInst.sSource2.uSecond, sizeof(uint32_t));
    // A limit of 0 means none. With a limit of 16, an attribute of 4 dwords at dword 14 is cut to
    // 2, so that it does not write past the declared attributes.
    if (uLimit != 0 && uDest + uDwords > uLimit)
        uDwords = uLimit - uDest;

    // Fetches and DMAs to the inputs share one sequence, so a later one of either kind takes the
    // last mark away from this fetch.
    uint64_t uControl =
        uDwords | DMAControl::DestDword(uDest) | DMAControl::Last(IsLastTransfer(as, sInst, TransferClass::InputDMA));
    if (sInst.Has(PSCFlag::kFetchRobust | PSCFlag::kFetchRobustOES))
        uControl |= RobustAccessFields(as, sInst);
    return as.Consts().Get(Literal64(uControl));
}

// Does for fetch words what EmitDataOut does for data-out words. The predicate has a field of its
// own here, hence CheckPredicate instead of PredicateBit.
void EmitFetch(Assembler& as, uint32_t uWord)
{
    const bool bPredicated = as.CheckPredicate("VTXFETCH");
    as.Emit(uWord | Fetch::Predicated(bPredicated) | Fetch::End(as.FoldEnd()));
}

} // namespace

// Encodes a fetch whose address, stride and control are constants. The streams that it remembers
// let several elements of one stream share the work on the instance index.
void VertexFetchEncoder::Encode(Assembler& as, const PSCInstruction& sInst)
{
    CheckOutput(sInst.sDest);
    Require(sInst.sSource0.Is(PSCRegType::VertexBuffer), "VtxFetch Src0 must be a vertex buffer id");
    Require(sInst.sSource1.Is(PSCRegType::PerBufferState), "VtxFetch Src1 must be the per-buffer vertex state");
    Require(sInst.sSource2.Is(PSCRegType::PerElementState), "VtxFetch Src2 must be the per-element vertex state");
    as.RequireOutsideMutex("VTXFETCH");
    // Protects the unchecked index into m_asStream in IndexTemp.
    Require(sInst.sSource0.uRegister < m_asStream.size(), "VtxFetch trying to access uninitialised vertex stream");
    CheckRobustAccess(sInst);

    // Comes first because it may emit the arithmetic that computes the index, which has to run
    // before the fetch word.
    uint32_t uWord = Fetch::IndexTemp(IndexTemp(as, sInst));
    uWord |= Fetch::Stride(StrideConst(as, sInst));
    uWord |= Fetch::Address(AddressPair(as, sInst));
    uWord |= Fetch::Control(Bank::kFetchControlConst + ControlPair(as, sInst));
    EmitFetch(as, uWord);
}

// Answers the temp that holds the index for a fetch. Per-vertex streams and a divisor of 1 use a
// preloaded temp directly; other divisors need a computed index.
uint32_t VertexFetchEncoder::IndexTemp(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uDivisor = sInst.sSource1.uRegister;
    if (!sInst.Has(PSCFlag::kFetchPerInstance))
        return kVertexIndexTemp;
    if (uDivisor == 1)
        return kInstanceIndexTemp;

    Stream& sStream = m_asStream[sInst.sSource0.uRegister];
    // The first fetch from a stream computes the index, and later ones take the remembered temp
    // without emitting anything. The lookup goes by stream alone, so elements of one stream have
    // to agree on the divisor.
    if (sStream.uIndexTemp)
        return *sStream.uIndexTemp;

    // Two temps are reserved because the multiplication leaves a 64-bit product. The pair number
    // is doubled to name the lower temp, which is therefore even.
    const uint32_t uTemp = 2 * as.MapTemp(kDivisorRegister, 2);
    sStream.uIndexTemp = uTemp;
    // Set before EmitDivision, which takes the divisor from the stream.
    sStream.uDivisor = uDivisor;
    // Returning from this branch keeps a divisor of zero away from EmitDivision.
    if (uDivisor == 0) {
        as.Emit(LogicWord(LogicOp::Xor, uTemp, kBaseInstanceConst, Bank::kLogicConst + kBaseInstanceConst));
        return uTemp;
    }

    // Instances are counted from the base instance, which is itself not divided.
    as.Emit(Sub32Word(uTemp, Bank::kTemp32 + kInstanceIndexTemp, kBaseInstanceConst));
    // With base instance 10, instance 17 and divisor 3, the subtraction leaves 7, the division
    // makes it 2, and the addition below gives index 12.
    EmitDivision(as, sStream, uTemp);
    as.Emit(Add32Word(uTemp, Bank::kTemp32 + uTemp, kBaseInstanceConst));
    return uTemp;
}

// Replaces the value in uTemp by its quotient, choosing the method by divisor. The caller has
// already dealt with 0 and 1.
void VertexFetchEncoder::EmitDivision(Assembler& as, Stream& sStream, uint32_t uTemp)
{
    if (sStream.uDivisor <= kLargestIDivDivisor) {
        sStream.uDivisorConst = DivisorConst(as, sStream.uDivisor);
        as.Emit(IDivWord(uTemp, Bank::kTemp32 + uTemp, *sStream.uDivisorConst));
    } else if (std::has_single_bit(sStream.uDivisor)) {
        // A divisor of 1024 becomes a right shift by 10.
        as.Emit(ShiftRightWord(uTemp, uTemp, FloorLog2(sStream.uDivisor)));
    } else {
        const Reciprocal sReciprocal = ReciprocalOf(sStream.uDivisor);
        const uint32_t uMultiplier = as.Consts().Get(Literal32(sReciprocal.uMultiplier));
        // The product fills the pair, with its upper half in uTemp + 1. The shift then brings that
        // half back into uTemp, where the caller expects the quotient.
        as.Emit(MadWord(uTemp / 2, uTemp, uMultiplier, as.Consts().Get(Literal64(0))));
        as.Emit(ShiftRightWord(uTemp, uTemp + 1, sReciprocal.uShift));
    }
}

// Reuses the constant of another stream with the same divisor. The asking stream has no constant
// recorded yet, so it cannot find itself.
uint32_t VertexFetchEncoder::DivisorConst(Assembler& as, uint32_t uDivisor) const
{
    for (const Stream& sOther : m_asStream) {
        if (sOther.uDivisorConst && sOther.uDivisor == uDivisor)
            return *sOther.uDivisorConst;
    }
    return as.Consts().Add({Literal32(uDivisor)});
}

// Encodes a fetch whose address, stride and control were computed into registers. The control
// value is taken as the program prepared it, so no count, last mark or robustness field is built
// here.
void EncodeRegisterVertexFetch(Assembler& as, const PSCInstruction& sInst)
{
    CheckOutput(sInst.sDest);
    as.RequireOutsideMutex("VTXFETCH");
    CheckRobustAccess(sInst);

    uint32_t uWord = Fetch::Address(Bank::kTemp64 + as.Register(sInst.sSource0));
    uWord |= Fetch::Stride(Bank::kTemp32 + as.Register(sInst.sSource1));
    uWord |= Fetch::Control(as.Register(sInst.sSource2));
    EmitFetch(as, uWord);
}

} // namespace psc
