// The buffers through which kernels enqueue kernels. The first on-device queue makes them, under the global mutex, and
// they stay until teardown.
#pragma once

#include "opencl/memory/device_memory.h"

struct OCL_DeviceEnqueueMemory {
    OCL_DeviceMemInfo sShareds;
    OCL_DeviceMemInfo sSharedsWriteOffset;
    OCL_DeviceMemInfo sPDSData;
    OCL_DeviceMemInfo sPDSDataWriteOffset;
};

bool OCL_CreateDeviceEnqueueMemory();

// Null before the first on-device queue.
const OCL_DeviceEnqueueMemory* OCL_GetDeviceEnqueueMemory();
