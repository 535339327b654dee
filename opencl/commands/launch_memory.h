// The device memory that one launch needs besides its arguments. The caller holds the kernel's mutex.
#pragma once

#include "opencl/commands/ndrange.h"

struct OCL_LaunchMemoryRequest {
    const char* pszName;
    uint64_t uSize;
    cl_mem_flags uFlags;
    OCL_HeapKind eHeapKind = OCL_HeapKind::General;
    uint64_t uAlignment = sizeof(uint32_t);
    OCL_MemoryType eMemoryType = OCL_MemoryType::Visible;
};

// Null on failure.
OCL_LaunchMemory OCL_AllocLaunchMemory(OCL_Device& sDevice, const OCL_LaunchMemoryRequest& sRequest);

// Each answers false after a message.
bool OCL_CopyStructureArguments(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice);
bool OCL_ProvideSpillBuffer(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice);
bool OCL_ProvidePrintfBuffers(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice);
bool OCL_ProvideScratchBuffer(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice);
bool OCL_WriteSamplerStates(OCL_NDRangePayload& sLaunch, OCL_Device& sDevice);
