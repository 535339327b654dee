#include "opencl/commands/worker.h"

#include "opencl/commands/kick.h"
#include "opencl/commands/queue.h"
#include "opencl/commands/semaphore.h"
#include "opencl/commands/watchdog.h"
#include "opencl/memory/mem_object.h"

#include <optional>

namespace {

// The GPU keeps a launch or marker behind an earlier one of its own stream, and behind a transfer through the kick's
// check fence. Anything else has to end first: a kick that waited for it would stall every queue that shares the
// stream, and its writes could come after the launch's cache maintenance.
bool IsOrderedByHardware(const OCL_Command& sCommand, const OCL_Command& sAwaited)
{
    if (!OCL_IsSyncObjectCommand(sCommand) || !sAwaited.bSubmitted)
        return false;
    return OCL_IsFenceCompletedCommand(sAwaited) || sAwaited.psQueue == sCommand.psQueue;
}

// The first awaited event that has failed or that still holds the command back.
OCL_EventRef FindBlockingEvent(const OCL_Command& sCommand)
{
    const ScopedLock lock(sCommand.hMutex);
    for (const OCL_EventRef& awaited : sCommand.asAwaitedEvents) {
        const cl_int iStatus = awaited->Status();
        if (iStatus < CL_COMPLETE || (iStatus > CL_COMPLETE && !IsOrderedByHardware(sCommand, *awaited->psCommand)))
            return awaited;
    }
    return {};
}

// A launch or marker in a stream gets its fence when it is kicked; a kicked one may still be waiting to run.
bool WaitsForKick(const OCL_Event& sEvent)
{
    return sEvent.Status() == CL_SUBMITTED && sEvent.psCommand->bSubmitted && !OCL_GetEventFence(sEvent);
}

// Work that was batched must not sit in a stream while a worker waits, perhaps for that very work.
void KickBeforeWaiting(OCL_Command& sCommand, const OCL_Event* psBlocking)
{
    if (!sCommand.bHasWaited)
        OCL_KickCDM(*sCommand.psQueue->psKickTracker);
    sCommand.bHasWaited = true;

    if (psBlocking && WaitsForKick(*psBlocking))
        OCL_KickCDM(*psBlocking->psCommand->psQueue->psKickTracker);
}

uint32_t CountWakeUps(OCL_Event& sEvent)
{
    const std::scoped_lock lock(sEvent.sWaitMutex);
    return sEvent.uWakeUps;
}

void SleepUntilWoken(OCL_Event& sEvent, uint32_t uSeenWakeUps)
{
    std::unique_lock lock(sEvent.sWaitMutex);
    sEvent.sWaitCondition.wait(lock, [&] { return sEvent.uWakeUps != uSeenWakeUps; });
}

// False when the task has to come back later. A failed dependency ends the command.
bool WaitForDependencies(OCL_Command& sCommand)
{
    OCL_Event& sEvent = *sCommand.psEvent;
    for (;;) {
        const uint32_t uWakeUps = CountWakeUps(sEvent);
        const OCL_EventRef blocking = FindBlockingEvent(sCommand);
        if (!blocking || sEvent.HasEnded())
            return true;
        if (const cl_int iStatus = blocking->Status(); iStatus < CL_COMPLETE) {
            OCL_EndEvent(sEvent, iStatus);
            return true;
        }

        KickBeforeWaiting(sCommand, blocking.Get());
        if (sCommand.psQueue->IsOutOfOrder())
            return false;
        SleepUntilWoken(sEvent, uWakeUps);
    }
}

// An out-of-order queue only polls, because the signal may be one of its own next tasks.
bool WaitForSemaphores(OCL_Command& sCommand)
{
    const bool bOutOfOrder = sCommand.psQueue->IsOutOfOrder();
    KickBeforeWaiting(sCommand, nullptr);
    while (!sCommand.psEvent->HasEnded() && !OCL_TakeSemaphoreSignals(sCommand, bOutOfOrder ? 0 : kFenceWaitStepMs)) {
        if (bOutOfOrder)
            return false;
        ZOLSRVWaitus(kPollSleepMicroseconds);
    }
    return true;
}

cl_int CheckEGLImagesAcquired(const OCL_Command& sCommand)
{
    if (sCommand.eType == CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR)
        return CL_SUCCESS;
    for (const OCL_Ref<OCL_MemObject>& mem : sCommand.asUsedMemObjects) {
        if (mem->psImage && mem->psImage->psWindowSystem && !mem->psImage->bEGLAcquired)
            return CL_EGL_RESOURCE_NOT_ACQUIRED_KHR;
    }
    return CL_SUCCESS;
}

cl_int Execute(OCL_Command& sCommand)
{
    if (const cl_int err = CheckEGLImagesAcquired(sCommand))
        return err;

    const ScopedLock kickLock =
        OCL_IsSyncObjectCommand(sCommand) ? ScopedLock(sCommand.psQueue->psDevice->sKickMutex) : ScopedLock();
    cl_int iResult = CL_OUT_OF_HOST_MEMORY;
    return TryAllocating([&] { iResult = sCommand.pfnExecutor(sCommand); }) ? iResult : CL_OUT_OF_HOST_MEMORY;
}

// Work that reached the hardware is completed by a watchdog, which after a failure still keeps the command's memory.
void Finish(OCL_Command& sCommand, cl_int iResult)
{
    const bool bWatched =
        sCommand.sTransferFence || OCL_IsSyncObjectCommand(sCommand) || sCommand.eType == CL_COMMAND_COMMAND_BUFFER_KHR;
    if (iResult != CL_SUCCESS || !bWatched)
        OCL_EndEvent(*sCommand.psEvent, iResult);
    if (sCommand.sTransferFence)
        OCL_WatchTransfer(sCommand);
}

// A command that had to wait may have been overtaken by the end of its batch.
bool ClosesBatch(const OCL_Command& sCommand)
{
    const bool bBatching = OCL_GetSettings().bMultipleCommandsPerKick && sCommand.psQueue->bBatching;
    return sCommand.bKickAfter || (sCommand.bHasWaited && sCommand.psQueue->IsOutOfOrder()) ||
           (OCL_IsSyncObjectCommand(sCommand) && !bBatching);
}

// A native kernel, and the callback of an SVM free.
bool RunsApplicationCode(const OCL_Command& sCommand)
{
    return sCommand.eType == CL_COMMAND_NATIVE_KERNEL || sCommand.eType == CL_COMMAND_SVM_FREE;
}

} // namespace

ZOLSRV_ERROR OCL_CommandWorker(OCL_Command& sCommand)
{
    if (!WaitForDependencies(sCommand))
        return ZOLSRV_ERROR_RETRY;
    if (sCommand.eType == CL_COMMAND_SEMAPHORE_WAIT_KHR && !WaitForSemaphores(sCommand))
        return ZOLSRV_ERROR_RETRY;

    // The exit waits for a running worker, but not while it is in the application's code, which may never return. The
    // scope outlasts the hold, so that the command has been freed when the exit sees the worker finish.
    std::optional<OCL_RunningWorkers::Scope> running;
    if (!RunsApplicationCode(sCommand))
        running.emplace(OCL_Global().sRunningWorkers);

    // A command that ran is finished after the batch is kicked: a thread that waits for it could otherwise put new work
    // into the shared stream first, and this kick would take that along. A failure ends the event before the kick, so
    // that the watchdog of the kick finds it ended.
    const OCL_CommandHold hold = OCL_CommandHold::Adopt(sCommand);
    const bool bRuns = !sCommand.psEvent->HasEnded();
    const cl_int iResult = bRuns ? Execute(sCommand) : CL_SUCCESS;
    if (!running)
        running.emplace(OCL_Global().sRunningWorkers);
    if (bRuns && iResult != CL_SUCCESS)
        Finish(sCommand, iResult);
    if (ClosesBatch(sCommand))
        OCL_KickCDM(*sCommand.psQueue->psKickTracker);
    if (bRuns && iResult == CL_SUCCESS)
        Finish(sCommand, iResult);
    return ZOLSRV_OK;
}
