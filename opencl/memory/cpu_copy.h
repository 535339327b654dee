// Transfers that the CPU performs, between any two of host memory, buffers and images of either layout.
#pragma once

#include "opencl/memory/copy_region.h"

// Runs a copy or a fill under the locks of its objects, and leaves their cache and host-pointer state consistent. The
// queue is null for an object that is still being made.
cl_int OCL_SimulateTransfer(const OCL_CommandQueue* psQueue, const OCL_CopyRegion& sRegion);

// The size is a multiple of the pattern's.
void OCL_FillBytes(uint8_t* pvDest, uint64_t uSize, std::span<const uint8_t> pattern);
