// Kernel printf: the GPU stores records, and the thread that completes the launch formats them.
#pragma once

#include "opencl/core/objects.h"

#include <cstdint>

struct OCL_DeviceMemInfo;

inline constexpr uint32_t kPrintfBufferSize = 0x100000;

void OCL_CompletePrintf(const OCL_Kernel& sKernel, OCL_DeviceMemInfo* psBuffer, const void* pvMapping,
                        OCL_CommandQueue& sQueue);
