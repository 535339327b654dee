/*
 * Brings dma-buf memory into a context as a buffer object, and hands out an object's memory as a
 * dma-buf descriptor. The two entry points check their arguments before they touch an object or
 * the services. The other two functions carry an allocation to another connection by exporting it
 * and importing the descriptor at once.
 */
#include "opencl/memory/external_memory.h"

#include <unistd.h>

#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/image_formats.h"
#include "opencl/memory/mem_object.h"

namespace {

// A null or empty list counts as dma-buf. Otherwise the list must be exactly one pair and its
// terminator. The order of the tests keeps reads within a shorter list.
bool IsDmaBufImport(const cl_import_properties_arm* pProperties)
{
    return !pProperties || !pProperties[0] ||
           (pProperties[0] == CL_IMPORT_TYPE_ARM && pProperties[1] == CL_IMPORT_TYPE_DMA_BUF_ARM && !pProperties[2]);
}

// The request leaves uSize at 0, since the import fills in the size of the dma-buf.
bool ImportStorage(OCL_MemObject& sBuffer, int iFd)
{
    sBuffer.psBuffer->bExternalMemory = true;
    sBuffer.sDeviceMem = {.psDevice = sBuffer.psContext->psDevice,
                          .pszName = "OpenCL DMA Buffer Import",
                          .uFlags = sBuffer.uFlags,
                          .eHeapKind = OCL_HeapKind::DmaBuf,
                          .iFd = iFd};
    if (OCL_AllocDeviceMem(sBuffer.sDeviceMem) != ZOLSRV_OK) {
        NJ_ERROR("Failed to allocate device memory.");
        return false;
    }
    // The buffer can't reach past the imported memory. Asking for 8192 bytes of a 4096-byte
    // dma-buf gives 4096, while asking for 1000 keeps 1000.
    sBuffer.uSize = std::min(sBuffer.uSize, sBuffer.sDeviceMem.uSize);
    return true;
}

} // namespace

cl_mem QAV_clImportMemoryARM(cl_context hContext, cl_mem_flags uFlags, const cl_import_properties_arm* pProperties,
                             void* pvMemory, size_t uSize, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::ImportMemoryARM);
    const auto fail = [&](const char* pszWhy, cl_int iStatus) {
        NJ_ERROR("%s: %s", "QAV_clImportMemoryARM", pszWhy);
        return OCL_Fail(piErrorCode, iStatus);
    };

    if (!OCL_IsContextValid(hContext))
        return fail("Invalid context specified", CL_INVALID_CONTEXT);
    if (const cl_int err = OCL_ValidateMemFlags(uFlags, {}))
        return fail("Invalid flags", err);
    if (!IsDmaBufImport(pProperties))
        return fail("Invalid properties", CL_INVALID_PROPERTY);
    if (!pvMemory)
        return fail("Invalid memory argument", CL_INVALID_VALUE);

    // Owned here until it is registered, so each early return below also destroys the object.
    std::unique_ptr<OCL_MemObject> psBuffer =
        OCL_NewMemObject(*FromHandle(hContext), CL_MEM_OBJECT_BUFFER, uFlags, uSize);
    if (!psBuffer)
        return fail("Failed to allocate psMem", CL_OUT_OF_HOST_MEMORY);
    if (psBuffer->sMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("Failed to create mutex.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    // pvMemory points to the descriptor, not to the memory, and may be unaligned.
    if (!ImportStorage(*psBuffer, LoadUnaligned<int>(pvMemory)))
        return OCL_Fail(piErrorCode, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    // Registration comes last, when the mutex and the storage exist, so that the context never
    // holds a half-built object.
    if (OCL_MemObject* psRegistered = OCL_RegisterMemObject(std::move(psBuffer), piErrorCode))
        return psRegistered;
    return fail("Failed to append mem buffer to context", CL_MEM_OBJECT_ALLOCATION_FAILURE);
}

// The handle is a dma-buf descriptor, whichever type is asked for.
cl_int QAV_clGetMemHandleForTypeKHR(cl_mem hObject, cl_device_id hDevice, cl_external_memory_handle_type_khr,
                                    size_t uHandleSize, void* pvHandle, size_t* puHandleSize)
{
    if (uHandleSize < sizeof(int))
        return OCL_Refuse(CL_INVALID_VALUE, "Handle size is less than size needed to store the returned handle");
    if (!pvHandle)
        return OCL_Refuse(CL_INVALID_VALUE, "Handle ptr is invalid to store the returned handle");
    if (!OCL_IsDeviceValid(hDevice))
        return OCL_Refuse(CL_INVALID_DEVICE, "Invalid device.");
    if (OCL_ValidateMemObject(hObject))
        return OCL_Refuse(CL_INVALID_MEM_OBJECT, "Invalid memory object given to clGetMemHandleForType");

    const OCL_MemObject& sObject = *FromHandle(hObject);
    // A context has one device here, so a valid device other than that one is refused as well.
    if (sObject.psContext->psDevice != hDevice)
        return CL_INVALID_DEVICE;
    // The flag comes from the object's own record, not from its owner's.
    if (!sObject.sDeviceMem.bExportable)
        return OCL_Refuse(CL_INVALID_MEM_OBJECT, "Memory object is not exportable");

    // On success the descriptor passes to the caller, who has to close it.
    int iFd = -1;
    if (ZOLSRVDmaBufExportDevMem(sObject.sDeviceMem.psAllocation->hMemDesc, &iFd) != ZOLSRV_OK)
        return OCL_Refuse(CL_OUT_OF_RESOURCES, "Failed to export memory handle");
    StoreUnaligned(pvHandle, iFd);
    // The size is optional, and is written only on success.
    if (puHandleSize)
        *puHandleSize = sizeof(iFd);
    return CL_SUCCESS;
}

// Exports and imports in one step. On success psImported is a second allocation record for the
// same memory, and the caller has to release it.
ZOLSRV_ERROR OCL_TransferMemInfo(ZOLSRV_CONNECTION hConnection, const ZOLSRVMemInfo& sAllocation, MemAllocFlags uFlags,
                                 ZOLSRVMemInfo*& psImported)
{
    int iFd = -1;
    if (const ZOLSRV_ERROR eError = ZOLSRVDmaBufExportDevMem(sAllocation.hMemDesc, &iFd)) {
        NJ_ERROR("%s: Unable to export memory", __func__);
        return eError;
    }
    const ZOLSRV_ERROR eError = ZOLSRVDmaBufImportDevMemMIW(hConnection, OCL_GetDefaultDevice().sHeaps.hGeneral, iFd,
                                                            uFlags, "Imported DMA Buffer", &psImported);
    // Closed whether or not the import worked, so a failure leaks no descriptor. The imported
    // memory doesn't need it any longer.
    close(iFd);
    if (eError != ZOLSRV_OK)
        NJ_ERROR("%s: Unable to import memory", __func__);
    return eError;
}

// Overwrites the device, heap kind and allocation flags of the request, even if the transfer then
// fails. The allocation and size change only on success.
bool OCL_ImportMemInfo(const ZOLSRVMemInfo& sAllocation, OCL_DeviceMemInfo& sInfo)
{
    sInfo.psDevice = &OCL_GetDefaultDevice();
    sInfo.eHeapKind = OCL_HeapKind::DmaBuf;
    sInfo.uAllocFlags = MemAlloc::GpuInputOutput;
    ZOLSRVMemInfo* psImported = nullptr;
    if (OCL_TransferMemInfo(sInfo.psDevice->hConnection, sAllocation, sInfo.uAllocFlags, psImported) != ZOLSRV_OK) {
        NJ_ERROR("%s: Failed to import mem info", __func__);
        return false;
    }
    // The import mark sits in the deleter, so it stays with the pointer when the allocation is
    // moved.
    sInfo.psAllocation = OCL_Allocation(psImported, {.bImported = true});
    sInfo.uSize = psImported->uSize;
    return true;
}
