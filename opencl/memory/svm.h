// Shared virtual memory. The context's map of allocations traces any pointer back to its record.
#pragma once

#include <atomic>

#include "opencl/core/ref_count.h"
#include "opencl/memory/device_memory.h"

// Besides the application, buffers placed on it, commands and kernel arguments hold references.
struct OCL_SVMAllocation {
    uint8_t* HostBase() const { return sDeviceMem.sMapping.Get(); }
    uint64_t OffsetOf(const void* pvPointer) const { return static_cast<const uint8_t*>(pvPointer) - HostBase(); }

    OCL_RefCount sRefCount;
    OCL_Context* psContext = nullptr;
    OCL_DeviceMemInfo sDeviceMem; // its size and flags are the application's
    std::atomic<cl_map_flags> uMapFlags = 0;
    std::atomic<uint32_t> uMapCount = 0;
    std::atomic<bool> bFreedByApplication = false;
};

void OCL_DropReference(OCL_SVMAllocation& sAllocation);

// The allocation that contains the pointer, or none.
OCL_Ref<OCL_SVMAllocation> OCL_FindSVMAllocation(const OCL_Context& sContext, const void* pvPointer);

// Drops the application's reference on the allocation that begins at the pointer, if it still has one. Any other
// pointer frees nothing.
void OCL_ReleaseSVMAllocation(const OCL_Context& sContext, const void* pvPointer);
