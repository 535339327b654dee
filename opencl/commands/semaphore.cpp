// The life of a semaphore, and its import and export.
#include "opencl/commands/semaphore.h"

#include "opencl/core/entry_points.h"
#include "opencl/core/global_context.h"
#include "opencl/core/info.h"

#include <algorithm>

namespace {

constexpr size_t kMaxAssociatedDevices = 8;
constexpr cl_int kSemaphoreHasNoSignal = -1138;

struct SemaphoreRequest {
    std::span<const cl_semaphore_properties_khr> list; // with the terminator
    bool bHasType = false;
    std::optional<int32_t> iImportHandle;
};

bool RefuseQueryName(const char* pszWhat)
{
    NJ_ERROR("Passing %s in the properties array of clCreateSemaphoreWithProperties has no effect.", pszWhat);
    return false;
}

// The list is read no further than its first null entry.
bool CopyDeviceList(OCL_Semaphore& sSemaphore, const cl_device_id* phDevices)
{
    if (!phDevices)
        return false;
    const cl_device_id* phEnd = std::find(phDevices, phDevices + kMaxAssociatedDevices, nullptr);
    const bool bCopied = TryAllocating([&] { sSemaphore.ahDevices.assign(phDevices, phEnd); });
    if (!bCopied)
        NJ_ERROR("Unable to allocate semaphore associated devices array.");
    return bCopied;
}

bool ReadImportEntry(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest, const uint64_t* puEntry)
{
    if (puEntry) {
        sSemaphore.uHandleType = puEntry[0];
        sRequest.iImportHandle = static_cast<int32_t>(puEntry[1]);
    }
    return puEntry != nullptr;
}

bool ReadProperty(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest, cl_semaphore_properties_khr uKey,
                  cl_semaphore_properties_khr uValue)
{
    switch (uKey) {
    case CL_SEMAPHORE_TYPE_KHR:
        sRequest.bHasType = uValue == CL_SEMAPHORE_TYPE_BINARY_KHR;
        if (!sRequest.bHasType)
            NJ_ERROR("Unsupported semaphore type");
        return sRequest.bHasType;
    case CL_SEMAPHORE_CONTEXT_KHR: return RefuseQueryName("a cl_context");
    case CL_SEMAPHORE_REFERENCE_COUNT_KHR: return RefuseQueryName("a reference count");
    case CL_SEMAPHORE_PROPERTIES_KHR: return RefuseQueryName("a properties array");
    case CL_SEMAPHORE_IMPORT_HANDLE_QAV:
        return ReadImportEntry(sSemaphore, sRequest, reinterpret_cast<const uint64_t*>(uValue));
    case CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR: return true;
    case CL_DEVICE_HANDLE_LIST_KHR: return CopyDeviceList(sSemaphore, reinterpret_cast<const cl_device_id*>(uValue));
    case CL_SEMAPHORE_HANDLE_SYNC_FD_KHR:
        sSemaphore.uHandleType = uKey;
        sRequest.iImportHandle = static_cast<int32_t>(uValue);
        return true;
    default: NJ_ERROR("Unsupported property: %lu", static_cast<unsigned long>(uKey)); return false;
    }
}

bool ReadProperties(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest, const cl_semaphore_properties_khr* puList)
{
    const cl_semaphore_properties_khr* puKey = puList;
    while (*puKey != 0) {
        if (!ReadProperty(sSemaphore, sRequest, puKey[0], puKey[1]))
            return false;
        // The value of the export types is a list with a terminator of its own.
        const bool bList = *puKey++ == CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR;
        while (*puKey++ != 0 && bList) {
        }
    }
    if (!sRequest.bHasType) {
        NJ_ERROR("Semaphore properties array needs to set the CL_SEMAPHORE_TYPE_KHR.");
        return false;
    }
    sRequest.list = {puList, puKey + 1};
    return true;
}

bool CreateFences(OCL_Semaphore& sSemaphore, const SemaphoreRequest& sRequest)
{
    const ZOLSRV_CONNECTION hConnection = OCL_GetDefaultDevice().hConnection;
    if (const ZOLSRV_ERROR eError = sSemaphore.sTimeline.Create(hConnection, "TL_semaphore")) {
        NJ_ERROR("Failed to create timeline for new semaphore. (ZOLSRV_ERROR %d)", static_cast<int>(eError));
        return false;
    }
    if (!sRequest.iImportHandle)
        return true;

    auto psFence = std::make_shared<OCL_SemaphoreFence>(hConnection);
    if (const ZOLSRV_ERROR eError =
            ZOLSRVFenceImportI(hConnection, *sRequest.iImportHandle, FenceExportKind::SyncFile, &psFence->Out())) {
        NJ_ERROR("Failed to import semaphore. (ZOLSRV_ERROR %d)", static_cast<int>(eError));
        return false;
    }
    sSemaphore.apsPendingFences.push_back(std::move(psFence));
    return true;
}

ZOLSRV_ERROR OCL_FreeUnusedSemaphore(OCL_Semaphore& sSemaphore)
{
    if (const ZOLSRV_ERROR eError = sSemaphore.sTimeline.Destroy())
        NJ_ERROR("%s: Failed to free semaphore timeline. (ZOLSRV_ERROR %d)", __func__, static_cast<int>(eError));
    delete &sSemaphore;
    return ZOLSRV_OK;
}

// The export takes the place of a wait, so it consumes the fence.
cl_int ExportNewestFence(OCL_Semaphore& sSemaphore, int32_t& iHandle)
{
    const ScopedLock lock(sSemaphore.hMutex);
    if (sSemaphore.apsPendingFences.empty()) {
        NJ_ERROR("Can't export a semaphore that doesn't have an already enqueued signal.");
        return kSemaphoreHasNoSignal;
    }

    const OCL_Fence& fence = *sSemaphore.apsPendingFences.back();
    FenceExportKind eKind = FenceExportKind::None;
    if (const ZOLSRV_ERROR eError =
            ZOLSRVFenceExportI(fence.Connection(), fence.Get(), FenceExportKind::SyncFile, &iHandle, &eKind)) {
        NJ_ERROR("Failed to export new semaphore. (ZOLSRV_ERROR %d)", static_cast<int>(eError));
        return CL_OUT_OF_RESOURCES;
    }
    if (eKind != FenceExportKind::SyncFile) {
        NJ_ERROR("Unsupported export method requested.");
        ZOLSRVFenceExportDestroyI(fence.Connection(), iHandle, eKind);
        return CL_OUT_OF_RESOURCES;
    }
    sSemaphore.apsPendingFences.pop_back();
    return CL_SUCCESS;
}

} // namespace

OCL_SemaphoreFence::~OCL_SemaphoreFence()
{
    if (const ZOLSRV_ERROR eError = Reset())
        NJ_ERROR("%s: Failed to free semaphore fence. (ZOLSRV_ERROR %d)", "OCL_SemaphoreFence",
                 static_cast<int>(eError));
}

void OCL_DropReference(OCL_Semaphore& sSemaphore)
{
    if (sSemaphore.sRefCount.Decrement() == 0 &&
        OCL_QueueFreeUnusedObject(&sSemaphore, OCL_TaskFunction<OCL_FreeUnusedSemaphore>) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue unused object", "OCL_ReleaseSemaphore");
}

OCL_SharedFence OCL_GetOldestSemaphoreFence(const OCL_Semaphore& sSemaphore)
{
    const ScopedLock lock(sSemaphore.hMutex);
    return sSemaphore.apsPendingFences.empty() ? nullptr : sSemaphore.apsPendingFences.front();
}

cl_semaphore_khr QAV_clCreateSemaphoreWithPropertiesKHR(cl_context hContext,
                                                        const cl_semaphore_properties_khr* puProperties,
                                                        cl_int* piErrorCode)
{
    auto psSemaphore = OCL_GetGlobalContext() ? TryNew<OCL_Semaphore>() : nullptr;
    if (!psSemaphore) {
        NJ_ERROR("Unable to allocate semaphore object.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    }
    psSemaphore->psContext = FromHandle(hContext);

    if (!puProperties) {
        NJ_ERROR("No properties value");
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    }
    SemaphoreRequest sRequest;
    if (!ReadProperties(*psSemaphore, sRequest, puProperties)) {
        NJ_ERROR("Invalid properties value");
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    }
    if (!TryAllocating([&] { psSemaphore->auProperties.assign(sRequest.list.begin(), sRequest.list.end()); })) {
        NJ_ERROR("Unable to allocate semaphore properties array.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    }
    if (!CreateFences(*psSemaphore, sRequest))
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);

    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    return psSemaphore.release();
}

cl_int QAV_clRetainSemaphoreKHR(cl_semaphore_khr hSemaphore)
{
    if (!hSemaphore)
        return CL_INVALID_SEMAPHORE_KHR;
    FromHandle(hSemaphore)->sRefCount.Increment();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseSemaphoreKHR(cl_semaphore_khr hSemaphore)
{
    if (!hSemaphore)
        return CL_INVALID_VALUE;
    OCL_DropReference(*FromHandle(hSemaphore));
    return CL_SUCCESS;
}

cl_int QAV_clGetSemaphoreInfoKHR(cl_semaphore_khr hSemaphore, cl_semaphore_info_khr uName, size_t uSize, void* pvValue,
                                 size_t* puSizeOut)
{
    if (!hSemaphore) {
        NJ_ERROR("Invalid null semaphore.");
        return CL_INVALID_VALUE;
    }
    return OCL_GetInfo(*FromHandle(hSemaphore), {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetSemaphoreHandleForTypeKHR(cl_semaphore_khr hSemaphore, cl_device_id hDevice,
                                          cl_external_semaphore_handle_type_khr uHandleType, size_t uHandleSize,
                                          void* pvHandle, size_t* puSizeOut)
{
    if (puSizeOut)
        *puSizeOut = 0;
    if (!OCL_IsDeviceValid(hDevice)) {
        NJ_ERROR("Invalid device.");
        return CL_INVALID_DEVICE;
    }
    if (!hSemaphore)
        return CL_INVALID_SEMAPHORE_KHR;

    OCL_Semaphore& sSemaphore = *FromHandle(hSemaphore);
    if (!sSemaphore.ahDevices.empty() && std::ranges::count(sSemaphore.ahDevices, hDevice) == 0) {
        NJ_ERROR("Semaphore not associated with given device ID.");
        return CL_INVALID_DEVICE;
    }
    if (!(uHandleType & kSemaphoreSyncFileBit)) {
        NJ_ERROR("Semaphore export handle type not in supported list.");
        return CL_INVALID_VALUE;
    }
    if (!pvHandle) {
        NJ_ERROR("Argument 'handle' must not be null.");
        return CL_INVALID_VALUE;
    }

    int32_t iHandle = -1;
    if (uHandleSize < sizeof(iHandle))
        return CL_INVALID_VALUE;
    if (const cl_int err = ExportNewestFence(sSemaphore, iHandle))
        return err;
    StoreUnaligned(pvHandle, iHandle);
    if (puSizeOut)
        *puSizeOut = sizeof(iHandle);
    return CL_SUCCESS;
}
