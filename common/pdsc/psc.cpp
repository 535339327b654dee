#include "common/pdsc/psc.h"

#include "common/pdsc/encoders.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"

using namespace hw::pds;
using namespace psc;

namespace {

class Compiler {
public:
    Compiler(const PSCContext& sContext, const PSCProgramHeader& sHeader, std::span<const PSCInstruction> asInstruction)
        : m_asInstruction(asInstruction), m_assembler(sContext, sHeader, asInstruction)
    {}

    void Compile(PSCOutput& sOutput)
    {
        EmitPrologue();
        for (const PSCInstruction& sInst : m_asInstruction) {
            m_assembler.Begin(sInst);
            Encode(m_assembler, sInst);
        }
        m_assembler.Finish(sOutput);
    }

private:
    void EmitPrologue()
    {
        if (!m_assembler.IsProgram(PSCProgramType::Vertex) || m_assembler.Header().sVertex.uBaseValue == 0)
            return;
        const uint32_t uBase = m_assembler.Consts().Get(CallerValue(PSCConstId::kVertexBaseValue));
        m_assembler.Emit(Add32Word(kInstanceIndexTemp, Bank::kTemp32 + kInstanceIndexTemp, uBase));
    }

    void Encode(Assembler& as, const PSCInstruction& sInst)
    {
        using enum PSCOpcode;
        const bool bSigned = sInst.Has(PSCFlag::kAtomicSigned);
        switch (sInst.eOpcode) {
        case Mad: return EncodeMad(as, sInst);
        case Add:
        case Sub: return EncodeAddOrSub(as, sInst);
        case IDiv: return EncodeIDiv(as, sInst);
        case Or: return EncodeLogic(as, sInst, LogicOp::Or);
        case And: return EncodeLogic(as, sInst, LogicOp::And);
        case Xor: return EncodeLogic(as, sInst, LogicOp::Xor);
        case Nor: return EncodeLogic(as, sInst, LogicOp::Nor);
        case Nand: return EncodeLogic(as, sInst, LogicOp::Nand);
        case Not: return EncodeLogic(as, sInst, LogicOp::Not);
        case Shift: return EncodeShift(as, sInst);
        case Cmp: return EncodeCmp(as, sInst);
        case Mov: return sInst.Has(kSpecialMovFlags) ? EncodeSpecialMov(as, sInst) : EncodeMov(as, sInst);
        case MovGlobal: return EncodeMovGlobal(as, sInst);
        case SetP: return EncodeSetP(as, sInst);
        case DMA: return EncodeDMA(as, sInst);
        case Iter: return EncodeIter(as, sInst);
        case Exec: return EncodeExec(as, sInst);
        case VtxFetch: return m_vertexFetches.Encode(as, sInst);
        case VtxFetchRegisters: return EncodeRegisterVertexFetch(as, sInst);
        case IDFetch: return EncodeIDFetch(as, sInst);
        case Fence: return EncodeFence(as, sInst);
        case RawDOUTD: return EncodeRawDOUTD(as, sInst);
        case Load: return EncodeLoad(as, sInst);
        case Store: return EncodeStore(as, sInst);
        case StreamOut: return m_streamOut.Encode(as, sInst);
        case WaitIdle: return EncodeWaitIdle(as);
        case Invalidate: return EncodeInvalidate(as, sInst);
        case Flush: return EncodeFlush(as, sInst);
        case Poll: return EncodePoll(as, sInst);
        case DataFence: return EncodeDataFence(as, sInst);
        case AtomicAdd: return EncodeAtomic(as, sInst, AtomicOp::Add);
        case AtomicSub: return EncodeAtomic(as, sInst, AtomicOp::Sub);
        case AtomicExchange: return EncodeAtomic(as, sInst, AtomicOp::Exchange);
        case AtomicMin: return EncodeAtomic(as, sInst, bSigned ? AtomicOp::SMin : AtomicOp::UMin);
        case AtomicMax: return EncodeAtomic(as, sInst, bSigned ? AtomicOp::SMax : AtomicOp::UMax);
        case AtomicAnd: return EncodeAtomic(as, sInst, AtomicOp::And);
        case AtomicOr: return EncodeAtomic(as, sInst, AtomicOp::Or);
        case AtomicXor: return EncodeAtomic(as, sInst, AtomicOp::Xor);
        case Branch: return EncodeBranch(as, sInst);
        case Label: m_streamOut.Forget(); return as.DefineLabel(sInst.sSource0.uRegister);
        case Lock: return EncodeLock(as);
        case Release: return EncodeRelease(as);
        case End: return as.EmitEnd();
        }
        Fail(PSCResult::Unsupported, "Unknown instruction %d", static_cast<int>(sInst.eOpcode));
    }

    std::span<const PSCInstruction> m_asInstruction;
    Assembler m_assembler;
    VertexFetchEncoder m_vertexFetches;
    StreamOutEncoder m_streamOut;
};

} // namespace

void CreateInstruction(PSCInstructionList& sList, const PSCInstruction& sInstruction)
{
    // Enough for most programs, which are built on the draw path.
    constexpr size_t kUsualLength = 8;
    if (sList.bOutOfMemory)
        return;
    sList.bOutOfMemory = !TryAllocating([&] {
        sList.asInstruction.reserve(kUsualLength);
        sList.asInstruction.push_back(sInstruction);
    });
    if (sList.bOutOfMemory)
        NJ_ERROR("CreateInstruction: Failed allocate memory for psc instruction");
}

PSCResult PSCCompileToHw(const PSCContext& sContext, const PSCProgramHeader& sHeader,
                         std::span<const PSCInstruction> asInstruction, PSCOutput& sOutput)
{
    sOutput = {};
    try {
        Compiler(sContext, sHeader, asInstruction).Compile(sOutput);
        return PSCResult::Ok;
    } catch (const CompileError& sError) {
        sOutput = {};
        if (sContext.pfnMessage)
            sContext.pfnMessage(sContext.pvMessageData, sError.acMessage.data());
        return sError.eResult;
    }
}
