// The PDS program that begins every compute dispatch. The caller holds the global context's PSC mutex around the
// generation of its code.
#pragma once

#include "common/pdsc/psc.h"
#include "platform/services/types.h"

#include <array>

inline constexpr uint32_t kPDSNotWanted = 0xFFFFFFFF;

struct OCL_ComputePDSInput {
    uint32_t uMainTempCount = 0;
    uint32_t uSharedUpdateTempCount = 0;
    DeviceAddress uMainAddress = 0;
    DeviceAddress uSharedUpdateAddress = 0;
    std::array<uint32_t, 3> auLocalIdRegisters{kPDSNotWanted, kPDSNotWanted, kPDSNotWanted};
    std::array<uint32_t, 3> auGroupIdRegisters{kPDSNotWanted, kPDSNotWanted, kPDSNotWanted};
    bool bExtraWorkGroup = false;
    uint32_t uBarrierValue = kPDSNotWanted;
    bool bFence = false; // appends the completion instruction
    bool bStartSharedUpdate = false;
    bool bStartMain = false;
    std::unique_ptr<PSCOutput> psOutput{};
};

bool PDSGENComputeCode(const PSCContext& sContext, OCL_ComputePDSInput& sInput);
bool PDSGENComputeDataSegment(const OCL_ComputePDSInput& sInput, uint32_t* puDataSegment);
