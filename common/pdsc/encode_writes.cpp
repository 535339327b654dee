// The words that write single dwords into the shader core: constants, registers, and the ids that the hardware
// preloads.
#include "common/pdsc/encoders.h"

#include <bit>

using namespace hw::pds;

namespace psc {
namespace {

// Collects dwords into write words, each of which moves from four source dwords to one aligned group of four.
class WriteList {
public:
    // Makes sure that a write word exists for the group, even if no dword is added to it later.
    void Open(uint32_t uSource, uint32_t uDestDword) { Find(uSource, uDestDword / kGroupDwords); }

    // Routes one source dword to one destination dword. Destination dword 6 is position 2 of group
    // 1: mask bit 2 is set, and the selector is shifted by two selector widths. Fields are ORed
    // in, so a destination dword may be added just once.
    void Add(uint32_t uSource, uint32_t uSourceDword, uint32_t uDestDword)
    {
        const uint32_t uPosition = uDestDword % kGroupDwords;
        Find(uSource, uDestDword / kGroupDwords).uControl |=
            WriteControl::Mask(1u << uPosition) |
            WriteControl::Selectors(uSourceDword << WriteControl::kSelectorBits * uPosition);
    }

    // One of the first four temps.
    void AddTemp(uint32_t uTemp, uint32_t uDestDword) { Add(Bank::kTemp64, uTemp, uDestDword); }

    // Sends the collected words in the order in which they were opened. An empty list emits
    // nothing, so it carries neither a last mark nor the end of the program.
    void Emit(Assembler& as, Target eTarget, bool bLastTransfer, uint32_t uPredicate) const
    {
        for (uint32_t i = 0; i < m_uCount; ++i) {
            const bool bFinal = i + 1 == m_uCount;
            const uint32_t uControl = as.Consts().Add({Literal32(m_asWrite[i].uControl | WriteControl::Target(eTarget) |
                                                                 WriteControl::Last(bFinal && bLastTransfer))});
            // FoldEnd is asked for the final word alone. The order of the && matters, because
            // asking earlier could attach the end to a word that others follow.
            as.Emit(DataOutWord(DataOutKind::Write, m_asWrite[i].uSource, uControl) | uPredicate |
                    DataOut::End(bFinal && as.FoldEnd()));
        }
    }

private:
    struct Write {
        uint32_t uSource;
        // Holds the destination group as well as mask and selectors; Find reads the group back
        // from here.
        uint32_t uControl;
    };

    // Finds the word for this source and group or starts a new one. Dwords from two sources need
    // two words even if they go to the same group.
    Write& Find(uint32_t uSource, uint32_t uDestGroup)
    {
        for (Write& sWrite : std::span(m_asWrite).first(m_uCount)) {
            if (sWrite.uSource == uSource && WriteControl::DestGroup.Get(sWrite.uControl) == uDestGroup)
                return sWrite;
        }
        // Three words are the limit, so a fourth combination of source and group is refused before
        // the array is indexed.
        if (m_uCount == m_asWrite.size())
            Unsupported("TDM IDFetch too many loads");
        return m_asWrite[m_uCount++] = {uSource, WriteControl::DestGroup(uDestGroup)};
    }

    std::array<Write, 3> m_asWrite{};
    uint32_t m_uCount = 0;
};

// Where the data of a move begins: the source field for the write word, and the dword within it,
// which can be 1 if a constant starts in the upper half of a pair.
struct MovSource {
    uint32_t uField;
    uint32_t uFirstDword = 0;
};

MovSource SpecialMovSource(Assembler& as, const PSCOperand& sFirst, const PSCOperand& sSecond, uint32_t uDwords)
{
    if (sFirst.IsConstant()) {
        // Two constants are added in one call so that they lie side by side. If the answer is
        // dword 5, the field is pair 2 and the data starts at its dword 1.
        const uint32_t uDword = sSecond.Is(PSCRegType::None) ? as.Consts().Add({LoadOf(sFirst)})
                                                             : as.Consts().Add({LoadOf(sFirst), LoadOf(sSecond)});
        return {uDword / 2, uDword % 2};
    }
    // One source field covers both operands, so the second register must follow directly behind
    // the first, which is 64 bits long.
    Require(sSecond.Is(PSCRegType::None) || sSecond.uRegister == sFirst.uRegister + 2,
            "Special MOV sources must be contiguous");
    switch (sFirst.eType) {
    case PSCRegType::Temp: return {Bank::kTemp64 + as.MapTemp(sFirst.uRegister, uDwords)};
    case PSCRegType::PTemp: return {Bank::kPTemp64 + as.MapPTemp(sFirst.uRegister, 2)};
    case PSCRegType::DrawID: return {Bank::kTemp64 + as.Register(sFirst) / 2};
    default: Fail(PSCResult::Misuse, "Special MOV source unknown type");
    }
}

// Hands out the consecutive dwords of one destination group.
class GroupCursor {
public:
    GroupCursor(uint32_t uDestDword, const char* pszFull)
        : m_uNext(uDestDword), m_uGroup(uDestDword / kGroupDwords), m_pszFull(pszFull)
    {}

    // Answers the next dword without advancing and without the group check of Take.
    uint32_t Peek() const { return m_uNext; }

    uint32_t Take()
    {
        // A cursor that starts at dword 2 hands out 2 and 3 and refuses 4, which belongs to the
        // next group.
        if (m_uNext / kGroupDwords != m_uGroup)
            Unsupported(m_pszFull);
        return m_uNext++;
    }

private:
    uint32_t m_uNext;
    uint32_t m_uGroup;
    const char* m_pszFull;
};

// Packs the selected vertex ids into consecutive dwords, in the order of the calls at the end. The
// shader has to expect the same order; an id that was not selected leaves no gap.
void SelectVertexIDs(Assembler& as, uint32_t uIDs, uint32_t uDest, WriteList& writes)
{
    using namespace PSCVertexID;
    constexpr uint32_t kThirdIDTemp = 2, kFirstConsts = 0;
    GroupCursor cursor(uDest, "VTX IDFetch internal alignment checks failed");
    const auto Temp = [&](uint32_t uID, uint32_t uTemp) {
        if (uIDs & uID)
            writes.AddTemp(uTemp, cursor.Take());
    };
    // The base is subtracted in the temp itself, and the word that does so is emitted at once,
    // ahead of the writes that are still being collected.
    const auto TempLessConst = [&](uint32_t uID, uint32_t uTemp, uint32_t uConst) {
        if (uIDs & uID)
            as.Emit(Sub32Word(uTemp, Bank::kTemp32 + uTemp, uConst));
        Temp(uID, uTemp);
    };
    // Constants come from the first four dwords of the data segment, a different source from the
    // temps, and so end up in a write word of their own.
    const auto Const = [&](uint32_t uID, uint32_t uConst) {
        if (uIDs & uID)
            writes.Add(kFirstConsts, uConst, cursor.Take());
    };

    // Without this, an empty selection would leave the list empty, and there would be no word to
    // carry the last mark and the end of the program.
    writes.Open(Bank::kTemp64, uDest);
    // If vertex, instance and base vertex are selected with destination 4, they go to dwords 4, 5
    // and 6: two from temps in one word, the third from a constant in a second word.
    TempLessConst(kVertexFromBase, kVertexIndexTemp, kBaseVertexConst);
    Temp(kVertex, kVertexIndexTemp);
    TempLessConst(kInstanceFromBase, kInstanceIndexTemp, kBaseInstanceConst);
    Temp(kInstance, kInstanceIndexTemp);
    Temp(kThird, kThirdIDTemp);
    Const(kDrawIndex, kDrawIndexConst);
    Const(kBaseInstance, kBaseInstanceConst);
    Const(kBaseVertex, kBaseVertexConst);
}

// Answers how many ids it selected.
uint32_t SelectWorkGroupIDs(Assembler& as, const PSCInstruction& sInst, WriteList& writes)
{
    // The third axis is in temp 3, not 2.
    constexpr std::array<uint32_t, 3> kTempOfAxis = {0, 1, 3};
    constexpr uint32_t kPositionBits = 4, kPositionMask = (1u << kPositionBits) - 1;
    const uint32_t uIDs = sInst.sSource0.uRegister;
    uint32_t uCount = 0;
    for (uint32_t uAxis = 0; uAxis < kTempOfAxis.size(); ++uAxis) {
        // Position 0 leaves just the bit that says whether the axis is wanted.
        if (!(uIDs & PSCComputeID::WorkGroup(uAxis, 0)))
            continue;
        Require(sInst.Has(PSCFlag::kToLocal), "WG iteration to non-local memory not supported");
        const uint32_t uTemp = kTempOfAxis[uAxis];
        if (uIDs & PSCComputeID::kAddWorkGroupOffset)
            as.Emit(Add32Word(uTemp, Bank::kTemp32 + uTemp,
                              as.Consts().Get(CallerValue(PSCConstId::kFirstWorkGroupOffset + uAxis))));
        // The selection stores a 4-bit position for each axis above its lowest four bits: x in
        // bits 4 to 7, y in 8 to 11, z in 12 to 15. The axes may thus be placed in a different
        // order from their temps.
        writes.AddTemp(uTemp, sInst.sDest.uRegister + (uIDs >> kPositionBits * (uAxis + 1) & kPositionMask));
        ++uCount;
    }
    return uCount;
}

// Selects work-group ids first and then local ids, which go right behind them. This relies on the
// work-group positions filling the dwords from the destination upwards without gaps.
void SelectComputeIDs(Assembler& as, const PSCInstruction& sInst, WriteList& writes)
{
    const uint32_t uIDs = sInst.sSource0.uRegister;
    uint32_t uDest = sInst.sDest.uRegister + SelectWorkGroupIDs(as, sInst, writes);
    if (sInst.Has(PSCFlag::kToLocal)) {
        // The run for a whole work-group has the local id packed into temp 4, which pair 1 reaches.
        constexpr uint32_t kPair = 1, kDwordOfTemp4 = 2;
        // The packed id is one dword, so asking for x, for yz or for both leads to the same single
        // write. Temp 4 is out of reach of AddTemp, whose source ends at temp 3.
        if (uIDs & (PSCComputeID::kLocalX | PSCComputeID::kLocalYZ))
            writes.Add(Bank::kTemp64 + kPair, kDwordOfTemp4, uDest);
        return;
    }
    // Outside local memory the ids are separate. The yz part moves up to the first dword if x is
    // not wanted.
    if (uIDs & PSCComputeID::kLocalX)
        writes.AddTemp(0, uDest++);
    if (uIDs & PSCComputeID::kLocalYZ)
        writes.AddTemp(1, uDest);
}

// Each item is three preloaded temps, and starts a group of its own.
void SelectTransferItems(uint32_t uItems, uint32_t uDest, WriteList& writes)
{
    constexpr uint32_t kItemDwords = 3;
    if (uDest % kGroupDwords != 0)
        Unsupported("TDM IDFetch iteration alignment is invalid");
    // Item 1 starts at temp 3, which is dword 1 of pair 1, so it uses dwords 1 to 3 of that
    // source; item 2 starts at pair 3, dword 0. Three items fill the write list, and a fourth is
    // refused there.
    for (uint32_t uItem = 0; uItem < uItems; ++uItem) {
        const uint32_t uTemp = uItem * kItemDwords;
        for (uint32_t i = 0; i < kItemDwords; ++i)
            writes.Add(Bank::kTemp64 + uTemp / 2, uTemp % 2 + i, uDest + uItem * kGroupDwords + i);
    }
}

// Bit n of the selection asks for temp n.
void SelectDomainIDs(uint32_t uIDs, uint32_t uDest, WriteList& writes)
{
    // Temp 4 lies behind the four temps that one source field reaches, so it is read through pair
    // 2 and needs its own write word.
    constexpr uint32_t kPatchTemp = 4;
    GroupCursor cursor(uDest, "Domain IDFetch internal alignment checks failed");
    for (uint32_t uTemp = 0; uTemp < kPatchTemp; ++uTemp) {
        if (uIDs & 1u << uTemp)
            writes.AddTemp(uTemp, cursor.Take());
    }
    // Peek is enough, as nothing follows, and it lets this id open the next group: with four ids
    // before it from dword 0, it goes to dword 4.
    if (uIDs & 1u << kPatchTemp)
        writes.Add(Bank::kTemp64 + kPatchTemp / 2, 0, cursor.Peek());
}

constexpr uint32_t kInvocationID = 0x1;
constexpr uint32_t kPrimitiveID = 0x4;

// Multiplies a patch index in place by the size of a patch, the product of vertex count and vertex
// size. A scale of 0 or 1 leaves the temp as it is.
void ScalePatchOffset(Assembler& as, uint32_t uTemp)
{
    const uint32_t uScale = as.Header().sHull.uPatchVertices * as.Header().sHull.uPatchVertexSize;
    if (uScale < 2)
        return;
    Require(uTemp % 2 == 0, "PatchOffset register address must be aligned by 2");
    // A scale of 16 becomes a left shift by 4.
    if (std::has_single_bit(uScale))
        as.Emit(LogicWord(LogicOp::ShiftByImmediate, uTemp, Bank::kTemp32 + uTemp, std::countr_zero(uScale)));
    else
        as.Emit(MadWord(uTemp / 2, uTemp, as.Consts().Get(Literal32(uScale - 1)), Bank::kTemp64 + uTemp / 2));
}

// The primitive id comes first; the invocation id follows it, or takes its place if it is not
// selected.
void SelectHullIDs(Assembler& as, uint32_t uIDs, uint32_t uDest, WriteList& writes)
{
    if (uIDs & kPrimitiveID) {
        ScalePatchOffset(as, uDest);
        writes.AddTemp(0, uDest++);
    }
    if (uIDs & kInvocationID)
        writes.AddTemp(1, uDest);
}

// Collects the writes for an id fetch. The meaning of the immediate depends on the program type: a
// set of flags for most, flags with positions for compute, and a number of items for transfer.
// Some selections emit arithmetic on the temps right away, while the writes are returned for the
// caller to emit afterwards.
WriteList SelectIDs(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uIDs = sInst.sSource0.uRegister;
    const uint32_t uDest = sInst.sDest.uRegister;
    WriteList writes;
    switch (const PSCProgramType eType = as.Header().eProgramType) {
    case PSCProgramType::Vertex: SelectVertexIDs(as, uIDs, uDest, writes); break;
    case PSCProgramType::Compute: SelectComputeIDs(as, sInst, writes); break;
    case PSCProgramType::Transfer: SelectTransferItems(uIDs, uDest, writes); break;
    case PSCProgramType::Domain: SelectDomainIDs(uIDs, uDest, writes); break;
    case PSCProgramType::Hull: SelectHullIDs(as, uIDs, uDest, writes); break;
    case PSCProgramType::Geometry:
        // Other bits are ignored for geometry programs, and without this one the list stays empty.
        if (uIDs & kPrimitiveID)
            writes.AddTemp(0, uDest);
        break;
    default: Fail(PSCResult::Misuse, "ID fetches not supported on program type %d", static_cast<int>(eType));
    }
    return writes;
}

// The shared flag is a parameter because moves and id fetches mark a shared destination with
// different flags.
bool IsLastWrite(const Assembler& as, const PSCInstruction& sInst, uint32_t uSharedFlag)
{
    return IsLastTransfer(as, sInst, sInst.Has(uSharedFlag) ? TransferClass::SharedWrite : TransferClass::InputWrite);
}

} // namespace

// Encodes a move of one or two operands into the shader core. Both have to be of one type, since a
// single source field describes them.
void EncodeSpecialMov(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sFirst = sInst.sSource0;
    const PSCOperand& sSecond = sInst.sSource1;
    const bool bTwoSources = !sSecond.Is(PSCRegType::None);
    Require(sInst.sDest.Is(PSCRegType::Immediate), "Special MOV dest must be an immediate offset");
    as.RequireOutsideMutex("Special MOV");
    Require(!bTwoSources || sSecond.eType == sFirst.eType, "Special MOV cannot mix source types");

    const uint32_t uDwords = sFirst.Dwords() + (bTwoSources ? sSecond.Dwords() : 0);
    const MovSource sSource = SpecialMovSource(as, sFirst, sSecond, uDwords);
    WriteList writes;
    // Runs that cross a group boundary are split by the list: 4 dwords to destination 2 become two
    // words, with dwords 2 and 3 in the first and 4 and 5 in the second.
    for (uint32_t i = 0; i < uDwords; ++i)
        writes.Add(sSource.uField, sSource.uFirstDword + i, sInst.sDest.uRegister + i);

    const Target eTarget = sInst.Has(PSCFlag::kMovToShared)         ? Target::Shared
                           : sInst.Has(PSCFlag::kMovToLocal)        ? Target::Local
                           : sInst.Has(PSCFlag::kMovToCoefficients) ? Target::Coefficients
                                                                    : Target::Inputs;
    // These words are emitted without a predicate.
    writes.Emit(as, eTarget, IsLastWrite(as, sInst, PSCFlag::kMovToShared), Predicated(false));
}

// Encodes a fetch of preloaded ids. SelectIDs chooses them by program type, and the resulting
// writes share one target and one predicate.
void EncodeIDFetch(Assembler& as, const PSCInstruction& sInst)
{
    Require(sInst.sDest.Is(PSCRegType::Immediate), "IDFETCH dest must be an immediate offset");
    Require(sInst.sSource0.Is(PSCRegType::Immediate),
            "IDFETCH Src1 must be an immediate value encoding the required flags");
    as.RequireOutsideMutex("IDFETCH");
    const uint32_t uPredicate = as.PredicateBit("IDFETCH");

    // Unlike elsewhere, the codes of several targets are ORed together.
    const auto Code = [&](uint32_t uFlag, Target eTarget) {
        return sInst.Has(uFlag) ? static_cast<uint32_t>(eTarget) : 0;
    };
    const Target eTarget{Code(PSCFlag::kToShared, Target::Shared) | Code(PSCFlag::kToLocal, Target::Local) |
                         Code(PSCFlag::kToCoefficients, Target::Coefficients)};
    // SelectIDs finishes before Emit starts, so the arithmetic on the temps stands ahead of the
    // words that read them.
    SelectIDs(as, sInst).Emit(as, eTarget, IsLastWrite(as, sInst, PSCFlag::kToShared), uPredicate);
}

} // namespace psc
