/*
 * Creates, counts, queries and frees contexts. Both creation calls end in OCL_CreateContextCommon,
 * which checks the arguments, chooses a device and has MakeContext build the object and enter it
 * in the global list. That list decides which handles are valid, so the calls that take a context
 * look it up there before they touch it. The last release only queues OCL_FreeUnusedContext, which
 * is run again until the objects of the context are gone and then deletes it.
 */
#include "opencl/core/context.h"

#include "opencl/commands/sync_object.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/egl_interop.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"

namespace {

// Serves both for an unknown first name and for whatever follows the first pair. The first
// position accepts CL_CONTEXT_PLATFORM, so that name arrives here only from the third entry, where
// it is a repetition.
cl_int RefuseProperty(cl_context_properties eName)
{
    if (eName == CL_CONTEXT_PLATFORM)
        NJ_ERROR("CL_CONTEXT_PLATFORM has been given more than once");
    else if (eName == CL_CONTEXT_SAFETY_PROPERTIES_QAV)
        NJ_ERROR("cl_qav_safety_mechanisms is not supported");
    else
        NJ_ERROR("Invalid context property type.");
    return CL_INVALID_PROPERTY;
}

// The only list accepted is one CL_CONTEXT_PLATFORM pair and the zero that ends it.
constexpr size_t kNameEntry = 0;
constexpr size_t kPlatformEntry = 1;
constexpr size_t kEndEntry = 2;
constexpr size_t kPlatformListEntries = 3;

// A list that begins with its terminator counts as no list, so {0} and a null pointer take the
// same path everywhere below.
bool HasProperties(const cl_context_properties* pProperties)
{
    return pProperties && pProperties[kNameEntry] != 0;
}

cl_platform_id PlatformOf(const cl_context_properties* pProperties)
{
    return reinterpret_cast<cl_platform_id>(pProperties[kPlatformEntry]);
}

// Reads an entry only after the ones before it have shown that the list goes on.
// {CL_CONTEXT_PLATFORM, p, 0} passes for a valid p; {CL_CONTEXT_PLATFORM, p, CL_CONTEXT_PLATFORM,
// p, 0} fails at its third entry. Needs a list for which HasProperties is true.
cl_int ValidateProperties(const cl_context_properties* pProperties)
{
    if (pProperties[kNameEntry] != CL_CONTEXT_PLATFORM)
        return RefuseProperty(pProperties[kNameEntry]);

    const cl_platform_id hPlatform = PlatformOf(pProperties);
    if (!hPlatform) {
        NJ_ERROR("NULL platform given");
        return CL_INVALID_PLATFORM;
    }
    if (!OCL_IsPlatformValid(hPlatform)) {
        NJ_ERROR("Failed to validate platform id (gc.%p != %p)", static_cast<void*>(OCL_Global().asPlatforms.data()),
                 static_cast<void*>(hPlatform));
        return CL_INVALID_PLATFORM;
    }
    return pProperties[kEndEntry] ? RefuseProperty(pProperties[kEndEntry]) : CL_SUCCESS;
}

cl_int CheckContextArguments(const cl_context_properties* pProperties, std::span<const cl_device_id> devices,
                             OCL_ContextNotifyFunction pfnNotify, const void* pvUserData)
{
    if (HasProperties(pProperties)) {
        if (const cl_int err = ValidateProperties(pProperties)) {
            NJ_ERROR("Failed to validate platform properties.");
            return err;
        }
    }
    // User data needs a callback to receive it; a callback without user data is accepted.
    if (!pfnNotify && pvUserData) {
        NJ_ERROR("Invalid parameter combination.");
        return CL_INVALID_VALUE;
    }
    if (!OCL_IsSingleDevice(devices)) {
        NJ_ERROR("More devices requested than allowed in the platform. Only one device is allowed per platform.");
        return CL_INVALID_DEVICE;
    }
    return CL_SUCCESS;
}

// Without devices the context gets the one of its platform, and without a platform the default device.
OCL_Device& ChooseDevice(const cl_context_properties* pProperties, std::span<const cl_device_id> devices)
{
    if (!devices.empty())
        return *FromHandle(devices.front());
    // The platform handle is dereferenced without another test, so CheckContextArguments must have
    // passed before this runs.
    if (HasProperties(pProperties))
        return FromHandle(PlatformOf(pProperties))->sDevice;
    return OCL_GetDefaultDevice();
}

cl_context MakeContext(std::span<const cl_context_properties> properties, OCL_Device& sDevice,
                       OCL_ContextNotifyFunction pfnNotify, void* pvUserData, cl_int* piErrorCode)
{
    // Owns the context until the final release(), so each early return below destroys what has
    // been built so far.
    std::unique_ptr<OCL_Context> psContext;
    // Memory can run out in two ways here. The nothrow new yields null when the context's own
    // block cannot be had, which is tested below, while a bad_alloc from a member's constructor
    // would still be thrown and is left to TryAllocating.
    if (!TryAllocating([&] { psContext.reset(new (std::nothrow) OCL_Context); })) {
        NJ_ERROR("Failed to create programs map.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    if (!psContext)
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    if (!TryAllocating([&] { psContext->aProperties.assign(properties.begin(), properties.end()); })) {
        NJ_ERROR("Failed to allocate context properties.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    psContext->psDevice = &sDevice;
    psContext->pfnNotify = pfnNotify;
    psContext->pvNotifyData = pvUserData;

    if (!psContext->sTaskContext.Create(OCL_GetDefaultDevice().hConnection))
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    // Entering the list comes after every other step that can fail. Other threads therefore find
    // only complete contexts, and an error return has no list entry to take back.
    if (!OCL_Global().sContexts.Append(psContext.get())) {
        NJ_ERROR("Failed to add context to global list.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    OCL_IncrementLiveObjects();
    // From here on the reference count governs the lifetime, and OCL_FreeUnusedContext does the
    // delete.
    return psContext.release();
}

cl_context OCL_CreateContextCommon(const cl_context_properties* pProperties, std::span<const cl_device_id> devices,
                                   OCL_ContextNotifyFunction pfnNotify, void* pvUserData, cl_int* piErrorCode)
{
    if (const cl_int err = CheckContextArguments(pProperties, devices, pfnNotify, pvUserData))
        return OCL_Fail(piErrorCode, err);
    static constexpr cl_context_properties kNoProperties[] = {0};
    // The check has shown the third entry to be zero, so a fixed length of three copies the pair
    // with its terminator. Without properties the context stores the single zero.
    const std::span<const cl_context_properties> properties =
        HasProperties(pProperties) ? std::span(pProperties, kPlatformListEntries) : std::span(kNoProperties);
    return MakeContext(properties, ChooseDevice(pProperties, devices), pfnNotify, pvUserData, piErrorCode);
}

// Kernels and command buffers are not asked about, because each keeps something that is: a kernel
// its program, a command buffer its queue.
bool HasObjects(const OCL_Context& sContext)
{
    return !(sContext.sMemObjects.IsEmpty() && sContext.sSVMAllocations.IsEmpty() && sContext.sSamplers.IsEmpty() &&
             sContext.sPrograms.IsEmpty() && sContext.sUserEvents.IsEmpty() && sContext.sReturnedEvents.IsEmpty() &&
             sContext.sSemaphores.IsEmpty() && sContext.sCommandQueues.IsEmptyAndIdle());
}

ZOLSRV_ERROR OCL_FreeUnusedContext(OCL_Context& sContext)
{
    if (sContext.sRefCount.Get() != 0 || HasObjects(sContext)) {
        // At exit this becomes ZOLSRV_OK, which ends the retries with the context neither deleted
        // nor taken off the list, and its destructor callbacks not called. Only its task context
        // is flushed.
        const ZOLSRV_ERROR eAnswer = OCL_RetryUnlessExiting();
        if (eAnswer == ZOLSRV_OK)
            sContext.sTaskContext.FlushAndReport(__func__);
        return eAnswer;
    }

    // The callbacks get a handle whose memory still exists, but its count is 0, so
    // OCL_IsContextValid already refuses it.
    for (const OCL_DestructorCallback<cl_context>& sCallback : sContext.sDestructorCallbacks.TakeAll())
        sCallback.pfnNotify(&sContext, sCallback.pvUserData);

    // The context must leave the list before the delete, since walks such as OCL_FindInContexts
    // dereference every context they meet there.
    if (!OCL_Global().sContexts.Remove(&sContext)) {
        NJ_ERROR("OCL_RemoveContextFromGlobalList failed to remove context %p", static_cast<void*>(&sContext));
        NJ_ERROR("Failed to destroy the context.");
        return ZOLSRV_ERROR_RETRY;
    }
    // Work still queued has to run before Release takes the handle away. This task itself runs on
    // the global deferred-free context, so the flush does not wait for its own caller.
    sContext.sTaskContext.FlushAndReport(__func__);
    sContext.sTaskContext.Release(__func__);
    delete &sContext;
    return ZOLSRV_OK;
}

cl_int CheckContext(cl_context hContext)
{
    if (OCL_IsContextValid(hContext))
        return CL_SUCCESS;
    NJ_ERROR("Invalid context.");
    return CL_INVALID_CONTEXT;
}

} // namespace

OCL_Context::OCL_Context() = default;
OCL_Context::~OCL_Context() = default;

bool OCL_IsContextValid(cl_context hContext)
{
    if (!hContext) {
        NJ_ERROR("Invalid NULL context handle.");
        return false;
    }
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    // The handle is only compared with the listed addresses, so a stale or foreign pointer is
    // refused without being dereferenced. A context that waits for its free is still listed, and
    // the count of 0 rules it out.
    return gc && gc->sContexts.AnyOf([&](const OCL_Context* psContext) {
        return psContext == hContext && psContext->sRefCount.Get() != 0;
    });
}

cl_context QAV_clCreateContext(const cl_context_properties* pProperties, cl_uint uNumDevices,
                               const cl_device_id* phDevices, OCL_ContextNotifyFunction pfnNotify, void* pvUserData,
                               cl_int* piErrorCode)
{
    // Has to precede the trace, which finds the default device through the global context and
    // writes nothing without one.
    if (!OCL_InitializeGlobalContext())
        return OCL_Fail(piErrorCode, CL_DEVICE_NOT_FOUND);

    const APITrace trace(TraceId::CreateContext);
    if (!phDevices || uNumDevices == 0) {
        NJ_ERROR("No device provided.");
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    }
    const std::span devices(phDevices, uNumDevices);
    if (!OCL_IsDeviceListValid(devices)) {
        NJ_ERROR("Invalid device list");
        return OCL_Fail(piErrorCode, CL_INVALID_DEVICE);
    }
    return OCL_CreateContextCommon(pProperties, devices, pfnNotify, pvUserData, piErrorCode);
}

cl_context QAV_clCreateContextFromType(const cl_context_properties* pProperties, cl_device_type uType,
                                       OCL_ContextNotifyFunction pfnNotify, void* pvUserData, cl_int* piErrorCode)
{
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_DEVICE_NOT_FOUND);

    const APITrace trace(TraceId::CreateContextFromType);
    if (const cl_int err = OCL_CheckDeviceType(uType))
        return OCL_Fail(piErrorCode, err);
    // The type is checked but does not take part in the choice: the empty device list makes
    // ChooseDevice take the platform's device or the default one.
    return OCL_CreateContextCommon(pProperties, {}, pfnNotify, pvUserData, piErrorCode);
}

cl_int QAV_clRetainContext(cl_context hContext)
{
    const APITrace trace(TraceId::RetainContext);
    if (const cl_int err = CheckContext(hContext))
        return err;
    FromHandle(hContext)->sRefCount.Increment();
    // The live-object count follows references, not contexts: create, retain, release, release
    // takes it through 1, 2, 1 and 0.
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseContext(cl_context hContext)
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc)
        return CL_SUCCESS;

    const APITrace trace(TraceId::ReleaseContext);
    if (const cl_int err = CheckContext(hContext))
        return err;

    OCL_Context& sContext = *FromHandle(hContext);
    // While the count is still 1 the context cannot be freed, so the flag is set and the recompile
    // tasks are flushed before the decrement. With other references left, neither is needed.
    if (sContext.sRefCount.Get() == 1) {
        sContext.bReleased = true;
        gc->TaskContext(OCL_TaskContextIndex::Recompiles).FlushAndReport(__func__);
    }
    // Once the free is queued another thread may delete the context, so nothing after this may use
    // sContext. A refused free is logged, and the caller still gets CL_SUCCESS.
    if (sContext.sRefCount.Decrement() == 0 &&
        OCL_QueueFreeUnusedObject(&sContext, OCL_TaskFunction<OCL_FreeUnusedContext>) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue unused object", "OCL_ReleaseContext");
    OCL_DecrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clGetContextInfo(cl_context hContext, cl_context_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetContextInfo);

    // EGL asks for this before it has any context.
    if (uName == CL_CONTEXT_EGL_INTEROP_QAV) {
        // This answer ignores hContext and leaves puSizeOut unwritten; the caller must supply a
        // buffer of sufficient size.
        if (!pvValue || uSize < sizeof(kInteropInterface))
            return CL_INVALID_VALUE;
        StoreUnaligned(pvValue, kInteropInterface);
        return CL_SUCCESS;
    }
    if (const cl_int err = CheckContext(hContext))
        return err;
    return OCL_GetInfo(*FromHandle(hContext), {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clSetContextDestructorCallback(cl_context hContext, void(CL_CALLBACK* pfnNotify)(cl_context, void*),
                                          void* pvUserData)
{
    if (!pfnNotify) {
        NJ_ERROR("Provided callback function is null");
        return CL_INVALID_VALUE;
    }
    if (const cl_int err = CheckContext(hContext))
        return err;
    // Prepending gives the reverse order of registration: after A and then B, the free calls B
    // first.
    if (!FromHandle(hContext)->sDestructorCallbacks.Prepend({pfnNotify, pvUserData})) {
        NJ_ERROR("Unable to push callback to context's stack");
        return CL_OUT_OF_HOST_MEMORY;
    }
    return CL_SUCCESS;
}
