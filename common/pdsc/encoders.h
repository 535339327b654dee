// One encoder for each group of opcodes, and the words that several of them build. Private to the compiler.
#pragma once

#include "common/pdsc/assembler.h"

namespace psc {

// Arithmetic, logic and moves.
void EncodeMad(Assembler& as, const PSCInstruction& sInst);
void EncodeAddOrSub(Assembler& as, const PSCInstruction& sInst);
void EncodeIDiv(Assembler& as, const PSCInstruction& sInst);
void EncodeLogic(Assembler& as, const PSCInstruction& sInst, hw::pds::LogicOp eOp);
void EncodeShift(Assembler& as, const PSCInstruction& sInst);
void EncodeCmp(Assembler& as, const PSCInstruction& sInst);
void EncodeMov(Assembler& as, const PSCInstruction& sInst);
void EncodeMovGlobal(Assembler& as, const PSCInstruction& sInst);

// The flow of control.
void EncodeSetP(Assembler& as, const PSCInstruction& sInst);
void EncodeBranch(Assembler& as, const PSCInstruction& sInst);
void EncodeLock(Assembler& as);
void EncodeRelease(Assembler& as);

// Memory.
void EncodeLoad(Assembler& as, const PSCInstruction& sInst);
void EncodeStore(Assembler& as, const PSCInstruction& sInst);
void EncodeWaitIdle(Assembler& as);
void EncodeInvalidate(Assembler& as, const PSCInstruction& sInst);
void EncodeFlush(Assembler& as, const PSCInstruction& sInst);
void EncodePoll(Assembler& as, const PSCInstruction& sInst);
void EncodeDataFence(Assembler& as, const PSCInstruction& sInst);
void EncodeAtomic(Assembler& as, const PSCInstruction& sInst, hw::pds::AtomicOp eOp);

// Transfers into the shader core.
void EncodeDMA(Assembler& as, const PSCInstruction& sInst);
void EncodeIter(Assembler& as, const PSCInstruction& sInst);
void EncodeExec(Assembler& as, const PSCInstruction& sInst);
void EncodeFence(Assembler& as, const PSCInstruction& sInst);
void EncodeRawDOUTD(Assembler& as, const PSCInstruction& sInst);
void EncodeSpecialMov(Assembler& as, const PSCInstruction& sInst);
void EncodeIDFetch(Assembler& as, const PSCInstruction& sInst);
void EncodeRegisterVertexFetch(Assembler& as, const PSCInstruction& sInst);

class VertexFetchEncoder {
public:
    void Encode(Assembler& as, const PSCInstruction& sInst);

private:
    struct Stream {
        std::optional<uint32_t> uIndexTemp; // once the instance index has been divided
        std::optional<uint32_t> uDivisorConst;
        uint32_t uDivisor = 1;
    };

    uint32_t IndexTemp(Assembler& as, const PSCInstruction& sInst);
    void EmitDivision(Assembler& as, Stream& sStream, uint32_t uTemp);
    uint32_t DivisorConst(Assembler& as, uint32_t uDivisor) const;

    std::array<Stream, kPSCMaxVertexStreams> m_asStream{};
};

class StreamOutEncoder {
public:
    void Encode(Assembler& as, const PSCInstruction& sInst);

    // Behind a label nothing is known of what the scratch registers hold.
    void Forget() { m_auSetupWord = {}; }

private:
    std::array<std::optional<uint32_t>, 3> m_auSetupWord{};
};

// A Mov with one of these flags writes into the shader core.
inline constexpr uint32_t kSpecialMovFlags =
    PSCFlag::kMovToInputs | PSCFlag::kMovToShared | PSCFlag::kMovToLocal | PSCFlag::kMovToCoefficients;

// The last transfer of each class before the end tells the shader core that its data is complete.
enum class TransferClass { InputDMA, SharedDMA, InputWrite, SharedWrite, Iteration };
bool IsLastTransfer(const Assembler& as, const PSCInstruction& sInst, TransferClass eClass);

constexpr hw::pds::CacheMode CacheModeOf(const PSCInstruction& sInst)
{
    using enum hw::pds::CacheMode;
    return sInst.Has(PSCFlag::kBypassCaches) ? Bypass : sInst.Has(PSCFlag::kCoherent) ? Coherent : Cached;
}

constexpr uint32_t Add32Word(uint32_t uDest, uint32_t uSource0, uint32_t uSource1)
{
    using namespace hw::pds::Add32;
    return kWord | Source0(uSource0) | Source1(uSource1) | Dest(uDest);
}

constexpr uint32_t Sub32Word(uint32_t uDest, uint32_t uSource0, uint32_t uSource1)
{
    return Add32Word(uDest, uSource0, uSource1) | hw::pds::Subtract(true);
}

constexpr uint32_t Add64Word(uint32_t uDest, uint32_t uSource0, uint32_t uSource1)
{
    using namespace hw::pds::Add64;
    return kWord | Source0(uSource0) | Source1(uSource1) | Dest(uDest);
}

constexpr uint32_t MadWord(uint32_t uDestPair, uint32_t uSource0Temp, uint32_t uSource1, uint32_t uSource2)
{
    using namespace hw::pds::Mad;
    return kWord | Source0Temp(uSource0Temp) | Source1(uSource1) | Source2(uSource2) | DestPair(uDestPair);
}

constexpr uint32_t IDivWord(uint32_t uDest, uint32_t uSource0, uint32_t uSource1)
{
    using namespace hw::pds::IDiv;
    return kWord | Source0(uSource0) | Source1(uSource1) | Dest(uDest);
}

constexpr uint32_t LogicWord(hw::pds::LogicOp eOp, uint32_t uDest, uint32_t uSource0, uint32_t uSource1)
{
    using namespace hw::pds::Logic;
    return kWord | Op(eOp) | Source0(uSource0) | Source1(uSource1) | Dest(uDest);
}

constexpr uint32_t DataOutWord(hw::pds::DataOutKind eKind, uint32_t uSource0, uint32_t uSource1)
{
    using namespace hw::pds::DataOut;
    return kWord | Kind(eKind) | Source0(uSource0) | Source1(uSource1);
}

} // namespace psc
