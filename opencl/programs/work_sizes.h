// The choice and the check of a launch's work-group size.
#pragma once

#include "opencl/core/objects.h"
#include "platform/cvxwriter.h"

// A range as the application gives it; each array may be null.
struct OCL_NDRange {
    uint32_t uDimensions = 0;
    const size_t* puGlobalSizes = nullptr;
    const size_t* puOffsets = nullptr;
    const size_t* puLocalSizes = nullptr;
};

OCL_WorkSizes OCL_ComputeLocalWorkSize(const OCL_Kernel& sKernel, const OCL_NDRange& sRange);
// A launch that gives no local size takes the one that the kernel requires, if it requires all three sides.
bool OCL_GetRequiredWorkGroupSize(const OCL_Kernel& sKernel, std::array<size_t, 3>& auSizes);
cl_int OCL_CheckRequiredWorkGroupSize(const OCL_Kernel& sKernel, const size_t* puLocalSizes, uint32_t uDimensions);
