#include "opencl/programs/compute_pds.h"

#include "common/pdsc/pdsgen.h"
#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"

#include <algorithm>

namespace {

constexpr PSCOperand kWorkItemLabel = PSCOperand::Label(0);

bool IsWanted(uint32_t uValue)
{
    return uValue != kPDSNotWanted;
}

void AddIDFetch(PSCInstructionList& sList, uint32_t uFlags, uint32_t uRegister, uint32_t uMask)
{
    CreateInstruction(sList, {.eOpcode = PSCOpcode::IDFetch,
                              .uFlags = uFlags,
                              .sDest = PSCOperand::Make(PSCRegType::Immediate, uRegister),
                              .sSource0 = PSCOperand::Immediate32(uMask)});
}

void AddWorkGroupIds(PSCInstructionList& sList, const OCL_ComputePDSInput& sInput)
{
    const uint32_t uBase = std::ranges::min(sInput.auGroupIdRegisters);
    if (!IsWanted(uBase))
        return;
    uint32_t uMask = sInput.bExtraWorkGroup ? PSCComputeID::kAddWorkGroupOffset : 0;
    for (uint32_t uAxis = 0; uAxis < sInput.auGroupIdRegisters.size(); ++uAxis) {
        if (IsWanted(sInput.auGroupIdRegisters[uAxis]))
            uMask |= PSCComputeID::WorkGroup(uAxis, sInput.auGroupIdRegisters[uAxis] - uBase);
    }
    AddIDFetch(sList, PSCFlag::kToLocal, uBase, uMask);
}

void AddLocalIds(PSCInstructionList& sList, const OCL_ComputePDSInput& sInput)
{
    const auto itFirst = std::ranges::find_if(sInput.auLocalIdRegisters, IsWanted);
    if (itFirst == sInput.auLocalIdRegisters.end())
        return;
    const auto [uX, uY, uZ] = sInput.auLocalIdRegisters;
    AddIDFetch(sList, 0, *itFirst,
               (IsWanted(uX) ? PSCComputeID::kLocalX : 0) |
                   (IsWanted(uY) || IsWanted(uZ) ? PSCComputeID::kLocalYZ : 0));
}

// This half runs once for a work-group; the tasks of its work-items branch over it.
void AddWorkGroupHalf(PSCInstructionList& sList, const OCL_ComputePDSInput& sInput)
{
    CreateInstruction(sList, {.eOpcode = PSCOpcode::SetP, .sSource0 = PSCOperand::Predicate(PSCPredicate::If0)});
    CreateInstruction(sList, {.eOpcode = PSCOpcode::Branch,
                              .sDest = kWorkItemLabel,
                              .sSource0 = PSCOperand::NotPredicate(PSCPredicate::If1)});
    if (IsWanted(sInput.uBarrierValue)) {
        CreateInstruction(sList, {.eOpcode = PSCOpcode::Mov,
                                  .uFlags = PSCFlag::kMovToLocal,
                                  .sDest = PSCOperand::Immediate32(sInput.uBarrierValue),
                                  .sSource0 = PSCOperand::Immediate32(0)});
    }
    AddWorkGroupIds(sList, sInput);
    if (sInput.bStartSharedUpdate && sInput.bStartMain) {
        CreateInstruction(
            sList, PDSGENCreateExecInstruction(PSCConstId::kSharedUpdateCodeAddress, sInput.uSharedUpdateTempCount));
    }
    CreateInstruction(sList, {.eOpcode = PSCOpcode::End});
}

void AddWorkItemHalf(PSCInstructionList& sList, const OCL_ComputePDSInput& sInput)
{
    CreateInstruction(sList, {.eOpcode = PSCOpcode::Label, .sSource0 = kWorkItemLabel});
    AddLocalIds(sList, sInput);
    if (sInput.bFence)
        CreateInstruction(sList, {.eOpcode = PSCOpcode::Fence, .uFlags = PSCFlag::kFenceCompute});
    if (sInput.bStartMain) {
        PSCInstruction sStart = PDSGENCreateExecInstruction(
            PSCConstId::kUSCCodeAddress, sInput.uMainTempCount,
            IsWanted(sInput.uBarrierValue) ? PSCSampleRate::InstanceWithBarrier : PSCSampleRate::Instance);
        sStart.bPredicated = true;
        CreateInstruction(sList, sStart);
    }
    CreateInstruction(sList, {.eOpcode = PSCOpcode::End});
}

} // namespace

bool PDSGENComputeCode(const PSCContext& sContext, OCL_ComputePDSInput& sInput)
{
    PSCInstructionList sList;
    AddWorkGroupHalf(sList, sInput);
    AddWorkItemHalf(sList, sInput);
    sInput.psOutput = PDSGENCompile(sContext, {.eProgramType = PSCProgramType::Compute}, sList, __func__);
    return sInput.psOutput != nullptr;
}

bool PDSGENComputeDataSegment(const OCL_ComputePDSInput& sInput, uint32_t* puDataSegment)
{
    if (!sInput.psOutput) {
        NJ_ERROR("%s: PSC Output not generated", __func__);
        return false;
    }
    for (const PSCConstLoad& sLoad : sInput.psOutput->ConstLoads()) {
        uint32_t* puDest = puDataSegment + sLoad.uOffset / sizeof(uint32_t);
        if (sLoad.eKind == PSCConstLoadKind::Literal32) {
            *puDest = Low32(sLoad.uValue);
        } else if (sLoad.eKind == PSCConstLoadKind::Literal64) {
            StoreUnaligned(puDest, sLoad.uValue);
        } else if (sLoad.eKind != PSCConstLoadKind::CallerValue) {
            NJ_ERROR("%s: Unsupported PDS constant", __func__);
            return false;
        } else if (sLoad.uId == PSCConstId::kUSCCodeAddress) {
            *puDest = sLoad.Resolve32(Low32(sInput.uMainAddress));
        } else if (sLoad.uId == PSCConstId::kSharedUpdateCodeAddress) {
            *puDest = sLoad.Resolve32(Low32(sInput.uSharedUpdateAddress));
        } else {
            NJ_ERROR("%s: Unknown 32bit PDS constant", __func__);
            return false;
        }
    }
    return true;
}
