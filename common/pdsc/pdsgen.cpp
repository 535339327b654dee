#include "common/pdsc/pdsgen.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "platform/hw/pds_words.h"

namespace {

using Operand = PSCOperand;

constexpr PSCInstruction kSelectIf0{.eOpcode = PSCOpcode::SetP, .sSource0 = Operand::Predicate(PSCPredicate::If0)};
constexpr PSCInstruction kEnd{.eOpcode = PSCOpcode::End};

void AppendEarlyExit(PSCInstructionList& sList)
{
    constexpr Operand kGoOn = Operand::Label(0);
    CreateInstruction(sList, kSelectIf0);
    CreateInstruction(
        sList, {.eOpcode = PSCOpcode::Branch, .sDest = kGoOn, .sSource0 = Operand::NotPredicate(PSCPredicate::If1)});
    CreateInstruction(sList, kEnd);
    CreateInstruction(sList, {.eOpcode = PSCOpcode::Label, .sSource0 = kGoOn});
}

PSCInstruction ImmediateWrite(const PDSImmediateWrite& sWrite)
{
    return {.eOpcode = PSCOpcode::Mov,
            .uFlags = sWrite.uFlags ? sWrite.uFlags : PSCFlag::kMovToInputs,
            .sDest = Operand::Immediate32(sWrite.uDestDword),
            .sSource0 = Operand::Immediate64(sWrite.uValue)};
}

PSCInstruction BufferDMA(const PDSBufferDMA& sDMA, uint32_t uIndex)
{
    return {.eOpcode = PSCOpcode::DMA,
            .uFlags = PSCFlag::kToShared,
            .sDest = Operand::Immediate32(sDMA.uDestDword),
            .sSource0 = Operand::Const64(PSCConstId::kFirstUploadBuffer + uIndex),
            .sSource1 = Operand::Immediate32(sDMA.uDwords)};
}

PSCInstruction VertexFetch(const PDSVertexStream& sStream, const PDSVertexElement& sElement)
{
    const bool bPerInstance = sStream.bPerInstance && !sStream.bNoStride;
    return {.eOpcode = PSCOpcode::VtxFetch,
            .uFlags = (sStream.bRobust ? PSCFlag::kFetchRobustOES : 0) | (sStream.bCoherent ? PSCFlag::kCoherent : 0) |
                      (bPerInstance ? PSCFlag::kFetchPerInstance : 0),
            .sDest = Operand::Immediate32(sElement.uDestDword),
            .sSource0 = Operand::Make(PSCRegType::VertexBuffer, sElement.uStream, PSCSize::Bits64),
            .sSource1 = {.uRegister = sStream.uDivisor == ~0u ? 0 : sStream.uDivisor,
                         .uSecond = sStream.bNoStride ? 0 : sStream.uStride,
                         .eType = PSCRegType::PerBufferState},
            .sSource2 = {.uRegister = sElement.uOffset,
                         .uSecond = sElement.uSize,
                         .uThird = sElement.uComponentSize,
                         .eType = PSCRegType::PerElementState}};
}

void AppendIDFetch(PSCInstructionList& sList, const PDSIDRequest& sRequest, uint32_t uID)
{
    if (sRequest.bWanted)
        CreateInstruction(sList, {.eOpcode = PSCOpcode::IDFetch,
                                  .sDest = Operand::Immediate32(sRequest.uDestDword),
                                  .sSource0 = Operand::Immediate32(uID)});
}

} // namespace

std::unique_ptr<PSCOutput> PDSGENCompile(const PSCContext& sContext, const PSCProgramHeader& sHeader,
                                         const PSCInstructionList& sList, const char* pszGenerator)
{
    if (sList.bOutOfMemory)
        return nullptr;
    std::unique_ptr<PSCOutput> psOutput = TryNew<PSCOutput>();
    if (!psOutput) {
        NJ_ERROR("%s: Failed to allocate memory for PSC output", pszGenerator);
        return nullptr;
    }
    if (PSCCompileToHw(sContext, sHeader, sList.asInstruction, *psOutput) != PSCResult::Ok) {
        NJ_ERROR("%s: Failed to generate PSC output", pszGenerator);
        return nullptr;
    }
    return psOutput;
}

PSCInstruction PDSGENCreateExecInstruction(uint32_t uCodeAddressId, uint32_t uTemps, PSCSampleRate eSampleRate,
                                           uint32_t uSecondTemps)
{
    PSCInstruction sExec{.eOpcode = PSCOpcode::Exec,
                         .sSource0 = Operand::Const32(uCodeAddressId),
                         .sSource1 = Operand::Immediate64(uTemps),
                         .sSource2 = Operand::Immediate64(static_cast<uint32_t>(eSampleRate))};
    if (eSampleRate == PSCSampleRate::InstanceDualPhase || eSampleRate == PSCSampleRate::SelectiveDualPhase)
        sExec.sSource2.uSecond = uSecondTemps;
    return sExec;
}

bool PDSGENKickUSCCode(const PSCContext& sContext, PDSKickUSCInput& sInput)
{
    PSCInstructionList sList;
    CreateInstruction(sList, PDSGENCreateExecInstruction(PSCConstId::kUSCCodeAddress, sInput.uUSCTemps,
                                                         sInput.eSampleRate, sInput.uSecondTemps));
    sInput.psOutput = PDSGENCompile(sContext, {sInput.eProgramType}, sList, __func__);
    return sInput.psOutput != nullptr;
}

bool PDSGENShaderSACode(const PSCContext& sContext, PDSSAInput& sInput)
{
    sInput.psOutput.reset();
    if (sInput.uImmediateWriteCount > kPDSMaxImmediateWrites || sInput.uBufferDMACount > kPDSMaxBufferDMAs)
        return false;

    PSCInstructionList sList;
    if (sInput.bEarlyExit)
        AppendEarlyExit(sList);
    for (uint32_t i = 0; i < sInput.uImmediateWriteCount; ++i)
        CreateInstruction(sList, ImmediateWrite(sInput.asImmediateWrite[i]));
    for (uint32_t i = 0; i < sInput.uBufferDMACount; ++i)
        CreateInstruction(sList, BufferDMA(sInput.asBufferDMA[i], i));
    if (sInput.bStartUSC)
        CreateInstruction(sList, PDSGENCreateExecInstruction(PSCConstId::kUSCCodeAddress, sInput.uUSCTemps));
    else if (sInput.uBufferDMACount == 0)
        CreateInstruction(sList, kEnd);

    sInput.psOutput = PDSGENCompile(sContext, {PSCProgramType::SecondaryAttribute}, sList, __func__);
    return sInput.psOutput != nullptr;
}

bool PDSGENVertexShader(const PSCContext& sContext, PDSVertexInput& sInput)
{
    PSCInstructionList sList;
    for (const PDSVertexElement& sElement : std::span(sInput.asElement).first(sInput.uElementCount)) {
        // The compiler refuses a stream that does not exist.
        const bool bExists = sElement.uStream < sInput.asStream.size();
        CreateInstruction(sList,
                          VertexFetch(bExists ? sInput.asStream[sElement.uStream] : PDSVertexStream{}, sElement));
    }
    AppendIDFetch(sList, sInput.sVertexIndex, PSCVertexID::kVertex);
    AppendIDFetch(sList, sInput.sInstanceIndex, PSCVertexID::kInstance);
    AppendIDFetch(sList, sInput.sThirdID, PSCVertexID::kThird);

    // The hardware runs the program for every vertex of a batch, and sets If0 for the one that starts the shader.
    PSCInstruction sExec = PDSGENCreateExecInstruction(PSCConstId::kUSCCodeAddress, sInput.uUSCTemps);
    sExec.bPredicated = true;
    CreateInstruction(sList, kSelectIf0);
    CreateInstruction(sList, sExec);

    const PSCProgramHeader sHeader{.eProgramType = PSCProgramType::Vertex,
                                   .sVertex = {sInput.uBaseValue, sInput.sThirdID.bWanted, sInput.uAttributeLimit}};
    sInput.psOutput = PDSGENCompile(sContext, sHeader, sList, __func__);
    return sInput.psOutput != nullptr;
}

std::unique_ptr<PSCOutput> PDSGENCoefficientLoadingCode(const PSCContext& sContext, const PDSCoefficientInput& sInput)
{
    std::unique_ptr<PSCOutput> psOutput = TryNew<PSCOutput>();
    if (!psOutput)
        return nullptr;

    std::array<PSCInstruction, kPDSMaxCoefficients> asInstruction;
    for (uint32_t i = 0; i < sInput.uCount; ++i)
        asInstruction[i] = {.eOpcode = PSCOpcode::Iter,
                            .sDest = Operand::Immediate32(sInput.auDestination[i] * hw::pds::kGroupDwords),
                            .sSource0 = Operand::Make(PSCRegType::IterationState, i)};

    const PSCProgramHeader sHeader{.eProgramType = PSCProgramType::Coefficient,
                                   .auIterationState = std::span(sInput.auIterationState).first(sInput.uCount)};
    if (PSCCompileToHw(sContext, sHeader, std::span(asInstruction).first(sInput.uCount), *psOutput) != PSCResult::Ok) {
        NJ_ERROR("WritePDSCoefficientLoadingProgram: PSCCompileToHw failed");
        return nullptr;
    }
    return psOutput;
}
