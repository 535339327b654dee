// The life of a command queue: its properties, creation, validation and free.
#include "opencl/commands/queue.h"

#include "opencl/commands/device_enqueue.h"
#include "opencl/commands/kick_tracker.h"
#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"
#include "opencl/core/property_names.h"

namespace {

// The only bits that QAV_clCreateCommandQueue accepts. A property list may also use the two
// on-device bits.
constexpr cl_command_queue_properties kHostQueueProperties =
    CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE;

// The bits are stored before they are checked, because IsHostQueue and IsOutOfOrder read them from
// the queue. When they are refused, the creation fails and the queue is discarded with them.
bool SetPropertyBits(OCL_CommandQueue& sQueue, cl_command_queue_properties uBits)
{
    constexpr cl_command_queue_properties kDefinedBits =
        kHostQueueProperties | CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT;
    sQueue.uProperties = uBits;
    if (uBits & ~kDefinedBits) {
        NJ_ERROR("Invalid command queue properties");
        return false;
    }
    // A device queue has to be out of order: CL_QUEUE_ON_DEVICE is refused by itself, and also
    // with only profiling beside it.
    if (!sQueue.IsHostQueue() && !sQueue.IsOutOfOrder()) {
        NJ_ERROR("CL_QUEUE_ON_DEVICE is set but CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE is not");
        return false;
    }
    if ((uBits & CL_QUEUE_ON_DEVICE_DEFAULT) && sQueue.IsHostQueue()) {
        NJ_ERROR("CL_QUEUE_ON_DEVICE_DEFAULT and CL_QUEUE_ON_DEVICE are set together");
        return false;
    }
    return true;
}

bool SetPriority(OCL_CommandQueue& sQueue, cl_queue_properties uHint)
{
    // A value other than the three hints fails the whole creation with CL_INVALID_VALUE.
    switch (uHint) {
    case CL_QUEUE_PRIORITY_HIGH_KHR: sQueue.ePriority = OCL_QueuePriority::High; return true;
    case CL_QUEUE_PRIORITY_MED_KHR: sQueue.ePriority = OCL_QueuePriority::Medium; return true;
    case CL_QUEUE_PRIORITY_LOW_KHR: sQueue.ePriority = OCL_QueuePriority::Low; return true;
    default: return false;
    }
}

bool SetProperty(OCL_CommandQueue& sQueue, cl_queue_properties uKey, cl_queue_properties uValue)
{
    switch (uKey) {
    case CL_QUEUE_PROPERTIES: return SetPropertyBits(sQueue, uValue);
    case CL_QUEUE_SIZE:
        sQueue.uSize = static_cast<uint32_t>(uValue);
        // The check uses the full 64-bit value, so a size that the cast cut down is still refused:
        // 4294967297 is stored as 1 but is above kMaxSize.
        return !sQueue.IsHostQueue() && uValue != 0 && uValue <= OCL_CommandQueue::kMaxSize;
    case CL_QUEUE_PRIORITY_KHR: return SetPriority(sQueue, uValue);
    // Both switches start out true and a property can only turn them off; a nonzero value keeps
    // what is there.
    case CL_QUEUE_KERNEL_BATCHING_QAV: sQueue.bBatching = sQueue.bBatching && uValue != 0; return true;
    case CL_QUEUE_THREAD_POOL_QAV: sQueue.bThreadPool = sQueue.bThreadPool && uValue != 0; return true;
    default: return false;
    }
}

// The list holds pairs of a name and its value, and ends in a zero. It may give each name once.
bool ParseProperties(OCL_CommandQueue& sQueue, const cl_queue_properties* puList)
{
    constexpr size_t kPairEntries = 2;
    if (!puList)
        return true;
    OCL_PropertyNames given;
    const cl_queue_properties* puEnd = puList;
    // The walk goes by pairs, so only a zero in the place of a name ends it. A value of zero, such
    // as the one that turns batching off, does not.
    for (; *puEnd != 0; puEnd += kPairEntries) {
        if (!given.AddOnce(puEnd[0])) {
            NJ_ERROR("Command queue property 0x%lx is given more than once", static_cast<unsigned long>(puEnd[0]));
            return false;
        }
        if (!SetProperty(sQueue, puEnd[0], puEnd[1]))
            return false;
    }
    // puEnd stands on the terminator, so the copy includes it: one pair gives three entries. A
    // list of the terminator alone is stored as one entry, which tells it from a null list, stored
    // as none.
    sQueue.auPropertyList.assign(puList, puEnd + 1);
    return true;
}

// Makes what the kind of queue needs: a task context for host queues, a timeline for in-order ones
// and enqueue memory for device queues. A device queue has passed the out-of-order check by now,
// so it never gets a timeline.
cl_int CreateQueueResources(OCL_CommandQueue& sQueue)
{
    constexpr char kCaller[] = "QAV_clCreateCommandQueueWithProperties";
    OCL_Device& sDevice = *sQueue.psDevice;
    if (sQueue.IsHostQueue() && !sQueue.sTaskContext.Create(sDevice.hConnection))
        return CL_OUT_OF_HOST_MEMORY;
    if (!sQueue.IsOutOfOrder() && sQueue.sTimeline.Create(sDevice.hConnection, "OpenCL SW Timeline") != ZOLSRV_OK) {
        NJ_FATAL("%s: Couldn't create SW timeline", kCaller);
        return CL_OUT_OF_RESOURCES;
    }

    // A high-priority context overrides the hint from the property list. This has to come before
    // the kick tracker is set up, since the priority selects which of the device's trackers is
    // used.
    if (sQueue.psContext->bHighPriority)
        sQueue.ePriority = OCL_QueuePriority::Realtime;
    if (!OCL_CreateKickTracker(&sQueue, sDevice))
        return CL_OUT_OF_RESOURCES;

    if (!sQueue.IsHostQueue() && !OCL_CreateDeviceEnqueueMemory()) {
        NJ_ERROR("%s: Failed to allocate memory for device (%p)", kCaller, static_cast<void*>(&sDevice));
        return CL_OUT_OF_RESOURCES;
    }
    return CL_SUCCESS;
}

// The list's mutex keeps a default queue whose last reference is just going from being freed under this look.
OCL_CommandQueue* RetainDefaultDeviceQueue(OCL_Context& sContext)
{
    return sContext.sCommandQueues.Read([&](const auto&) {
        OCL_CommandQueue* psDefault = sContext.psDefaultDeviceQueue;
        // A default queue whose count has already reached zero is treated as none, and the caller
        // then goes on to make a new one.
        return psDefault && psDefault->sRefCount.IncrementIfAlive() ? psDefault : nullptr;
    });
}

// Takes over the configured queue and hands back the one that the caller gets. When a default
// device queue is asked for and a live one exists, that is the existing one with a further
// reference, and the new object is destroyed before any resources are made for it. On an error the
// new queue is destroyed as well and psResult stays null.
cl_int FinishQueue(std::unique_ptr<OCL_CommandQueue> psQueue, OCL_CommandQueue*& psResult)
{
    OCL_Context& sContext = *psQueue->psContext;
    const bool bDefault = psQueue->uProperties & CL_QUEUE_ON_DEVICE_DEFAULT;
    if (bDefault && (psResult = RetainDefaultDeviceQueue(sContext)))
        return CL_SUCCESS;

    if (const cl_int err = CreateQueueResources(*psQueue))
        return err;
    // The list is given a bare pointer, so ownership is let go only after the append has
    // succeeded; until then an error still destroys the queue.
    if (!sContext.sCommandQueues.Append(psQueue.get()))
        return CL_OUT_OF_HOST_MEMORY;
    psResult = psQueue.release();
    if (bDefault)
        sContext.psDefaultDeviceQueue = psResult;
    return CL_SUCCESS;
}

void TraceCreatedQueue(TraceId eTrace, const OCL_CommandQueue& sQueue)
{
    // The named padding puts uProperties at offset 8 and leaves no hidden gap, so all 16 bytes
    // that go into the trace have been set.
    const struct {
        uint32_t uHostQueue;
        uint32_t uPadding;
        uint64_t uProperties;
    } sPayload{sQueue.IsHostQueue(), 0, sQueue.uProperties};

    const ScopedLock lock(OCL_Global().sGlobalMutex);
    OCL_WriteTraceEndEvent(*sQueue.psDevice, eTrace, sQueue.sTrace.uId, OCL_Global().uKickCounter,
                           std::as_bytes(std::span(&sPayload, 1)));
}

// The configure step reads the entry point's properties into the queue, and answers whether they are acceptable.
template <typename Configure>
cl_command_queue CreateQueue(TraceId eTrace, cl_context hContext, cl_device_id hDevice, cl_int* piErrorCode,
                             Configure configure)
{
    if (!OCL_IsContextValid(hContext)) {
        NJ_ERROR("Invalid context");
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    }
    if (!OCL_IsDeviceValid(hDevice))
        return OCL_Fail(piErrorCode, CL_INVALID_DEVICE);

    auto psQueue = std::make_unique<OCL_CommandQueue>();
    psQueue->psContext = FromHandle(hContext);
    psQueue->psDevice = FromHandle(hDevice);
    // A copy, because FinishQueue takes the queue over and may have destroyed it by the time that
    // the end of a failed call is traced.
    const OCL_TracedObject sTrace = psQueue->sTrace = {psQueue->psDevice, OCL_AllocClientEventJobId()};
    OCL_TraceAPIStart(eTrace, sTrace, "");

    OCL_CommandQueue* psResult = nullptr;
    // The configure step runs while the queue is still owned here; only an accepted queue is moved
    // on. A refusal becomes CL_INVALID_VALUE whatever its reason was.
    if (const cl_int err = configure(*psQueue) ? FinishQueue(std::move(psQueue), psResult) : CL_INVALID_VALUE) {
        OCL_TraceAPIEnd(eTrace, sTrace);
        return OCL_Fail(piErrorCode, err);
    }
    // Counted even when an existing default queue was handed back: the caller then holds one more
    // reference, and its release counts down again.
    OCL_IncrementLiveObjects();
    TraceCreatedQueue(eTrace, *psResult);
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    return psResult;
}

// A flush goes on using the queue after it has handed out the last command, and that command may
// be freed by then. So a count of zero is not enough, and bFlushing must be false too.
bool IsIdle(OCL_CommandQueue& sQueue)
{
    const ScopedLock lock(sQueue.hMutex);
    return sQueue.uLiveCommands == 0 && !sQueue.bFlushing;
}

ZOLSRV_ERROR OCL_FreeUnusedQueue(OCL_CommandQueue& sQueue)
{
    // Live commands still refer to the queue, so a busy one is left whole, and nothing is torn
    // down before this test has passed.
    if (!IsIdle(sQueue))
        return OCL_RetryUnlessExiting();

    sQueue.sTaskContext.Release(__func__);
    if (sQueue.sTimeline.Destroy() != ZOLSRV_OK)
        NJ_ERROR("Failed to destroy SW timeline");
    if (!sQueue.psContext->sCommandQueues.Remove(&sQueue))
        NJ_ERROR("Failed to remove command queue from context's command queue list.");
    delete &sQueue;
    return ZOLSRV_OK;
}

cl_int OCL_ReleaseCommandQueue(OCL_CommandQueue& sQueue)
{
    if (sQueue.sRefCount.Decrement() != 0)
        return CL_SUCCESS;
    OCL_CommandQueue* psExpected = &sQueue;
    // Clears the context's default only if it is still this queue; another queue that has become
    // the default since then stays. It has to come before the free is queued, because the queue
    // may be gone right after that.
    sQueue.psContext->psDefaultDeviceQueue.compare_exchange_strong(psExpected, nullptr);
    return OCL_QueueFreeUnusedObject(&sQueue, OCL_TaskFunction<OCL_FreeUnusedQueue>);
}

} // namespace

// A command buffer can enqueue on its queue after the application has released that.
void OCL_DropReference(OCL_CommandQueue& sQueue)
{
    // Commands that nobody flushed would stay live and hold off the free of the queue, so they are
    // handed out while this reference still keeps it.
    OCL_QueueCommandForFlush(sQueue);
    if (OCL_ReleaseCommandQueue(sQueue) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue free unused queue", "OCL_ReleaseCommandQueue");
}

bool OCL_IsCommandQueueValid(cl_command_queue hQueue)
{
    if (!hQueue) {
        NJ_ERROR("Invalid NULL command queue handle.");
        return false;
    }

    bool bLive = false;
    // The handle is only compared until an entry of a context's list matches it, so a stale
    // pointer is not read. A queue stays listed between its last release and its deferred free,
    // hence the look at the count: such a queue is found but is not live.
    const auto isThisQueue = [&](const OCL_CommandQueue* psQueue) {
        bLive = psQueue == FromHandle(hQueue) && psQueue->sRefCount.Get() != 0;
        return psQueue == FromHandle(hQueue);
    };
    const OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc || !gc->sContexts.AnyOf([&](const OCL_Context* ps) { return ps->sCommandQueues.AnyOf(isThisQueue); }))
        NJ_ERROR("Invalid command queue pointer.");
    return bLive;
}

bool OCL_CheckCommandQueue(cl_command_queue hQueue, const char* pszMessage)
{
    if (OCL_IsCommandQueueValid(hQueue))
        return true;
    NJ_ERROR("%s", pszMessage);
    return false;
}

cl_command_queue QAV_clCreateCommandQueueWithProperties(cl_context hContext, cl_device_id hDevice,
                                                        const cl_queue_properties* puProperties, cl_int* piErrorCode)
{
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    return CreateQueue(TraceId::CreateCommandQueueWithProperties, hContext, hDevice, piErrorCode,
                       [&](OCL_CommandQueue& sQueue) { return ParseProperties(sQueue, puProperties); });
}

cl_command_queue QAV_clCreateCommandQueue(cl_context hContext, cl_device_id hDevice,
                                          cl_command_queue_properties uProperties, cl_int* piErrorCode)
{
    return CreateQueue(TraceId::CreateCommandQueue, hContext, hDevice, piErrorCode, [&](OCL_CommandQueue& sQueue) {
        sQueue.uProperties = uProperties;
        // Device bits are refused, so this entry point makes host queues only. The property list
        // of the queue stays empty.
        return (uProperties & ~kHostQueueProperties) == 0;
    });
}

cl_int QAV_clRetainCommandQueue(cl_command_queue hQueue)
{
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    const APITrace trace(TraceId::RetainCommandQueue, sQueue.sTrace);
    sQueue.sRefCount.Increment();
    // Live objects are counted by reference and not by queue, so that each retain is matched by a
    // release.
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseCommandQueue(cl_command_queue hQueue)
{
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    const APITrace trace(TraceId::ReleaseCommandQueue, sQueue.sTrace);
    // The flush comes first, because the queue may be freed as soon as the reference is dropped.
    OCL_QueueCommandForFlush(sQueue);
    const cl_int iResult = OCL_ReleaseCommandQueue(sQueue);
    OCL_DecrementLiveObjects();
    return iResult;
}

cl_int QAV_clGetCommandQueueInfo(cl_command_queue hQueue, cl_command_queue_info uName, size_t uSize, void* pvValue,
                                 size_t* puSizeOut)
{
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    const OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    const APITrace trace(TraceId::GetCommandQueueInfo, sQueue.sTrace);
    return OCL_GetInfo(sQueue, {uName, uSize, pvValue, puSizeOut});
}

// A queue's properties are fixed at its creation, so only a call that would change none of them succeeds.
cl_int QAV_clSetCommandQueueProperty(cl_command_queue hQueue, cl_command_queue_properties uProperties, cl_bool,
                                     cl_command_queue_properties*)
{
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    const OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    const APITrace trace(TraceId::SetCommandQueueProperty, sQueue.sTrace);
    // Bits other than the two for host queues give CL_INVALID_VALUE; a call with only those two,
    // or with none, goes on to CL_INVALID_OPERATION.
    if (uProperties & ~kHostQueueProperties)
        return CL_INVALID_VALUE;
    // The device cannot change the properties of a queue that exists, so every call is refused, including one that
    // would change nothing, and the old properties are not reported.
    return CL_INVALID_OPERATION;
}

cl_int QAV_clSetDefaultDeviceCommandQueue(cl_context hContext, cl_device_id hDevice, cl_command_queue hQueue)
{
    if (!OCL_IsContextValid(hContext))
        return CL_INVALID_CONTEXT;
    if (!OCL_IsDeviceValid(hDevice))
        return CL_INVALID_DEVICE;
    // Only a queue's own context forgets it when it is released.
    if (!OCL_IsCommandQueueValid(hQueue) || FromHandle(hQueue)->psContext != FromHandle(hContext) ||
        FromHandle(hQueue)->IsHostQueue())
        return CL_INVALID_COMMAND_QUEUE;
    // The context takes no reference. When the last one to the queue goes, OCL_ReleaseCommandQueue
    // clears this pointer if it still names that queue.
    FromHandle(hContext)->psDefaultDeviceQueue = FromHandle(hQueue);
    return CL_SUCCESS;
}
