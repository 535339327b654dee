// The creation of buffers and sub-buffers.

#include "common/services/arithmetic.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/dma.h"
#include "opencl/memory/host_copy.h"
#include "opencl/memory/image_formats.h"
#include "opencl/memory/mem_properties.h"

namespace {

// 128 MiB, or 134217728 bytes. A buffer of exactly this size does not count as too large.
constexpr uint64_t kLargestVisibleBuffer = 128 * 1024 * 1024;
// Extra bytes added to each allocation that is not marked CL_MEM_EXACT_SIZE_QAV; the buffer's own
// size does not include them.
constexpr uint64_t kBufferPadding = 8;
constexpr uint64_t kExactBufferAlignment = 32;

// The device's allocation limit applies only while GPU-only memory is disabled and the relax hint
// is absent. A size equal to the limit is accepted.
cl_int CheckBufferSizeLimit(uint64_t uSize, const OCL_MemProperties& sProperties)
{
    const bool bLimited =
        !OCL_GetSettings().bEnableAllocInvMem && !(sProperties.uAllocHints & CL_MEM_ALLOC_RELAX_REQUIREMENTS_QAV);

    // No pool comes near the upper half of the address range, and below it no padding can wrap.
    return uSize > (bLimited ? OCL_GetMaxAllocationSize() : UINT64_MAX / 2) ? CL_INVALID_BUFFER_SIZE : CL_SUCCESS;
}

// Chooses GPU-only memory for a buffer above 128 MiB, or for a smaller one that exceeds the
// visible video memory still free. CL_MEM_USE_HOST_PTR rules it out. The size compared here is the
// one without padding.
bool WantsGpuOnlyMemory(const OCL_MemObject& sBuffer)
{
    return OCL_GetSettings().bEnableAllocInvMem && !(sBuffer.uFlags & CL_MEM_USE_HOST_PTR) &&
           (sBuffer.uSize > kLargestVisibleBuffer ||
            sBuffer.uSize > OCL_GetVramVISFreeSize(sBuffer.psContext->psDevice->hConnection));
}

// GPU-only memory is moved in whole granules of the AXI engine.
cl_int RequestGpuOnlyMemory(OCL_DeviceMemInfo& sRequest)
{
    uint32_t uAddressAlignment = 1;
    uint32_t uGranule = 1;
    if (ZOLSRVDmaDeviceParams(sRequest.psDevice->hAXIDMAContext, &uAddressAlignment, &uGranule) != ZOLSRV_OK) {
        NJ_ERROR("[OpenCL AXI Ctx Failed] ZOLSRVDmaDeviceParams failed");
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;
    }
    // Only the request grows, not the buffer's own size. With a granule of 64, a 100-byte buffer
    // padded to 108 asks for 128 bytes.
    sRequest.uSize = AlignUp(sRequest.uSize, uGranule);
    sRequest.eMemoryType = OCL_MemoryType::GpuOnly;
    return CL_SUCCESS;
}

// The CPU cannot write this storage directly, so initial data goes into the staging copy and is
// transferred from there. The staging copy is made even without initial data.
bool SetUpGpuOnlyStorage(OCL_MemObject& sBuffer, const void* pvInitialData)
{
    if (!OCL_AllocStagingCopy(sBuffer))
        return false;
    if (!pvInitialData)
        return true;

    std::memcpy(sBuffer.sStagingCopy.Data(), pvInitialData, sBuffer.uSize);
    // Records the CPU as the last writer before the transfer that reads the staging copy begins.
    OCL_SetMemObjectCacheState(sBuffer, CacheWriter::CPU);
    if (OCL_StoreStagingRange(sBuffer, 0, sBuffer.uSize))
        return true;
    NJ_ERROR("[OCL AXI DMA] Transfer failed in OCL_CreateBuffer");
    return false;
}

bool SetUpVisibleStorage(OCL_MemObject& sBuffer, const void* pvInitialData)
{
    OCL_DeviceMemInfo& sMemory = sBuffer.sDeviceMem;
    // A mapping is kept only when the flags call for one, and never for an imported dma-buf.
    const bool bKeepMapping = OCL_MemFlagsNeedCPUMapping(sBuffer.uFlags) && sMemory.eHeapKind != OCL_HeapKind::DmaBuf;
    // Initial data needs a mapping even when none is to be kept; that one lasts for the copy and
    // is dropped below.
    if ((bKeepMapping || pvInitialData) && !OCL_MapDeviceMem(sMemory))
        return false;
    if (pvInitialData) {
        std::memcpy(sMemory.sMapping.Get(), pvInitialData, sBuffer.uSize);
        OCL_SetMemObjectCacheState(sBuffer, CacheWriter::CPU);
    }
    if (!bKeepMapping)
        sMemory.sMapping.Reset();
    return true;
}

// Builds the request, may turn it into a GPU-only one, allocates, and then prepares the storage
// according to where it ended up. A 100-byte buffer asks for 108 bytes, or for exactly 100 with
// CL_MEM_EXACT_SIZE_QAV.
cl_int AllocateStorage(OCL_MemObject& sBuffer, const OCL_MemProperties& sProperties, const void* pvHost)
{
    const bool bExact = sBuffer.uFlags & CL_MEM_EXACT_SIZE_QAV;
    const bool bImport = sProperties.iFd && !bExact;
    OCL_DeviceMemInfo& sMemory = sBuffer.sDeviceMem;
    sMemory = {
        .psDevice = sBuffer.psContext->psDevice,
        .pszName = "OpenCL Memory Buffer",
        .uSize = sBuffer.uSize + (bExact ? 0 : kBufferPadding),
        .uAlignment = bExact ? kExactBufferAlignment : kBufferAlignment,
        .uFlags = sBuffer.uFlags,
        .eHeapKind = bImport ? OCL_HeapKind::DmaBuf : OCL_HeapKind::General,
        .uAllocHints = sProperties.uAllocHints,
        .iFd = sProperties.iFd.value_or(-1),
        .bExportable = sProperties.bExportable,
    };
    // Has to come after the request is filled in, because RequestGpuOnlyMemory reads its device
    // and rounds up the size that already includes the padding.
    if (WantsGpuOnlyMemory(sBuffer)) {
        if (const cl_int err = RequestGpuOnlyMemory(sMemory))
            return err;
    }
    if (OCL_AllocDeviceMem(sMemory) != ZOLSRV_OK) {
        NJ_ERROR("Failed to allocate device memory.");
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;
    }

    // A dma-buf can be smaller than the application said.
    sBuffer.uSize = std::min(sBuffer.uSize, sMemory.uSize);
    // Read back from the request after the allocation, like the size above, so the buffer
    // describes what it was given.
    sBuffer.uAlignment = sMemory.uAlignment;
    sBuffer.eHostPtrMode = OCL_HostPtrMode::DeviceStorage;

    // Allocation hints and full coherency overrule the pool that was asked for, so the services are asked.
    const void* pvInitialData = sBuffer.uFlags & CL_MEM_COPY_HOST_PTR ? pvHost : nullptr;
    // For CL_MEM_USE_HOST_PTR the initial data is null here, so nothing is copied; PlaceBuffer
    // sets bHostNewer for that case instead.
    const bool bReady = OCL_IsMemObjectGpuInvisible(sBuffer) ? SetUpGpuOnlyStorage(sBuffer, pvInitialData)
                                                             : SetUpVisibleStorage(sBuffer, pvInitialData);
    return bReady ? CL_SUCCESS : CL_MEM_OBJECT_ALLOCATION_FAILURE;
}

// Without CL_MEM_USE_HOST_PTR the buffer gets its own storage. With it, a pointer into an SVM
// allocation makes the buffer a window on that allocation, and any other pointer gets device
// storage beside the application's memory.
cl_int PlaceBuffer(OCL_MemObject& sBuffer, const OCL_MemProperties& sProperties, void* pvHost)
{
    if (!(sBuffer.uFlags & CL_MEM_USE_HOST_PTR))
        return AllocateStorage(sBuffer, sProperties, pvHost);

    sBuffer.psSVMAllocation = OCL_FindSVMAllocation(*sBuffer.psContext, pvHost);
    if (sBuffer.psSVMAllocation) {
        sBuffer.uOffset = sBuffer.psSVMAllocation->OffsetOf(pvHost);
        // The whole buffer must lie inside the SVM allocation. A pointer 256 bytes into an
        // allocation of 1024 leaves 768, so a size of 800 is refused.
        if (!RangeFits(sBuffer.uOffset, sBuffer.uSize, sBuffer.psSVMAllocation->sDeviceMem.uSize))
            return CL_INVALID_BUFFER_SIZE;
    } else if (const cl_int err = AllocateStorage(sBuffer, sProperties, pvHost)) {
        return err;
    }
    // Set after AllocateStorage, which writes DeviceStorage into the same field; in the other
    // order this mode would be lost.
    sBuffer.eHostPtrMode = OCL_HostPtrMode::UserMemory;
    sBuffer.pvUserHostPtr = static_cast<uint8_t*>(pvHost);
    // The contents are still in the application's memory at this point, as no step above has
    // copied them.
    sBuffer.bHostNewer = true;
    return CL_SUCCESS;
}

// The order of the tests decides the status: a region that leaves the parent gives
// CL_INVALID_VALUE even when its origin is misaligned too. After success psRegion is known not to
// be null.
cl_int CheckSubBufferRegion(const OCL_MemObject& sParent, cl_buffer_create_type eType, const cl_buffer_region* psRegion)
{
    if (eType != CL_BUFFER_CREATE_TYPE_REGION) {
        NJ_ERROR("Invalid buffer create type.");
        return CL_INVALID_VALUE;
    }
    if (!psRegion) {
        NJ_ERROR("Invalid buffer create info parameter.");
        return CL_INVALID_VALUE;
    }
    if (psRegion->size == 0)
        return CL_INVALID_BUFFER_SIZE;
    if (!RangeFits(psRegion->origin, psRegion->size, sParent.uSize))
        return CL_INVALID_VALUE;
    return psRegion->origin % kBufferAlignment ? CL_MISALIGNED_SUB_BUFFER_OFFSET : CL_SUCCESS;
}

// Starts from the parent's low 32 bits and replaces a group of access flags only where the caller
// gave one of that group. A parent with READ_WRITE | HOST_WRITE_ONLY and a given READ_ONLY yield
// READ_ONLY | HOST_WRITE_ONLY. Given flags outside both groups are dropped.
cl_mem_flags InheritFlags(cl_mem_flags uGiven, cl_mem_flags uParent)
{
    cl_mem_flags uFlags = Low32(uParent);
    for (const cl_mem_flags uGroup : {kDeviceAccessFlags, kHostAccessFlags}) {
        if (uGiven & uGroup)
            uFlags = (uFlags & ~uGroup) | (uGiven & uGroup);
    }
    return uFlags;
}

} // namespace

cl_mem QAV_clCreateBufferWithProperties(cl_context hContext, const cl_mem_properties* pProperties, cl_mem_flags uFlags,
                                        size_t uSize, void* pvHost, cl_int* piErrorCode)
{
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_INVALID_MEM_OBJECT);

    const APITrace trace(TraceId::CreateBuffer);
    if (!OCL_IsContextValid(hContext)) {
        NJ_ERROR("Invalid context specified in clCreateBuffer (%p)", static_cast<void*>(hContext));
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    }
    OCL_MemProperties sProperties;
    // Parsed before the size and flag checks because both use the result: the allocation hints can
    // lift the size limit, and an imported descriptor affects which flags are valid.
    if (const cl_int err = OCL_ParseMemProperties(pProperties, PropertyTarget::Buffer, sProperties))
        return OCL_Fail(piErrorCode, err);
    if (const cl_int err = CheckBufferSizeLimit(uSize, sProperties))
        return OCL_Fail(piErrorCode, err);
    if (const cl_int err = OCL_ValidateMemFlags(uFlags, {.pvHost = pvHost, .bImport = sProperties.iFd.has_value()})) {
        NJ_ERROR("Invalid flags.");
        return OCL_Fail(piErrorCode, err);
    }
    // A size of 0 is required with CL_MEM_USE_NATIVE_HANDLE_QAV and refused without it.
    if ((uSize == 0) != ((uFlags & CL_MEM_USE_NATIVE_HANDLE_QAV) != 0))
        return OCL_Fail(piErrorCode, CL_INVALID_BUFFER_SIZE);

    // The unique_ptr owns the record until it is registered, so each early return below frees it.
    std::unique_ptr<OCL_MemObject> psBuffer =
        OCL_NewMemObject(*FromHandle(hContext), CL_MEM_OBJECT_BUFFER, uFlags, uSize);
    if (!psBuffer) {
        NJ_ERROR("Failed to allocate psMemBuffer in clCreateBuffer.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    if (psBuffer->sMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("Failed to create mem obj mutex.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    psBuffer->aProperties.assign(sProperties.list.begin(), sProperties.list.end());
    psBuffer->psBuffer->bExternalMemory = sProperties.iFd || sProperties.bExportable;
    if (const cl_int err = PlaceBuffer(*psBuffer, sProperties, pvHost))
        return OCL_Fail(piErrorCode, err);

    // Comes last, so that the context receives only a finished buffer. Ownership moves with the
    // call, and psBuffer must not be used afterwards.
    OCL_MemObject* psRegistered = OCL_RegisterMemObject(std::move(psBuffer), piErrorCode);
    if (!psRegistered)
        NJ_ERROR("Failed to append mem buffer to context");
    return psRegistered;
}

cl_mem QAV_clCreateBuffer(cl_context hContext, cl_mem_flags uFlags, size_t uSize, void* pvHost, cl_int* piErrorCode)
{
    return QAV_clCreateBufferWithProperties(hContext, nullptr, uFlags, uSize, pvHost, piErrorCode);
}

// Allocates no device memory: the new record describes a range of the parent's storage.
cl_mem QAV_clCreateSubBuffer(cl_mem hParent, cl_mem_flags uFlags, cl_buffer_create_type eType, const void* pvInfo,
                             cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateSubBuffer);
    if (const cl_int err = OCL_ValidateMemObject(hParent)) {
        NJ_ERROR("Invalid buffer given to clCreateSubBuffer");
        return OCL_Fail(piErrorCode, err);
    }
    OCL_MemObject& sParent = *FromHandle(hParent);
    // A sub-buffer cannot be divided again, so a parent is always a top-level buffer and one step
    // reaches the owner.
    if (!sParent.IsBuffer() || sParent.Parent())
        return OCL_Fail(piErrorCode, CL_INVALID_MEM_OBJECT);
    if (const cl_int err = OCL_ValidateMemFlags(uFlags, {.psParent = &sParent})) {
        NJ_ERROR("Invalid flags.");
        return OCL_Fail(piErrorCode, err);
    }
    const auto* psRegion = static_cast<const cl_buffer_region*>(pvInfo);
    if (const cl_int err = CheckSubBufferRegion(sParent, eType, psRegion))
        return OCL_Fail(piErrorCode, err);

    std::unique_ptr<OCL_MemObject> psSub = OCL_NewMemObject(*sParent.psContext, CL_MEM_OBJECT_BUFFER,
                                                            InheritFlags(uFlags, sParent.uFlags), psRegion->size);
    if (!psSub) {
        NJ_ERROR("Failed to allocate psBufferData.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    // Takes a counted reference, which keeps the parent alive as long as the sub-buffer. The plain
    // pointer psOwner below relies on it.
    psSub->psBuffer->psParent = OCL_Ref(&sParent);
    psSub->psOwner = &sParent;
    psSub->uOffset = psSub->uOffsetInOwner = psRegion->origin;
    psSub->eHostPtrMode = sParent.eHostPtrMode;
    return OCL_RegisterMemObject(std::move(psSub), piErrorCode);
}
