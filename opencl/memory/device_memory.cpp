/*
 * Builds the allocation flags for a request, gets the memory from the services, and maps and frees
 * it. OCL_AllocDeviceMem goes through AllocateOnce, which picks a heap, checks the free video
 * memory, works out the flags and chooses the services call; if that fails, a second attempt may
 * follow in Gtt memory. The request struct is also the result: flags, allocation, mapping and in
 * some cases size and memory type are written back into it.
 */
#include "opencl/memory/device_memory.h"

#include <bit>
#include <cstdio>

#include "common/services/export.h"
#include "opencl/memory/coherence.h"

namespace {

constexpr size_t kMaxAllocationName = 31;

// Bits that only this library asks the services for.
constexpr MemAllocFlags kSVMAllocation = 0x20000;
constexpr MemAllocFlags kGpuCached = 0x700;
constexpr MemAllocFlags kFirstPartition = 0x40000000000;
constexpr MemAllocFlags kSecondPartition = 0x80000000000;

uint64_t GetFreeSize(ZOLSRV_CONNECTION hConnection, OCL_MemoryType eType)
{
    // Zeroed first, so an entry that the services leave alone reads as no free memory.
    ZOLSRVVramStatus asStatus[kMemoryPoolCount] = {};
    ZOLSRVGetVramStatus(hConnection, asStatus);
    return asStatus[ToUnderlying(eType)].uFreeSize;
}

MemAllocFlags GetCPUAccess(cl_mem_flags uFlags)
{
    using namespace MemAlloc;
    if (!OCL_MemFlagsNeedCPUMapping(uFlags))
        return 0;
    if (uFlags & CL_MEM_HOST_READ_ONLY)
        return uFlags & CL_MEM_ALLOC_HOST_PTR ? CpuReadWrite : CpuRead;
    if (uFlags & CL_MEM_HOST_WRITE_ONLY)
        return CpuWrite;
    // CL_MEM_USE_HOST_PTR keeps the read access even if the host declared none, because
    // OCL_SyncToHostPtr reads the device copy with the CPU.
    return (uFlags & CL_MEM_HOST_NO_ACCESS) && !(uFlags & CL_MEM_USE_HOST_PTR) ? CpuWrite : CpuReadWrite;
}

// The host's access counts too, because the transfer engines serve it.
MemAllocFlags GetGPUAccess(cl_mem_flags uFlags)
{
    using namespace MemAlloc;
    // CL_MEM_READ_ONLY alone still gives GpuReadWrite, since the host may write; only together
    // with CL_MEM_HOST_READ_ONLY or CL_MEM_HOST_NO_ACCESS does it become GpuRead.
    const bool bHostWrites = !(uFlags & (CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_READ_ONLY));
    return bHostWrites || !(uFlags & CL_MEM_READ_ONLY) ? GpuReadWrite : GpuRead;
}

MemAllocFlags GetIncoherentCacheMode(cl_mem_flags uFlags, CacheCoherency eCoherency)
{
    using namespace MemAlloc;
    const auto cpuMode = [&](bool bCached) {
        return bCached && OCL_MemFlagsNeedCPUMapping(uFlags) ? CpuCacheIncoherent : 0;
    };
    // None and Emulated differ in the default for the CPU: None caches only on request, Emulated
    // unless told not to, and both only if the memory needs a mapping. Full does not reach this
    // switch, as OCL_GetAllocFlags returns before it.
    switch (eCoherency) {
    case CacheCoherency::None: return GpuCacheIncoherent | cpuMode(uFlags & CL_MEM_USE_CACHED_CPU_MEMORY_QAV);
    case CacheCoherency::CpuSnooping: return GpuCacheCoherent | CpuCacheIncoherent;
    case CacheCoherency::Emulated: return GpuCacheIncoherent | cpuMode(!(uFlags & CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV));
    default: return 0;
    }
}

std::optional<ZOLSRV_HEAP> ChooseHeap(const OCL_DeviceHeaps& sHeaps, OCL_HeapKind eKind)
{
    switch (eKind) {
    case OCL_HeapKind::General:
    case OCL_HeapKind::DmaBuf:
    case OCL_HeapKind::UserMemory: return sHeaps.hGeneral;
    case OCL_HeapKind::GeneralSVM: return sHeaps.hGeneralSVM;
    case OCL_HeapKind::USCCode: return sHeaps.hUSCCode;
    case OCL_HeapKind::PDS: return sHeaps.hPDS;
    case OCL_HeapKind::TextureState: return sHeaps.hTextureState;
    }
    NJ_ERROR("Unhandled heap %d", ToUnderlying(eKind));
    return std::nullopt;
}

ZOLSRV_ERROR CallServices(const OCL_DeviceMemInfo& sInfo, ZOLSRV_HEAP hHeap, ZOLSRVMemInfo** ppsMemInfo)
{
    char szName[kMaxAllocationName + 1];
    std::snprintf(szName, sizeof(szName), "%s", sInfo.pszName);

    const OCL_Device& sDevice = *sInfo.psDevice;
    // The order sets the priority: an import comes before the other two properties, and a
    // protected request that is also exportable takes the secure call.
    if (sInfo.eHeapKind == OCL_HeapKind::DmaBuf)
        return ZOLSRVDmaBufImportDevMemMIW(sDevice.hConnection, hHeap, sInfo.iFd, sInfo.uAllocFlags, szName,
                                           ppsMemInfo);
    if (sInfo.uFlags & CL_MEM_PROTECTED_QAV) {
        uint32_t uOnlyChunk = 0;
        return ZOLSRVAllocSecureDeviceMemMIW2(sDevice.hMemContext, hHeap, sInfo.uSize, ZOLSRVGetOSPageSize(), 1, 1,
                                              &uOnlyChunk, sInfo.uAllocFlags, szName, ppsMemInfo);
    }
    if (sInfo.bExportable) {
        return ZOLSRVAllocExportableDeviceMemMIW(sDevice.hConnection, hHeap, sInfo.uSize, sInfo.uAlignment,
                                                 sInfo.uAllocFlags, szName, ppsMemInfo);
    }
    return ZOLSRVSubAllocDeviceMemMIW(kNoPreAllocation, hHeap, sInfo.uSize, sInfo.uAlignment, sInfo.uAllocFlags, szName,
                                      ppsMemInfo);
}

ZOLSRV_ERROR AllocateOnce(OCL_DeviceMemInfo& sInfo)
{
    const OCL_Device& sDevice = *sInfo.psDevice;
    const std::optional<ZOLSRV_HEAP> hHeap = ChooseHeap(sDevice.sHeaps, sInfo.eHeapKind);
    // The alignment must be a power of two: 4096 passes, while 0 and 12 are refused.
    if (!hHeap || !std::has_single_bit(sInfo.uAlignment))
        return ZOLSRV_ERROR_INVALID_PARAMS;
    if (*hHeap == sDevice.sHeaps.hGeneral && OCL_IsVramShort(sInfo.uSize, sInfo.eMemoryType, sDevice))
        return ZOLSRV_ERROR_OUT_OF_MEMORY;

    // Worked out for each attempt, because the pool bits depend on the memory type, which the
    // second attempt changes.
    sInfo.uAllocFlags = OCL_GetAllocFlags(sInfo);
    ZOLSRVMemInfo* psMemInfo = nullptr;
    if (const ZOLSRV_ERROR eError = CallServices(sInfo, *hHeap, &psMemInfo))
        return eError;

    const bool bUserMemory = sInfo.eHeapKind == OCL_HeapKind::UserMemory;
    const bool bDmaBuf = sInfo.eHeapKind == OCL_HeapKind::DmaBuf;
    // Has to be set before the invalidate below, which does nothing without an allocation.
    sInfo.psAllocation = OCL_Allocation(psMemInfo, {.bImported = bDmaBuf || bUserMemory});
    if (bDmaBuf)
        sInfo.uSize = psMemInfo->uSize;

    // The CPU's caches may hold lines from the memory's last use.
    if (!bUserMemory && (sInfo.uAllocFlags & MemAlloc::CpuCacheMask) == MemAlloc::CpuCacheIncoherent) {
        // User memory is left out, since an invalidate could throw away data that the application
        // wrote and that is still in the cache.
        OCL_AddDeviceMemCacheOp(sInfo, 0, sInfo.uSize, CacheOp::Invalidate);
        OCL_RunCacheOpBatch(sDevice);
    }
    return ZOLSRV_OK;
}

} // namespace

void OCL_AllocationDeleter::operator()(ZOLSRVMemInfo* psMemInfo) const
{
    if (bImported && psMemInfo->hMemDesc)
        ZOLSRVFreeUserModeMemMIW(psMemInfo, psMemInfo->hMemDesc);
    else
        ZOLSRVFreeDeviceMemMIW(psMemInfo);
}

MemAllocFlags OCL_GetAllocFlags(const OCL_DeviceMemInfo& sRequest)
{
    using namespace MemAlloc;
    const OCL_Settings& sSettings = OCL_GetSettings();
    const cl_mem_flags uFlags = sRequest.uFlags;

    MemAllocFlags uResult = GetCPUAccess(uFlags) | GetGPUAccess(uFlags);
    if (sRequest.eHeapKind == OCL_HeapKind::GeneralSVM)
        uResult |= kSVMAllocation | CpuRead;
    if (sRequest.bForceCPUWrite || (uFlags & CL_MEM_USE_HOST_PTR))
        uResult |= CpuWrite;

    // These three leave the choice of the pool to the services.
    if (sRequest.uAllocHints & CL_MEM_ALLOC_GPU_UNCACHED_QAV)
        return uResult;
    // If both hints are set, the uncached one has already won.
    if (sRequest.uAllocHints & CL_MEM_ALLOC_GPU_CACHED_QAV)
        return uResult | kGpuCached;
    if (sRequest.bSVMCoherent || sSettings.eUseCacheCoherentMemoryType == CacheCoherency::Full)
        return uResult | GpuCacheCoherent | CpuCacheCoherent;

    uResult |= GetIncoherentCacheMode(uFlags, sSettings.eUseCacheCoherentMemoryType);
    // Gtt memory takes CpuCacheIncoherent whatever mode the settings gave. A GpuOnly request
    // without bEnableAllocInvMem ends in the last branch and becomes readable and writable by the
    // CPU.
    if (sRequest.eMemoryType == OCL_MemoryType::GpuOnly && sSettings.bEnableAllocInvMem)
        uResult |= PoolGpuOnly;
    else if (sRequest.eMemoryType == OCL_MemoryType::Gtt && sSettings.bEnableAllocGttMem)
        uResult = (uResult & ~CpuCacheMask) | PoolGtt | CpuCacheIncoherent;
    else
        uResult |= CpuReadWrite;

    if (sSettings.bEnablePartitionMem)
        uResult |= uFlags & CL_MEM_SECOND_PARTITION_QAV ? kSecondPartition : kFirstPartition;
    return uResult;
}

ZOLSRV_ERROR OCL_AllocDeviceMem(OCL_DeviceMemInfo& sInfo)
{
    const ZOLSRV_ERROR eError = AllocateOnce(sInfo);
    // Any error leads to the second attempt, not just a lack of memory. The type stays Gtt
    // afterwards, which later choices such as that of MovePieceByDMA rely on.
    if (eError == ZOLSRV_OK || !OCL_GetSettings().bEnableAllocGttMem || sInfo.eMemoryType == OCL_MemoryType::Gtt)
        return eError;
    sInfo.eMemoryType = OCL_MemoryType::Gtt;
    return AllocateOnce(sInfo);
}

bool OCL_MapDeviceMem(OCL_DeviceMemInfo& sInfo)
{
    // An existing mapping is kept, so repeated calls do not map again. The allocation must exist.
    if (!sInfo.sMapping)
        sInfo.sMapping = CPUMapping(*sInfo.psAllocation);
    return static_cast<bool>(sInfo.sMapping);
}

void OCL_FreeDeviceMem(OCL_DeviceMemInfo& sInfo)
{
    // The mapping goes first because it was made from the allocation.
    sInfo.sMapping.Reset();
    sInfo.psAllocation.reset();
}

bool OCL_IsVramShort(uint64_t uSize, OCL_MemoryType eType, const OCL_Device& sDevice)
{
    // A request for exactly the free size is not short. The figure is a snapshot, so an allocation
    // can still fail after this has returned false.
    return GetFreeSize(sDevice.hConnection, eType) < uSize;
}

NJ_EXPORT uint64_t OCL_GetVramVISFreeSize(ZOLSRV_CONNECTION hConnection)
{
    return GetFreeSize(hConnection, OCL_MemoryType::Visible);
}
