// Device allocations of the OpenCL library: the choice of heap, pool and allocation flags. Any thread may allocate and
// free; only the first cache operation on new memory takes a lock, the global cache-operation mutex.
#pragma once

#include "common/services/device_memory.h"
#include "opencl/core/objects.h"

// Also the index of the pool's record in the video-memory status.
enum class OCL_MemoryType : uint32_t { Visible = 0, GpuOnly = 1, Gtt = 2 };

enum class OCL_HeapKind : uint32_t {
    General = 1,
    GeneralSVM = 2,
    USCCode = 3,
    PDS = 4,
    TextureState = 5,
    DmaBuf = 6,     // imported into the General heap
    UserMemory = 7, // in the General heap
};

// The flags of the driver's own buffers that the CPU fills for the GPU to read.
inline constexpr cl_mem_flags kGPUInputMemFlags = CL_MEM_READ_ONLY | CL_MEM_HOST_WRITE_ONLY;

struct OCL_AllocationDeleter {
    bool bImported = false;
    void operator()(ZOLSRVMemInfo* psMemInfo) const;
};
using OCL_Allocation = std::unique_ptr<ZOLSRVMemInfo, OCL_AllocationDeleter>;

// The caller fills the request, and OCL_AllocDeviceMem the result. The record owns the allocation and its mapping.
struct OCL_DeviceMemInfo {
    OCL_Device* psDevice = nullptr;
    const char* pszName = "";
    uint64_t uSize = 0; // an import replaces it with the size of the dma-buf
    uint64_t uAlignment = 4;
    cl_mem_flags uFlags = 0;
    OCL_HeapKind eHeapKind = OCL_HeapKind::General;
    OCL_MemoryType eMemoryType = OCL_MemoryType::Visible; // becomes Gtt when the allocation is retried there
    cl_bitfield uAllocHints = 0;                          // the value of CL_MEM_ALLOC_FLAGS_QAV
    int iFd = -1;                                         // for OCL_HeapKind::DmaBuf
    bool bExportable = false;
    bool bSVMCoherent = false;
    bool bForceCPUWrite = false;

    MemAllocFlags uAllocFlags = 0;
    OCL_Allocation psAllocation;
    CPUMapping sMapping; // empty until OCL_MapDeviceMem

    DeviceAddress DevAddr() const { return psAllocation ? psAllocation->uDevVAddr : 0; }
};

ZOLSRV_ERROR OCL_AllocDeviceMem(OCL_DeviceMemInfo& sInfo);

// Opens sMapping, which lasts as long as the allocation.
[[nodiscard]] bool OCL_MapDeviceMem(OCL_DeviceMemInfo& sInfo);

// Frees the allocation ahead of the record. The request stays.
void OCL_FreeDeviceMem(OCL_DeviceMemInfo& sInfo);

MemAllocFlags OCL_GetAllocFlags(const OCL_DeviceMemInfo& sRequest);
bool OCL_IsVramShort(uint64_t uSize, OCL_MemoryType eType, const OCL_Device& sDevice);

constexpr bool OCL_MemFlagsNeedCPUMapping(cl_mem_flags uFlags)
{
    return !(uFlags & CL_MEM_PROTECTED_QAV) &&
           (!(uFlags & CL_MEM_HOST_NO_ACCESS) || (uFlags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_USE_HOST_PTR)));
}

extern "C" uint64_t OCL_GetVramVISFreeSize(ZOLSRV_CONNECTION hConnection);
