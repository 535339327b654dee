// Handing a queue's commands to its worker, and waiting for them.
#include "opencl/commands/event.h"
#include "opencl/commands/kick.h"
#include "opencl/commands/queue.h"
#include "opencl/commands/worker.h"
#include "opencl/core/entry_points.h"

namespace {

void RunInPlace(OCL_Command& sCommand)
{
    while (OCL_CommandWorker(sCommand) != ZOLSRV_OK)
        ZOLSRVWaitus(kPollSleepMicroseconds);
}

// A refused command may be the one that closes its batch. What is in the stream is kicked here, and from now on the
// worker kicks after every launch, which covers those that it has not reached yet.
void HandToWorker(OCL_Command& sCommand)
{
    OCL_CommandQueue& sQueue = *sCommand.psQueue;
    const ZOLSRV_ERROR eError =
        sQueue.sTaskContext.Submit(OCL_TaskFunction<OCL_CommandWorker>, &sCommand, "", TaskOrder::Ordered);
    if (eError == ZOLSRV_OK)
        return;

    NJ_ERROR("%s: Failed to queue CPU command in thread pool (%s).", "OCL_QueueCommandForFlush",
             ZOLSRVGetErrorString(eError));
    const OCL_CommandHold hold = OCL_CommandHold::Adopt(sCommand);
    sQueue.bBatching = false;
    OCL_KickCDM(*sQueue.psKickTracker);
    OCL_EndEvent(*sCommand.psEvent, kEventFaulted);
}

void FlushCommand(OCL_Command& sCommand)
{
    const OCL_CommandQueue& sQueue = *sCommand.psQueue;
    const APITrace trace(TraceId::FlushQueue, sQueue.sTrace, OCL_GetCommandTypeName(&sCommand));
    OCL_SetEventStatus(*sCommand.psEvent, CL_SUBMITTED);
    if (sQueue.bThreadPool)
        HandToWorker(sCommand);
    else
        RunInPlace(sCommand);
}

} // namespace

// One thread at a time hands commands out, which keeps their order. A flush that finds another under way leaves its
// commands to that one instead of waiting, since it may be called from inside a command that runs in place.
void OCL_QueueCommandForFlush(OCL_CommandQueue& sQueue)
{
    const ScopedLock lock(sQueue.hMutex);
    if (sQueue.bFlushing)
        return;

    sQueue.bFlushing = true;
    while (!sQueue.sQueued.IsEmpty()) {
        auto batch = std::exchange(sQueue.sQueued, {});
        sQueue.uQueuedCount = 0;
        batch.Last()->bKickAfter = true;

        const ScopedUnlock unlock(sQueue.hMutex);
        while (OCL_Command* psCommand = batch.PopFront())
            FlushCommand(*psCommand);
    }
    sQueue.bFlushing = false;
}

cl_int OCL_WaitForQueue(OCL_CommandQueue& sQueue)
{
    std::vector<OCL_EventRef> asEvents;
    {
        const ScopedLock lock(sQueue.hMutex);
        for (const OCL_Command& sCommand : sQueue.sCommands)
            asEvents.emplace_back(sCommand.psEvent);
    }
    return OCL_WaitForEventList(asEvents);
}

cl_int QAV_clFlush(cl_command_queue hQueue)
{
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    const APITrace trace(TraceId::Flush, sQueue.sTrace);
    OCL_QueueCommandForFlush(sQueue);
    return CL_SUCCESS;
}

// A command that failed is no failure of the wait: its event carries the error.
cl_int QAV_clFinish(cl_command_queue hQueue)
{
    if (!OCL_CheckCommandQueue(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    const APITrace trace(TraceId::Finish, sQueue.sTrace);
    OCL_QueueCommandForFlush(sQueue);
    OCL_WaitForQueue(sQueue);
    return CL_SUCCESS;
}
