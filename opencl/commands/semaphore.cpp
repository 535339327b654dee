// The life of a semaphore, and its import and export.
#include "opencl/commands/semaphore.h"

#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/global_context.h"
#include "opencl/core/info.h"

#include <algorithm>

namespace {

// What the property list asked for, as far as it is needed only during creation. The flags serve
// to refuse a property given twice and to notice a missing type. The span points into the caller's
// array, so it must not outlive the call.
struct SemaphoreRequest {
    std::span<const cl_semaphore_properties_khr> list; // with the terminator
    bool bHasType = false;
    bool bHasDevices = false;
    bool bHasExportTypes = false;
    std::optional<int32_t> iImportHandle;
};

// These names are for queries with QAV_clGetSemaphoreInfoKHR, so a creation list that holds one of
// them fails.
cl_int RefuseQueryName(const char* pszWhat)
{
    NJ_ERROR("Passing %s in the properties array of clCreateSemaphoreWithProperties has no effect.", pszWhat);
    return CL_INVALID_PROPERTY;
}

// A semaphore belongs to at most one device, which must be its context's.
cl_int CopyDeviceList(OCL_Semaphore& sSemaphore, std::span<const cl_semaphore_properties_khr> devices)
{
    // An empty list is refused here too, and so is the right device named twice.
    if (devices.size() != 1 || reinterpret_cast<cl_device_id>(devices[0]) != sSemaphore.psContext->psDevice) {
        NJ_ERROR("Semaphore device list must name exactly one device of its context.");
        return CL_INVALID_DEVICE;
    }
    if (!TryAllocating([&] { sSemaphore.ahDevices = {reinterpret_cast<cl_device_id>(devices[0])}; })) {
        NJ_ERROR("Unable to allocate semaphore associated devices array.");
        return CL_OUT_OF_HOST_MEMORY;
    }
    return CL_SUCCESS;
}

// The entries up to the terminator that ends a list-valued property.
std::span<const cl_semaphore_properties_khr> ListAt(const cl_semaphore_properties_khr* puFirst)
{
    // No length comes with the list, so the zero that ends it is required. A zero in first place
    // gives an empty span.
    const cl_semaphore_properties_khr* puEnd = puFirst;
    while (*puEnd != 0)
        ++puEnd;
    return {puFirst, puEnd};
}

cl_int ReadImport(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest, uint64_t uHandleType, int32_t iHandle)
{
    // Both import properties arrive here, so a list with one of each is refused just like one that
    // repeats the same property.
    if (sRequest.iImportHandle) {
        NJ_ERROR("Semaphore properties array names more than one handle to import.");
        return CL_INVALID_PROPERTY;
    }
    sSemaphore.uHandleType = uHandleType;
    sRequest.iImportHandle = iHandle;
    return CL_SUCCESS;
}

// An empty list of types leaves the semaphore closed to export.
cl_int ReadExportTypes(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest,
                       std::span<const cl_semaphore_properties_khr> types)
{
    // all_of holds for an empty list, so an export property followed directly by its zero is
    // accepted. A second export property is refused even if it repeats the first.
    if (sRequest.bHasExportTypes ||
        !std::ranges::all_of(types, [](auto uType) { return uType == CL_SEMAPHORE_HANDLE_SYNC_FD_KHR; })) {
        NJ_ERROR("Semaphore export handle type not in supported list.");
        return CL_INVALID_PROPERTY;
    }
    sRequest.bHasExportTypes = true;
    sSemaphore.bExportable = !types.empty();
    return CL_SUCCESS;
}

cl_int ReadDevices(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest,
                   std::span<const cl_semaphore_properties_khr> devices)
{
    // Both names of the device list share this flag, so giving one list under each name is
    // refused, even for the same device.
    if (sRequest.bHasDevices) {
        NJ_ERROR("Semaphore properties array names its devices twice.");
        return CL_INVALID_PROPERTY;
    }
    sRequest.bHasDevices = true;
    return CopyDeviceList(sSemaphore, devices);
}

// Reads the property at puNext and moves puNext past its value.
cl_int ReadProperty(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest, const cl_semaphore_properties_khr*& puNext)
{
    const cl_semaphore_properties_khr uKey = *puNext++;
    // The earlier revision of the extension named the device list as memory properties name theirs.
    const bool bDevices = uKey == CL_SEMAPHORE_DEVICE_HANDLE_LIST_KHR || uKey == CL_DEVICE_HANDLE_LIST_KHR;
    if (bDevices || uKey == CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR) {
        const std::span<const cl_semaphore_properties_khr> values = ListAt(puNext);
        // Steps over the values and their own terminator. In {device list, d, 0, type, binary, 0}
        // the values start at index 1 and there is one of them, so reading goes on at 1 + 1 + 1 =
        // 3, the type. ReadProperties would take the inner zero for the end of the whole list if
        // it were left in place.
        puNext = values.data() + values.size() + 1;
        return bDevices ? ReadDevices(sSemaphore, sRequest, values) : ReadExportTypes(sSemaphore, sRequest, values);
    }

    const cl_semaphore_properties_khr uValue = *puNext++;
    switch (uKey) {
    case CL_SEMAPHORE_TYPE_KHR:
        // Tested before the value is looked at, so a second type is refused even when it repeats
        // the first.
        if (sRequest.bHasType) {
            NJ_ERROR("Semaphore properties array sets the CL_SEMAPHORE_TYPE_KHR twice.");
            return CL_INVALID_PROPERTY;
        }
        sRequest.bHasType = uValue == CL_SEMAPHORE_TYPE_BINARY_KHR;
        if (!sRequest.bHasType)
            NJ_ERROR("Unsupported semaphore type");
        return sRequest.bHasType ? CL_SUCCESS : CL_INVALID_PROPERTY;
    case CL_SEMAPHORE_CONTEXT_KHR: return RefuseQueryName("a cl_context");
    case CL_SEMAPHORE_REFERENCE_COUNT_KHR: return RefuseQueryName("a reference count");
    case CL_SEMAPHORE_PROPERTIES_KHR: return RefuseQueryName("a properties array");
    // The value is the address of two 64-bit words: the handle type, then the handle, which is cut
    // to 32 bits. A null address is refused.
    case CL_SEMAPHORE_IMPORT_HANDLE_QAV: {
        const auto* puEntry = reinterpret_cast<const uint64_t*>(uValue);
        return puEntry ? ReadImport(sSemaphore, sRequest, puEntry[0], static_cast<int32_t>(puEntry[1]))
                       : CL_INVALID_PROPERTY;
    }
    // The name itself serves as the handle type here, and the value is the file descriptor.
    case CL_SEMAPHORE_HANDLE_SYNC_FD_KHR: return ReadImport(sSemaphore, sRequest, uKey, static_cast<int32_t>(uValue));
    default: NJ_ERROR("Unsupported property: %lu", static_cast<unsigned long>(uKey)); return CL_INVALID_PROPERTY;
    }
}

// Goes through the list one property at a time, with ReadProperty moving the position. The
// semaphore may be partly filled in when this fails, so the caller has to discard it.
cl_int ReadProperties(OCL_Semaphore& sSemaphore, SemaphoreRequest& sRequest, const cl_semaphore_properties_khr* puList)
{
    const cl_semaphore_properties_khr* puNext = puList;
    while (*puNext != 0) {
        if (const cl_int err = ReadProperty(sSemaphore, sRequest, puNext))
            return err;
    }
    // The type is the one property that must be given, so a list of the terminator alone ends
    // here. The error differs from the CL_INVALID_PROPERTY of a type that is given but not
    // supported.
    if (!sRequest.bHasType) {
        NJ_ERROR("Semaphore properties array needs to set the CL_SEMAPHORE_TYPE_KHR.");
        return CL_INVALID_VALUE;
    }
    // puNext rests on the final zero, and the extra one takes it into the span.
    sRequest.list = {puList, puNext + 1};
    return CL_SUCCESS;
}

// Gives the semaphore its timeline and, for an import, its first pending fence. That fence counts
// like an enqueued signal, so it can be waited for or exported before any signal is enqueued here.
bool CreateFences(OCL_Semaphore& sSemaphore, const SemaphoreRequest& sRequest)
{
    const ZOLSRV_CONNECTION hConnection = OCL_GetDefaultDevice().hConnection;
    if (const ZOLSRV_ERROR eError = sSemaphore.sTimeline.Create(hConnection, "TL_semaphore")) {
        NJ_ERROR("Failed to create timeline for new semaphore. (ZOLSRV_ERROR %d)", static_cast<int>(eError));
        return false;
    }
    if (!sRequest.iImportHandle)
        return true;

    // Shared, so that a caller of OCL_GetOldestSemaphoreFence can go on using the fence after it
    // has left the pending ones.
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
    // The removal comes first, while nothing has been torn down yet, so that a failed attempt can
    // be repeated from the start.
    if (!sSemaphore.psContext->sSemaphores.Remove(&sSemaphore)) {
        NJ_ERROR("Failed to remove semaphore from context's semaphore list.");
        return ZOLSRV_ERROR_RETRY;
    }
    // This failure is only logged. The semaphore is off the list by now, so a repeated attempt
    // would fail at the removal.
    if (const ZOLSRV_ERROR eError = sSemaphore.sTimeline.Destroy())
        NJ_ERROR("%s: Failed to free semaphore timeline. (ZOLSRV_ERROR %d)", __func__, static_cast<int>(eError));
    delete &sSemaphore;
    return ZOLSRV_OK;
}

// The export takes the place of a wait, so it consumes the fence.
cl_int ExportNewestFence(OCL_Semaphore& sSemaphore, int32_t& iHandle)
{
    // Held from the look at the pending fences to the pop, so that two exports cannot hand out the
    // same fence.
    const ScopedLock lock(sSemaphore.hMutex);
    if (sSemaphore.apsPendingFences.empty()) {
        // A sync file stands for a signal that is on its way, so there is nothing to export yet.
        NJ_ERROR("Can't export a semaphore that doesn't have an already enqueued signal.");
        return CL_INVALID_OPERATION;
    }

    // The export takes the newest fence, at the back, while OCL_GetOldestSemaphoreFence looks at
    // the front. The reference holds until the pop below destroys that entry.
    const OCL_Fence& fence = *sSemaphore.apsPendingFences.back();
    FenceExportKind eKind = FenceExportKind::None;
    // On failure the fence stays pending, so a later export or wait can still use it.
    if (const ZOLSRV_ERROR eError =
            ZOLSRVFenceExportI(fence.Connection(), fence.Get(), FenceExportKind::SyncFile, &iHandle, &eKind)) {
        NJ_ERROR("Failed to export new semaphore. (ZOLSRV_ERROR %d)", static_cast<int>(eError));
        return CL_OUT_OF_RESOURCES;
    }
    // The call reports which kind of handle it made. One of another kind is destroyed here,
    // because the caller sees only an error and would not know of it. The fence stays pending in
    // this case too.
    if (eKind != FenceExportKind::SyncFile) {
        NJ_ERROR("Unsupported export method requested.");
        ZOLSRVFenceExportDestroyI(fence.Connection(), iHandle, eKind);
        return CL_OUT_OF_RESOURCES;
    }
    sSemaphore.apsPendingFences.pop_back();
    return CL_SUCCESS;
}

} // namespace

// A destructor has no result, so a failed Reset can only be logged. It runs when the last shared
// owner lets go, which may be after the fence was popped.
OCL_SemaphoreFence::~OCL_SemaphoreFence()
{
    if (const ZOLSRV_ERROR eError = Reset())
        NJ_ERROR("%s: Failed to free semaphore fence. (ZOLSRV_ERROR %d)", "OCL_SemaphoreFence",
                 static_cast<int>(eError));
}

// The last reference does not free the semaphore on the spot but queues OCL_FreeUnusedSemaphore.
// With no result to return, a failure to queue it goes to the log.
void OCL_DropReference(OCL_Semaphore& sSemaphore)
{
    if (sSemaphore.sRefCount.Decrement() == 0 &&
        OCL_QueueFreeUnusedObject(&sSemaphore, OCL_TaskFunction<OCL_FreeUnusedSemaphore>) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue unused object", "OCL_ReleaseSemaphore");
}

// Looks without taking: the fence stays pending. The returned share keeps it alive once the mutex
// is released, and null means that no fence is pending.
OCL_SharedFence OCL_GetOldestSemaphoreFence(const OCL_Semaphore& sSemaphore)
{
    const ScopedLock lock(sSemaphore.hMutex);
    return sSemaphore.apsPendingFences.empty() ? nullptr : sSemaphore.apsPendingFences.front();
}

// Entry points that are given a semaphore handle call this before they touch the object. A null
// result has already been logged, so they only have to return their error.
OCL_Semaphore* OCL_ValidSemaphore(cl_semaphore_khr hSemaphore)
{
    if (!hSemaphore) {
        NJ_ERROR("Invalid null semaphore.");
        return nullptr;
    }
    if (OCL_FindInContexts(&OCL_Context::sSemaphores, FromHandle(hSemaphore)) != OCL_Registration::Live) {
        NJ_ERROR("Invalid semaphore.");
        return nullptr;
    }
    return FromHandle(hSemaphore);
}

// Builds the whole semaphore before the context learns of it. Until the end the unique pointer
// owns it, so each early return destroys what has been made so far.
cl_semaphore_khr QAV_clCreateSemaphoreWithPropertiesKHR(cl_context hContext,
                                                        const cl_semaphore_properties_khr* puProperties,
                                                        cl_int* piErrorCode)
{
    if (!OCL_IsContextValid(hContext)) {
        NJ_ERROR("Invalid context.");
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    }
    auto psSemaphore = TryNew<OCL_Semaphore>();
    if (!psSemaphore) {
        NJ_ERROR("Unable to allocate semaphore object.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    }
    // Set before the properties are read, because CopyDeviceList compares the listed device with
    // that of this context.
    psSemaphore->psContext = FromHandle(hContext);

    if (!puProperties) {
        NJ_ERROR("No properties value");
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    }
    SemaphoreRequest sRequest;
    if (const cl_int err = ReadProperties(*psSemaphore, sRequest, puProperties)) {
        NJ_ERROR("Invalid properties value");
        return OCL_Fail(piErrorCode, err);
    }
    // The span refers to the caller's array, which may be gone after the call, so the semaphore
    // keeps its own copy, terminator included.
    if (!TryAllocating([&] { psSemaphore->auProperties.assign(sRequest.list.begin(), sRequest.list.end()); })) {
        NJ_ERROR("Unable to allocate semaphore properties array.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    }
    if (!CreateFences(*psSemaphore, sRequest))
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    // The last step that can fail. Once inserted, the semaphore can be found by other threads, so
    // everything above must be complete by then.
    if (!psSemaphore->psContext->sSemaphores.Insert(psSemaphore.get())) {
        NJ_ERROR("Failed to append semaphore to list");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }

    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    // From here on the reference count, and no longer this pointer, decides when the semaphore is
    // freed.
    return psSemaphore.release();
}

cl_int QAV_clRetainSemaphoreKHR(cl_semaphore_khr hSemaphore)
{
    OCL_Semaphore* psSemaphore = OCL_ValidSemaphore(hSemaphore);
    if (!psSemaphore)
        return CL_INVALID_SEMAPHORE_KHR;
    psSemaphore->sRefCount.Increment();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseSemaphoreKHR(cl_semaphore_khr hSemaphore)
{
    OCL_Semaphore* psSemaphore = OCL_ValidSemaphore(hSemaphore);
    if (!psSemaphore)
        return CL_INVALID_SEMAPHORE_KHR;
    // This may drop the last reference, so the semaphore must not be touched afterwards.
    OCL_DropReference(*psSemaphore);
    return CL_SUCCESS;
}

cl_int QAV_clGetSemaphoreInfoKHR(cl_semaphore_khr hSemaphore, cl_semaphore_info_khr uName, size_t uSize, void* pvValue,
                                 size_t* puSizeOut)
{
    const OCL_Semaphore* psSemaphore = OCL_ValidSemaphore(hSemaphore);
    if (!psSemaphore)
        return CL_INVALID_SEMAPHORE_KHR;
    return OCL_GetInfo(*psSemaphore, {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetSemaphoreHandleForTypeKHR(cl_semaphore_khr hSemaphore, cl_device_id hDevice,
                                          cl_external_semaphore_handle_type_khr uHandleType, size_t uHandleSize,
                                          void* pvHandle, size_t* puSizeOut)
{
    // Cleared before the first check, so that every failure below reports a size of 0.
    if (puSizeOut)
        *puSizeOut = 0;
    if (!OCL_IsDeviceValid(hDevice)) {
        NJ_ERROR("Invalid device.");
        return CL_INVALID_DEVICE;
    }
    OCL_Semaphore* psSemaphore = OCL_ValidSemaphore(hSemaphore);
    if (!psSemaphore)
        return CL_INVALID_SEMAPHORE_KHR;

    OCL_Semaphore& sSemaphore = *psSemaphore;
    // An empty list means that creation named no device, and then any valid device is accepted.
    if (!sSemaphore.ahDevices.empty() && std::ranges::count(sSemaphore.ahDevices, hDevice) == 0) {
        NJ_ERROR("Semaphore not associated with given device ID.");
        return CL_INVALID_DEVICE;
    }
    // Sync files are the only type that creation accepts in the list of export types.
    if (!sSemaphore.bExportable || uHandleType != CL_SEMAPHORE_HANDLE_SYNC_FD_KHR) {
        NJ_ERROR("Semaphore export handle type not in supported list.");
        return CL_INVALID_VALUE;
    }
    if (!pvHandle) {
        NJ_ERROR("Argument 'handle' must not be null.");
        return CL_INVALID_VALUE;
    }

    int32_t iHandle = -1;
    // The size is checked before the export, because the export consumes the fence and a handle
    // that does not fit would be lost. More than the 4 bytes needed is accepted.
    if (uHandleSize < sizeof(iHandle))
        return CL_INVALID_VALUE;
    if (const cl_int err = ExportNewestFence(sSemaphore, iHandle))
        return err;
    // The caller's buffer is a plain void pointer and may not be aligned for an int32_t. It is
    // written only after the export has succeeded.
    StoreUnaligned(pvHandle, iHandle);
    if (puSizeOut)
        *puSizeOut = sizeof(iHandle);
    return CL_SUCCESS;
}
