// Evaluates the values that a kernel expects in its shared registers. The caller holds the kernel's mutex, or is
// creating the kernel.
#pragma once

#include "opencl/core/objects.h"
#include "platform/cvxwriter.h"

struct OCL_NDRangePayload;

struct OCL_ConstantContext {
    OCL_Kernel* psKernel = nullptr;               // the launch's kernel or one of its children
    const OCL_NDRangePayload* psLaunch = nullptr; // null at kernel creation
};

// Stores the entry's value at that position of the area, unless the area is empty, and records its display name.
bool OCL_SetupKernelConstants(const OCL_ConstantLoad& sLoad, const OCL_ConstantContext& sContext, uint32_t uPosition,
                              std::span<uint32_t> area);
