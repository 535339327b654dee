// The commands that only order others: markers, barriers and waits for events.
#include "opencl/commands/enqueue.h"
#include "opencl/commands/kick.h"
#include "opencl/core/entry_points.h"

namespace {

// The GPU completes a marker through its sync object, like a launch.
cl_int OCL_ExecuteMarkerCommand(OCL_Command& sCommand)
{
    // The tracker belongs to the queue, so the marker lands in the same kick stream as the
    // launches around it, and its place in that stream is what orders it.
    OCL_KickTracker& sTracker = *sCommand.psQueue->psKickTracker;
    OCL_AddCommandToKick(sTracker, sCommand);
    // The fence goes in after the command has joined the kick. If it cannot be written, the
    // function leaves before the event information is filled in and before the command counts as
    // submitted.
    if (!OCL_WriteCDMFence(sTracker, CDMFence::Intermediate))
        return CL_OUT_OF_RESOURCES;

    OCL_Command* const psCommand = &sCommand;
    // On an out-of-order queue the command is only put on the deferred list here, and its event
    // information is not filled in by this function. An in-order queue fills it in at once, as a
    // list of one command.
    if (sCommand.psQueue->IsOutOfOrder()) {
        sTracker.apsDeferred.push_back(psCommand);
        OCL_CheckCDMBufferSpace(sTracker);
    } else if (!OCL_FillCDMEventRuntimeInfo(sTracker, {&psCommand, 1})) {
        return CL_OUT_OF_RESOURCES;
    }
    // Reached on both kinds of queue, but not after a failed fence or failed event information, so
    // the flag stays as it was when an error is returned.
    sCommand.bSubmitted = true;
    return CL_SUCCESS;
}

cl_int CheckWaitList(const OCL_CommandQueue& sQueue, cl_uint uNumEvents, const cl_event* phWaitList)
{
    // The validation's own error code is passed on unchanged; the message is all that this helper
    // adds.
    const cl_int err = OCL_ValidateEventWaitList(sQueue, phWaitList, uNumEvents);
    if (err)
        NJ_ERROR("Failed validation of enqueue wait list.");
    return err;
}

cl_int EnqueueMarker(OCL_CommandQueue& sQueue, OCL_WaitList waitList, cl_event* phEvent)
{
    OCL_Enqueue enqueue;
    if (const cl_int err =
            OCL_SetupEventsAndCommandQueues(enqueue, sQueue, CL_COMMAND_MARKER, OCL_ExecuteMarkerCommand, waitList)) {
        NJ_ERROR("Failed setup of events and command queues.");
        return err;
    }
    // The event is marked as signalled by the GPU and given its sync object before Submit, because
    // the execute function may run on the worker as soon as the command is handed over. Without a
    // sync object nothing is submitted and the caller gets CL_OUT_OF_HOST_MEMORY.
    enqueue.Event().bGPUSignalled = true;
    return OCL_AllocEventSyncObject(enqueue.Event()) ? enqueue.Submit(phEvent) : CL_OUT_OF_HOST_MEMORY;
}

cl_int EnqueueWait(OCL_CommandQueue& sQueue, cl_command_type eType, OCL_WaitList waitList, cl_event* phEvent)
{
    // Unlike a marker, this command has OCL_ExecuteNothing as its function and gets no sync object
    // here. Its effect comes from the dependencies that the setup gives it.
    OCL_Enqueue enqueue;
    if (const cl_int err = OCL_SetupEventsAndCommandQueues(enqueue, sQueue, eType, OCL_ExecuteNothing, waitList)) {
        NJ_ERROR("Could not set up event and command queue");
        return err;
    }
    return enqueue.Submit(phEvent);
}

} // namespace

cl_int QAV_clEnqueueMarkerWithWaitList(cl_command_queue hQueue, cl_uint uNumEvents, const cl_event* phWaitList,
                                       cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueMarkerWithWaitList);
    if (!OCL_CheckCommandQueue(hQueue, "Command queue is invalid"))
        return CL_INVALID_COMMAND_QUEUE;
    if (const cl_int err = CheckWaitList(*FromHandle(hQueue), uNumEvents, phWaitList))
        return err;
    return EnqueueMarker(*FromHandle(hQueue), {phWaitList, uNumEvents}, phEvent);
}

cl_int QAV_clEnqueueMarker(cl_command_queue hQueue, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueMarker);
    if (!OCL_CheckCommandQueue(hQueue, "Command queue is invalid"))
        return CL_INVALID_COMMAND_QUEUE;
    // The event is the only result of this older call, which takes no wait list, so a null pointer
    // is an error here, while the variant with a wait list passes it on.
    if (!phEvent) {
        NJ_ERROR("Invalid pointer to event object");
        return CL_INVALID_VALUE;
    }
    return EnqueueMarker(*FromHandle(hQueue), {}, phEvent);
}

cl_int QAV_clEnqueueBarrierWithWaitList(cl_command_queue hQueue, cl_uint uNumEvents, const cl_event* phWaitList,
                                        cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueBarrierWithWaitList);
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    if (const cl_int err = CheckWaitList(*FromHandle(hQueue), uNumEvents, phWaitList))
        return err;
    return EnqueueWait(*FromHandle(hQueue), CL_COMMAND_BARRIER, {phWaitList, uNumEvents}, phEvent);
}

cl_int QAV_clEnqueueBarrier(cl_command_queue hQueue)
{
    const APITrace trace(TraceId::EnqueueBarrier);
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    // With no wait list and no event, the caller gets nothing to wait on; the barrier only orders
    // the queue's own commands.
    return EnqueueWait(*FromHandle(hQueue), CL_COMMAND_BARRIER, {}, nullptr);
}

cl_int QAV_clEnqueueWaitForEvents(cl_command_queue hQueue, cl_uint uNumEvents, const cl_event* phEvents)
{
    const APITrace trace(TraceId::EnqueueWaitForEvents);
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    // A wait for nothing is an error in this call, so an empty list is refused before the common
    // validation sees it.
    if (uNumEvents == 0 || !phEvents) {
        NJ_ERROR("Invalid wait list (size %d, pointer %p)", static_cast<int>(uNumEvents),
                 static_cast<const void*>(phEvents));
        return CL_INVALID_VALUE;
    }

    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    if (const cl_int err = OCL_ValidateEventWaitList(sQueue, phEvents, uNumEvents)) {
        NJ_ERROR("Invalid event wait list.");
        // The list is this call's main argument and not an optional wait list, so a bad list is
        // reported as CL_INVALID_EVENT. Other codes pass through unchanged.
        return err == CL_INVALID_EVENT_WAIT_LIST ? CL_INVALID_EVENT : err;
    }
    // This comes after all the checks, so a refused call does not reach the queue's flush state.
    OCL_QueueCommandForFlush(sQueue);
    return EnqueueWait(sQueue, CL_COMMAND_WAIT_FOR_EVENTS_QAV, {phEvents, uNumEvents}, nullptr);
}
