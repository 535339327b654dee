// The driver's own compute programs, which fence, flush and report in the control stream. They are made with the
// device and never change.
#pragma once

#include "opencl/programs/kernel.h"

struct OCL_InternalKernels {
    std::vector<HeapBlockPtr> apsBlocks;
};

// Also encodes the device's stream entries and fills its static control stream, so the static buffers come first.
bool OCL_CreateInternalKernels(OCL_Device& sDevice);
