// Changes of an event's status and everything that they set off: times, callbacks, wake-ups and the spread of errors.
#include "opencl/commands/event.h"
#include "opencl/commands/ndrange.h"
#include "opencl/commands/queue.h"
#include "opencl/core/context.h"

namespace {

ZOLSRV_ERROR OCL_RunEventCallbacks(void*)
{
    OCL_Global().sLaunchedCallbacks.CallAll();
    return ZOLSRV_OK;
}

// Hands the record over without needing memory. A task that cannot be queued leaves the callback to the next task of
// the callback task context or to that context's thread function.
void OCL_LaunchEventCallback(OCL_Event& sEvent, cl_int iStatus, OCL_RegisteredCallback psRecord)
{
    const OCL_EventCallback sCallback = psRecord->sCallback;
    psRecord->iStatus = iStatus;
    psRecord->event = OCL_EventRef(&sEvent);
    OCL_Global().sLaunchedCallbacks.Append(psRecord.release());

    const OCL_TaskContext& sTasks = OCL_Global().TaskContext(OCL_TaskContextIndex::ProgramBuilds);
    if (const ZOLSRV_ERROR eError = sTasks.Submit(OCL_RunEventCallbacks, nullptr, "OpenCL Event Callback")) {
        NJ_ERROR("%s: Failed to start callback %p for event %p (%s).", __func__,
                 reinterpret_cast<void*>(sCallback.pfnNotify), static_cast<void*>(&sEvent),
                 ZOLSRVGetErrorString(eError));
    }
}

// The callbacks of the status that was reached, and then those of each status that was skipped. An error is the end of
// every status, so it launches all that are left, in the order they were registered, with the error.
void LaunchCallbacks(OCL_Event& sEvent, cl_int iStatus)
{
    std::vector<OCL_RegisteredCallback>& asCallbacks = sEvent.asCallbacks;
    if (iStatus < CL_COMPLETE) {
        for (OCL_RegisteredCallback& psRecord : std::exchange(asCallbacks, {}))
            OCL_LaunchEventCallback(sEvent, iStatus, std::move(psRecord));
        return;
    }
    for (cl_int iReached = iStatus; iReached <= CL_SUBMITTED; ++iReached) {
        for (OCL_RegisteredCallback& psRecord : asCallbacks) {
            if (psRecord && psRecord->iAwaited == iReached)
                OCL_LaunchEventCallback(sEvent, iReached, std::move(psRecord));
        }
    }
    std::erase(asCallbacks, nullptr);
}

void RecordTime(OCL_Event& sEvent, cl_int iStatus)
{
    const OCL_CommandQueue* psQueue = sEvent.psCommand->psQueue;
    if (psQueue && psQueue->IsProfiling() && iStatus >= CL_COMPLETE && iStatus <= CL_QUEUED)
        sEvent.auTimes[iStatus] = OCL_Global().sProfilingClock.Now();
}

void Wake(OCL_Event& sEvent)
{
    {
        const std::scoped_lock lock(sEvent.sWaitMutex);
        ++sEvent.uWakeUps;
    }
    sEvent.sWaitCondition.notify_all();
}

bool AdvanceStatus(OCL_Event& sEvent, cl_int iStatus)
{
    const ScopedLock lock(sEvent.hStateMutex);
    if (sEvent.Status() <= iStatus)
        return false;
    RecordTime(sEvent, iStatus);
    sEvent.iStatus.store(iStatus, std::memory_order_release);
    LaunchCallbacks(sEvent, iStatus);
    return true;
}

void LeaveQueue(OCL_Command& sCommand)
{
    OCL_CommandQueue& sQueue = *sCommand.psQueue;
    sQueue.sCommands.RemoveIfLinked(sCommand);
    std::erase(sQueue.apsBarriers, &sCommand);
    if (sCommand.uTimelinePoint)
        sQueue.sTimeline.Retire(*sCommand.uTimelinePoint);
}

void SignalAndDropFence(OCL_Event& sEvent)
{
    if (sEvent.sTimeline && sEvent.psFence && !OCL_IsSyncObjectCommand(*sEvent.psCommand))
        RM_TimelineAdvance(sEvent.sTimeline.Connection(), sEvent.sTimeline.Get());
    sEvent.psFence.reset();
    if (sEvent.sTimeline.Reset() != ZOLSRV_OK)
        NJ_ERROR("Failed to destroy SW timeline");
}

// Only one caller wins. The command leaves its queue in the same step as the status changes: whoever has seen a
// failure cannot enqueue behind it any more, and whoever finds the queue empty sees every status.
bool WriteFinalStatus(OCL_Event& sEvent, cl_int iStatus)
{
    OCL_Command& sCommand = *sEvent.psCommand;
    const ScopedLock queueLock = sCommand.psQueue ? ScopedLock(sCommand.psQueue->hMutex) : ScopedLock();
    const ScopedLock stateLock(sEvent.hStateMutex);
    if (sEvent.HasEnded())
        return false;

    if (sCommand.psQueue)
        LeaveQueue(sCommand);
    SignalAndDropFence(sEvent);
    if (sEvent.bReturned)
        OCL_DecrementLiveObjects();
    RecordTime(sEvent, iStatus);
    sEvent.iStatus.store(iStatus, std::memory_order_release);
    LaunchCallbacks(sEvent, iStatus);
    return true;
}

template <typename List>
List TakeUnder(const Mutex& hMutex, List& list)
{
    const ScopedLock lock(hMutex);
    return std::exchange(list, {});
}

// Runs once for each event, and drops the command's own reference. Dependents that it fails are pushed on the stack
// for the same treatment, since a chain of them can be as long as a queue.
void CleanUpEndedEvent(OCL_Event& sEvent, cl_int iStatus, OCL_Event*& psStack)
{
    const OCL_EventRef ownReference = OCL_EventRef::Adopt(&sEvent);
    OCL_Command& sCommand = *sEvent.psCommand;

    for (const OCL_EventRef& dependent : TakeUnder(sEvent.hStateMutex, sEvent.asDependents)) {
        if (iStatus == CL_COMPLETE)
            Wake(*dependent);
        else if (WriteFinalStatus(*dependent, iStatus))
            dependent->psNextEnded = std::exchange(psStack, dependent.Get());
    }
    if (iStatus != CL_COMPLETE)
        OCL_SetSyncObjectState(sEvent.sSyncObject, OCL_SYNC_OBJECT_ERROR);

    TakeUnder(sCommand.hMutex, sCommand.asAwaitedEvents);
    OCL_DropCommandUser(sCommand);
    Wake(sEvent);
}

bool FailCompletedEvent(OCL_Event& sEvent, cl_int iStatus)
{
    cl_int iExpected = CL_COMPLETE;
    return iStatus < CL_COMPLETE && sEvent.iStatus.compare_exchange_strong(iExpected, iStatus);
}

} // namespace

bool OCL_EndEvent(OCL_Event& sEvent, cl_int iStatus)
{
    if (iStatus == CL_COMPLETE && sEvent.psCommand->bGPUCommand && !sEvent.HasEnded())
        OCL_CompleteNDRangeCommand(*sEvent.psCommand);
    if (!WriteFinalStatus(sEvent, iStatus))
        return false;

    for (OCL_Event* psStack = &sEvent; psStack;) {
        OCL_Event& sEnded = *std::exchange(psStack, psStack->psNextEnded);
        CleanUpEndedEvent(sEnded, iStatus, psStack);
    }
    return true;
}

bool OCL_SetEventStatus(OCL_Event& sEvent, cl_int iStatus)
{
    if (iStatus > CL_COMPLETE)
        return AdvanceStatus(sEvent, iStatus);
    return OCL_EndEvent(sEvent, iStatus) || FailCompletedEvent(sEvent, iStatus);
}

void OCL_WakeDependents(OCL_Event& sEvent)
{
    const ScopedLock lock(sEvent.hStateMutex);
    for (const OCL_EventRef& dependent : sEvent.asDependents)
        Wake(*dependent);
}

cl_int OCL_AddEventCallback(OCL_Event& sEvent, cl_int iStatus, OCL_EventCallback sCallback)
{
    auto psRecord = TryNew<OCL_EventCallbackRecord>(OCL_EventCallbackRecord{iStatus, sCallback});
    if (!psRecord) {
        NJ_ERROR("%s: Failed to allocate event callback memory.", __func__);
        return CL_OUT_OF_HOST_MEMORY;
    }

    const ScopedLock lock(sEvent.hStateMutex);
    const cl_int iCurrent = sEvent.Status();
    if (iCurrent <= iStatus)
        OCL_LaunchEventCallback(sEvent, iCurrent < CL_COMPLETE ? iCurrent : iStatus, std::move(psRecord));
    else
        sEvent.asCallbacks.push_back(std::move(psRecord));
    return CL_SUCCESS;
}

ZOLSRV_ERROR OCL_CallLaunchedEventCallbacks(bool)
{
    return OCL_RunEventCallbacks(nullptr);
}
