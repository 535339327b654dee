// The life of an event: its creation, its fence and sync object, waiting for it, and its free.
#include "opencl/commands/event.h"

#include "opencl/commands/queue.h"
#include "opencl/core/context.h"

#include <cstdio>

namespace {

// Includes the terminator, so snprintf cuts a name after 31 characters.
constexpr size_t kFenceNameSize = 32;

// Destroys its fence when the last shared owner lets go. make_shared is given this type, so this
// destructor runs even though the owners hold pointers to OCL_Fence.
struct EventFence : OCL_Fence {
    ~EventFence()
    {
        if (Reset() != ZOLSRV_OK)
            NJ_ERROR("Failed to destroy SW fence");
    }
};

// Their fence is the update fence of the kick or of the transfer.
bool GetsFenceFromHardware(const OCL_Command& sCommand)
{
    switch (sCommand.eType) {
    case CL_COMMAND_COPY_BUFFER:
    case CL_COMMAND_COPY_BUFFER_RECT:
    case CL_COMMAND_COPY_IMAGE:
    case CL_COMMAND_COPY_IMAGE_TO_BUFFER:
    case CL_COMMAND_COPY_BUFFER_TO_IMAGE:
    case CL_COMMAND_FILL_IMAGE: return true;
    default: return OCL_IsSyncObjectCommand(sCommand);
    }
}

// Commands of an in-order queue share the queue's timeline. Those of an out-of-order queue may end
// in any order, and a user event has no queue at all, so each of these gets a timeline of its own.
bool CreateOwnTimeline(OCL_Event& sEvent)
{
    const OCL_CommandQueue* psQueue = sEvent.psCommand->psQueue;
    if (psQueue && !psQueue->IsOutOfOrder())
        return true;

    const OCL_Device& sDevice = psQueue ? *psQueue->psDevice : OCL_GetDefaultDevice();
    const char* pszName = psQueue ? "OpenCL SW Timeline" : "OpenCL User Event Timeline";
    if (OCL_CreateSWTimeline(sDevice.hConnection, sEvent.sTimeline, pszName) == ZOLSRV_OK)
        return true;
    NJ_FATAL("%s: Couldn't create SW timeline", "OCL_CreateEvent");
    return false;
}

ZOLSRV_ERROR CreateFenceOnTimeline(OCL_Event& sEvent, OCL_Fence& fence)
{
    OCL_Command& sCommand = *sEvent.psCommand;
    char szName[kFenceNameSize];
    std::snprintf(szName, sizeof(szName), "%s %p", OCL_GetCommandTypeName(&sCommand), static_cast<void*>(&sCommand));
    // An event without its own timeline belongs to an in-order queue, which is why psQueue can be
    // used unchecked below.
    if (sEvent.sTimeline)
        return OCL_CreateSWFence(sEvent.sTimeline.Connection(), sEvent.sTimeline, szName, fence);

    uint64_t uPoint = 0;
    const ZOLSRV_ERROR eError = sCommand.psQueue->sTimeline.CreateFence(szName, fence, uPoint);
    // The point is recorded only when the fence exists, so a failure leaves the command's earlier
    // value.
    if (eError == ZOLSRV_OK)
        sCommand.uTimelinePoint = uPoint;
    return eError;
}

// Leaving the registry, or the queue's count of commands, can let the context go, so each comes last in its case.
ZOLSRV_ERROR OCL_FreeUnusedEvent(OCL_Event& sEvent)
{
    // Takes over the event, which is destroyed on return together with its command.
    std::unique_ptr<OCL_Event> psEvent(&sEvent);
    OCL_Context& sContext = *sEvent.psContext;
    if (sEvent.bReturned)
        sContext.sReturnedEvents.Remove(&sEvent);
    // A null psBlock means that no slot was allocated, so there is none to give back.
    if (sEvent.sSyncObject.psBlock)
        sContext.sSyncObjects.Free(sEvent.sSyncObject);
    if (!sEvent.psCommand->psQueue)
        sContext.sUserEvents.Remove(&sEvent);
    return ZOLSRV_OK;
}

void WaitUntilEnded(OCL_Event& sEvent)
{
    std::unique_lock lock(sEvent.sWaitMutex);
    // The condition is checked before the first sleep and after each wake, so an event that has
    // ended already returns at once and a spurious wake does no harm.
    sEvent.sWaitCondition.wait(lock, [&] { return sEvent.HasEnded(); });
}

} // namespace

// Takes the command, which must not be null, and destroys it on failure. On success the caller
// owns the returned event and has to put it under a reference.
OCL_Event* OCL_CreateEvent(OCL_Context& sContext, std::unique_ptr<OCL_Command> psCommand)
{
    std::unique_ptr<OCL_Event> psEvent = TryNew<OCL_Event>();
    if (!psEvent)
        return nullptr;
    if (psEvent->hStateMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("Failed to create event mutex.");
        return nullptr;
    }

    psEvent->psContext = &sContext;
    // The back pointer has to be set before the move, which leaves psCommand null.
    psCommand->psEvent = psEvent.get();
    psEvent->psCommand = std::move(psCommand);
    return CreateOwnTimeline(*psEvent) ? psEvent.release() : nullptr;
}

bool OCL_CreateEventFence(OCL_Event& sEvent)
{
    // Success here does not mean that there is a fence: these commands have none until
    // OCL_SetEventFence gives them one.
    if (GetsFenceFromHardware(*sEvent.psCommand))
        return true;

    std::shared_ptr<OCL_Fence> psFence;
    // The allocation is tested first, so psFence is dereferenced only when it points to a fence.
    if (!TryAllocating([&] { psFence = std::make_shared<EventFence>(); }) ||
        CreateFenceOnTimeline(sEvent, *psFence) != ZOLSRV_OK) {
        NJ_ERROR("Failed to create SW fence");
        return false;
    }
    OCL_SetEventFence(sEvent, std::move(psFence));
    return true;
}

// The answer is a shared reference taken under the mutex, so the fence outlives a later swap. It
// can be null.
OCL_SharedFence OCL_GetEventFence(const OCL_Event& sEvent)
{
    const ScopedLock lock(sEvent.hStateMutex);
    return sEvent.psFence;
}

void OCL_SetEventFence(OCL_Event& sEvent, OCL_SharedFence psFence)
{
    const ScopedLock lock(sEvent.hStateMutex);
    // An event that has ended keeps what it has. Otherwise the swap leaves the old fence in the
    // parameter, which is destroyed after the lock, so destroying a fence does not happen under
    // the state mutex.
    if (!sEvent.HasEnded())
        sEvent.psFence.swap(psFence);
}

bool OCL_AllocEventSyncObject(OCL_Event& sEvent)
{
    // The slot stays with the event until OCL_FreeUnusedEvent returns it to the same context's
    // pool.
    sEvent.sSyncObject = sEvent.psContext->sSyncObjects.Allocate(*sEvent.psContext->psDevice);
    return sEvent.sSyncObject.psBlock != nullptr;
}

OCL_SyncObjectState OCL_ReadEventSyncObject(const OCL_Event& sEvent)
{
    return OCL_ReadSyncObjectSlot(sEvent.sSyncObject, sEvent.psCommand->uCoreMask);
}

void OCL_DropReference(OCL_Event& sEvent)
{
    // Only the caller that drops the last reference goes on, so the event is freed once. Nobody
    // may touch the event after giving up a reference.
    if (sEvent.sRefCount.Decrement() != 0)
        return;
    // An event the application never received is freed by a queued task. If queueing fails it goes
    // to the unused list, and if that fails too it is freed on this thread.
    if (!sEvent.bReturned) {
        const ZOLSRVTaskFunction pfnFree = OCL_TaskFunction<OCL_FreeUnusedEvent>;
        if (OCL_QueueFreeUnusedObject(&sEvent, pfnFree, OCL_TaskContextIndex::Events) == CL_SUCCESS)
            return;
        NJ_ERROR("%s: Failed to queue unused event", "OCL_ReleaseEvent");
        if (!OCL_Global().sUnusedEvents.Append(&sEvent))
            OCL_FreeUnusedEvent(sEvent);
        return;
    }
    OCL_FreeUnusedEvent(sEvent);
}

// The list holds the events whose free could not be queued when their last reference went.
ZOLSRV_ERROR OCL_FreeUnusedEvents(bool bStop)
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    // When stopping or exiting, the list is left alone. TakeAll empties it before the loop, so a
    // later call does not meet the same events again.
    if (gc && !bStop && !gc->bExiting && !gc->sUnusedEvents.IsEmpty()) {
        for (OCL_Event* psEvent : gc->sUnusedEvents.TakeAll())
            OCL_FreeUnusedEvent(*psEvent);
    }
    return ZOLSRV_OK;
}

bool OCL_IsEventValid(cl_event hEvent)
{
    OCL_Event* psEvent = FromHandle(hEvent);
    return OCL_FindInContexts(&OCL_Context::sReturnedEvents, psEvent) == OCL_Registration::Live ||
           OCL_FindInContexts(&OCL_Context::sUserEvents, psEvent) == OCL_Registration::Live;
}

cl_int OCL_ValidateEventWaitList(const OCL_CommandQueue& sQueue, const cl_event* phEvents, cl_uint uCount)
{
    // A null list with a count and a list with a zero count are both refused; null with zero
    // passes and leaves the loop nothing to do.
    if ((phEvents == nullptr) != (uCount == 0)) {
        NJ_ERROR("Invalid event wait list");
        return CL_INVALID_EVENT_WAIT_LIST;
    }
    // The first bad event decides the error, so a failed event ahead of an invalid one answers
    // with the execution error.
    for (const cl_event hEvent : std::span(phEvents, uCount)) {
        if (!OCL_IsEventValid(hEvent)) {
            NJ_ERROR("Invalid event object");
            return CL_INVALID_EVENT_WAIT_LIST;
        }
        if (FromHandle(hEvent)->psContext != sQueue.psContext) {
            NJ_ERROR("Differing contexts in command queue and event objects");
            return CL_INVALID_CONTEXT;
        }
        // Failures are negative and CL_COMPLETE is 0, so events still pending pass. One of them
        // can fail after this check.
        if (FromHandle(hEvent)->Status() < CL_COMPLETE)
            return CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
    }
    return CL_SUCCESS;
}

cl_int OCL_WaitForEventList(std::span<const OCL_EventRef> events)
{
    for (const OCL_EventRef& event : events) {
        // Every queue is flushed before the first wait, or this thread could sleep on a command
        // that was never sent off. Only queued events have their queue read, as a user event has
        // none.
        if (event->Status() == CL_QUEUED)
            OCL_QueueCommandForFlush(*event->psCommand->psQueue);
    }

    // The last is likely to end last, so starting there wakes this thread least often.
    bool bFailed = false;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        WaitUntilEnded(**it);
        // A failure does not cut the wait short: with statuses 0, -5 and 0 all three events are
        // awaited, and then the error is returned. An empty list succeeds.
        bFailed |= (*it)->Status() < CL_COMPLETE;
    }
    return bFailed ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST : CL_SUCCESS;
}
