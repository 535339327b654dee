// The word that copies a primitive to a stream-out buffer, and the three that set its registers up.
#include "common/pdsc/encoders.h"

using namespace hw::pds;

namespace psc {
namespace {

// The pairs behind the preloaded stream and primitive ids.
constexpr uint32_t kBasePair = 2;
// The three setup words fill pairs 2, 3 and 4, which are temps 4 to 9. They must stay untouched
// between copies, because Encode skips setup words that it believes are still in effect.
constexpr uint32_t kCopyPair = kBasePair + 1;
constexpr uint32_t kLimitPair = kBasePair + 2;

// Builds the addition of the buffer's current offset to its base address. The stride and cache
// bits are merged into the base constant and pass through the addition. The offset sits in
// persistent temps and is addressed as a pair, so uOffsetPTemp of 2 means pair 1.
uint32_t BaseWord(Assembler& as, const PSCInstruction& sInst, uint32_t uStream)
{
    const PSCStreamOutBuffer& sBuffer = as.Header().sStreamOut.asBuffer[uStream];
    const uint32_t uBase = as.Consts().Get({.eKind = PSCConstLoadKind::CallerAddress,
                                            .uId = PSCConstId::kFirstStreamOutBase + uStream,
                                            .uValue = StreamOut::BaseStride(sBuffer.uStride) |
                                                      StreamOut::BaseCoherent(sInst.Has(PSCFlag::kCoherent)) |
                                                      StreamOut::BaseBypassCaches(sInst.Has(PSCFlag::kBypassCaches))});
    return Add64Word(kBasePair, uBase, Bank::kPTemp64 + sBuffer.uOffsetPTemp / 2);
}

// Builds the word that loads the end of the buffer, together with the shape of a primitive, into
// the limit pair.
uint32_t LimitWord(Assembler& as, const PSCInstruction& sInst, uint32_t uStream)
{
    const auto& sStreamOut = as.Header().sStreamOut;
    const uint32_t uVertices = sStreamOut.uVerticesPerPrimitive;
    // Lines and triangles keep their vertex count, and other values count as one vertex. The size
    // of a primitive is stored in dwords, so 48 bytes become 12.
    const uint64_t uFields =
        StreamOut::LimitVertices(uVertices == 2 || uVertices == 3 ? uVertices : 1) |
        StreamOut::LimitPrimitiveDwords(sStreamOut.asBuffer[uStream].uPrimitiveBytes / sizeof(uint32_t)) |
        StreamOut::LimitLast(sInst.Has(PSCFlag::kStreamOutLast));

    // A negative shift moves left, so the caller's value is multiplied by 4.
    constexpr int32_t kDwordsToBytes = -2;
    const uint32_t uLimit = as.Consts().Get({.eKind = PSCConstLoadKind::CallerAddress,
                                             .uId = PSCConstId::kFirstStreamOutLimit + uStream,
                                             .iShift = kDwordsToBytes,
                                             .uValue = uFields});
    // Adding zero serves as a 64-bit move from the constant to the temps.
    return Add64Word(kLimitPair, uLimit, as.Consts().Get(Literal64(0)));
}

// Puts the primitive's id into the low half of the copy's description.
uint32_t CopyWord(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uCopy = as.Consts().Get(Literal64(StreamOut::CopyDest(sInst.sDest.uRegister) |
                                                     StreamOut::CopySource0(sInst.sSource0.uRegister) |
                                                     StreamOut::CopySource1(sInst.sSource1.uRegister)));
    // The multiplier is a 32-bit operand, so the pair number is doubled to reach the lower dword
    // of the literal: pair 5 is dword 10.
    const uint32_t uOne = 2 * as.Consts().Get(Literal64(1));
    // Multiplying the id by one and adding the description joins the two in a single word. The
    // fields of the description are left alone because the id fits in the low 32 bits.
    return MadWord(kCopyPair, as.Register(PSCOperand::Make(PSCRegType::PrimID, 0)), uOne, uCopy);
}

} // namespace

// Encodes one copy to a stream-out buffer. Up to three setup words come first, and m_auSetupWord
// remembers them from one copy to the next so that unchanged ones can be left out.
void StreamOutEncoder::Encode(Assembler& as, const PSCInstruction& sInst)
{
    Require(sInst.sDest.Is32(), "STMP instruction has a 64bit destination");
    Require(sInst.sSource0.Is32(), "STMP instruction has a 32bit source 1");
    Require(sInst.sSource1.Is32(), "STMP instruction has a 32bit source 2");
    Require(sInst.sSource2.Is32(), "STMP instruction has a 32bit source 3");
    const bool bPredicated = as.CheckPredicate("STMP");
    Require(as.IsProgram(PSCProgramType::StreamOut), "STMP instruction can only be used in STREAMOUT shader");
    const uint32_t uStream = sInst.sSource2.uRegister;
    // Guards the index into the header's buffers, which BaseWord and LimitWord use unchecked.
    Require(uStream < kPSCMaxStreamOutStreams, "STMP stream does not exist");

    const bool bContinue = sInst.Has(PSCFlag::kStreamOutContinue);
    // A copy that does not continue an earlier one cannot rely on what the temps hold, so the
    // remembered words are dropped and the setup is emitted afresh.
    if (!bContinue)
        Forget();
    // The words are built before it is known which are needed. A braced list is evaluated from
    // left to right, so their constants are requested in a fixed order.
    const std::array auSetup = {BaseWord(as, sInst, uStream), LimitWord(as, sInst, uStream), CopyWord(as, sInst)};
    for (size_t i = 0; i < auSetup.size(); ++i) {
        const uint32_t uWord = auSetup[i] | Predicated(bPredicated);
        // A continuing copy to the same stream with the same flags but other source registers
        // differs just in the copy description, so one setup word is emitted instead of three. The
        // predicate is part of the comparison, so a change of predication emits the words again.
        if (m_auSetupWord[i] != uWord)
            as.Emit(uWord);
        m_auSetupWord[i] = uWord;
    }

    as.Emit(StreamOut::kWord | StreamOut::Continue(bContinue) | StreamOut::Predicated(bPredicated) |
            StreamOut::TestOverflow(sInst.Has(PSCFlag::kStreamOutTestOverflow)) |
            StreamOut::Source0(Bank::kTemp64 + kBasePair) | StreamOut::Source1(Bank::kTemp64 + kCopyPair));
}

} // namespace psc
