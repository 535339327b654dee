// The entry points that take events.
#include "opencl/commands/event.h"
#include "opencl/commands/queue.h"
#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"

namespace {

// Turns the handles into counted references, so the events outlive the call even when the
// application releases them meanwhile. It stops at the first bad handle; the references taken by
// then go with the caller's vector.
cl_int CollectEvents(cl_uint uCount, const cl_event* phEvents, std::vector<OCL_EventRef>& asEvents)
{
    if (uCount == 0 || !phEvents)
        return CL_INVALID_VALUE;
    for (const cl_event hEvent : std::span(phEvents, uCount)) {
        if (!OCL_IsEventValid(hEvent))
            return CL_INVALID_EVENT;
        // The first handle is compared with itself in the first round, after its own check, so
        // later rounds can read its context without checking it again.
        if (FromHandle(hEvent)->psContext != FromHandle(phEvents[0])->psContext)
            return CL_INVALID_CONTEXT;
        asEvents.emplace_back(FromHandle(hEvent));
    }
    return CL_SUCCESS;
}

// The unique_ptr owns the event until everything has succeeded. Joining the context's list comes
// last, so a failure before it deletes an event that the list does not hold.
std::unique_ptr<OCL_Event> CreateUserEvent(OCL_Context& sContext)
{
    // A user event's command has no queue. Code that reaches psQueue through an event must
    // therefore allow for null, as the profiling query below does.
    auto psCommand = TryNew<OCL_Command>(nullptr, CL_COMMAND_USER);
    if (!psCommand || psCommand->hMutex.Create() != ZOLSRV_OK)
        return nullptr;
    std::unique_ptr<OCL_Event> psEvent(OCL_CreateEvent(sContext, std::move(psCommand)));
    if (!psEvent || !OCL_CreateEventFence(*psEvent) || !sContext.sUserEvents.Insert(psEvent.get()))
        return nullptr;
    return psEvent;
}

} // namespace

cl_int QAV_clWaitForEvents(cl_uint uCount, const cl_event* phEvents)
{
    const APITrace trace(TraceId::WaitForEvents);
    std::vector<OCL_EventRef> asEvents;
    if (const cl_int err = CollectEvents(uCount, phEvents, asEvents))
        return err;
    return OCL_WaitForEventList(asEvents);
}

cl_int QAV_clCancelCommandsQAV(cl_uint uCount, const cl_event* phEvents)
{
    std::vector<OCL_EventRef> asEvents;
    if (const cl_int err = CollectEvents(uCount, phEvents, asEvents))
        return err;
    // Nothing is cancelled unless the whole list was valid. A running or a completed event becomes
    // -100, while one that failed with -5 keeps -5, because a negative status is final. The
    // results are ignored for that reason.
    for (const OCL_EventRef& event : asEvents)
        OCL_SetEventStatus(*event, kEventCancelled);
    return CL_SUCCESS;
}

cl_int QAV_clGetEventInfo(cl_event hEvent, cl_event_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetEventInfo);
    if (!OCL_IsEventValid(hEvent))
        return CL_INVALID_EVENT;
    return OCL_GetInfo(*FromHandle(hEvent), {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetEventProfilingInfo(cl_event hEvent, cl_profiling_info uName, size_t uSize, void* pvValue,
                                   size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetEventProfilingInfo);
    if (!OCL_IsEventValid(hEvent))
        return CL_INVALID_EVENT;

    const OCL_Event& sEvent = *FromHandle(hEvent);
    const OCL_CommandQueue* psQueue = sEvent.psCommand->psQueue;
    // A failed event has a negative status and is refused just like one that is still running.
    if (sEvent.Status() != CL_COMPLETE || !psQueue || !psQueue->IsProfiling())
        return CL_PROFILING_INFO_NOT_AVAILABLE;
    return OCL_GetProfilingInfo(sEvent, {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clRetainEvent(cl_event hEvent)
{
    const APITrace trace(TraceId::RetainEvent);
    if (!OCL_IsEventValid(hEvent))
        return CL_INVALID_EVENT;
    // The live object count moves with the application's references: one up for each retain, one
    // down for each release.
    FromHandle(hEvent)->sRefCount.Increment();
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseEvent(cl_event hEvent)
{
    const APITrace trace(TraceId::ReleaseEvent);
    if (!OCL_IsEventValid(hEvent))
        return CL_INVALID_EVENT;
    OCL_DropReference(*FromHandle(hEvent));
    OCL_DecrementLiveObjects();
    return CL_SUCCESS;
}

cl_event QAV_clCreateUserEvent(cl_context hContext, cl_int* piErrorCode)
{
    if (!OCL_IsContextValid(hContext))
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    OCL_Event* psEvent = CreateUserEvent(*FromHandle(hContext)).release();
    if (!psEvent)
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);

    // The first reference is the command's and goes when the event ends. This second one is the
    // application's, so the handle stays valid after the status has been set, until
    // clReleaseEvent.
    psEvent->sRefCount.Increment();
    OCL_SetEventStatus(*psEvent, CL_SUBMITTED);
    OCL_IncrementLiveObjects();
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    return psEvent;
}

cl_int QAV_clSetUserEventStatus(cl_event hEvent, cl_int iStatus)
{
    const APITrace trace(TraceId::SetUserEventStatus);
    if (!OCL_IsEventValid(hEvent))
        return CL_INVALID_EVENT;
    // CL_COMPLETE is 0, so only completion or a negative error gets through.
    if (iStatus > CL_COMPLETE)
        return CL_INVALID_VALUE;

    // Ending the event drops the command's own reference, and another thread may release the
    // application's, so this one keeps the event alive until the call is done.
    const OCL_EventRef event(FromHandle(hEvent));
    if (event->psCommand->eType != CL_COMMAND_USER)
        return CL_INVALID_EVENT;
    // OCL_SetEventStatus would let an error overwrite a completed status. OCL_EndEvent does not,
    // so a second call gets CL_INVALID_OPERATION whatever status it brings.
    return OCL_EndEvent(*event, iStatus) ? CL_SUCCESS : CL_INVALID_OPERATION;
}

cl_int QAV_clSetEventCallback(cl_event hEvent, cl_int iStatus, OCL_EventCallbackFunction pfnNotify, void* pvUserData)
{
    const APITrace trace(TraceId::SetEventCallback);
    if (!OCL_IsEventValid(hEvent))
        return CL_INVALID_EVENT;
    // The range is 0 to 2, from CL_COMPLETE to CL_SUBMITTED. CL_QUEUED, which is 3, is refused.
    if (!pfnNotify || iStatus < CL_COMPLETE || iStatus > CL_SUBMITTED)
        return CL_INVALID_VALUE;

    // The callback may release the application's reference before this call has left the event's mutex.
    const OCL_EventRef event(FromHandle(hEvent));
    return OCL_AddEventCallback(*event, iStatus, {pfnNotify, pvUserData});
}
