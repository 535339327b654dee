#include "opencl/commands/watchdog.h"

#include "opencl/core/global_context.h"

#include <algorithm>

namespace {

bool AwaitedEventsHaveCompleted(const OCL_Command& sCommand, cl_int& iFailure)
{
    const ScopedLock lock(sCommand.hMutex);
    return std::ranges::all_of(sCommand.asAwaitedEvents, [&](const OCL_EventRef& awaited) {
        const cl_int iStatus = awaited->Status();
        iFailure = std::min(iFailure, iStatus);
        return iStatus <= CL_COMPLETE;
    });
}

// True once the event has ended. A command that the kick found still waiting starts here, once what it waits for has
// completed. The GPU can finish a command before the watchdog of an earlier one has run; the event then waits its turn,
// so that events end in order and a failure still reaches it.
bool OCL_PollEventCompletion(OCL_Command& sCommand)
{
    OCL_Event& sEvent = *sCommand.psEvent;
    if (sEvent.HasEnded())
        return true;

    cl_int iStatus = CL_COMPLETE;
    if (!AwaitedEventsHaveCompleted(sCommand, iStatus))
        return false;
    if (iStatus == CL_COMPLETE && sEvent.Status() > CL_RUNNING)
        OCL_SetCommandRunning(sCommand);
    if (OCL_ReadEventSyncObject(sEvent) != OCL_SYNC_OBJECT_COMPLETE)
        return false;
    OCL_EndEvent(sEvent, iStatus);
    return true;
}

// The kick is over, so a command whose sync object the GPU has not written will never complete.
void EndUnfinishedCommands(const OCL_KickWatchdogRecord& sRecord)
{
    const std::optional<OCL_GPUFault> sFault = OCL_CheckDeviceFault(*sRecord.psDevice, sRecord.uKickNumber);
    for (const OCL_CommandHold& command : std::span(sRecord.asCommands).subspan(sRecord.uEndedCount)) {
        if (sFault)
            OCL_ReportGPUFault(*command, *sFault);
        if (OCL_ReadEventSyncObject(*command->psEvent) != OCL_SYNC_OBJECT_COMPLETE)
            OCL_EndEvent(*command->psEvent, kEventFaulted);
    }
}

void PollCommands(OCL_KickWatchdogRecord& sRecord)
{
    while (sRecord.uEndedCount < sRecord.asCommands.size() &&
           OCL_PollEventCompletion(*sRecord.asCommands[sRecord.uEndedCount]))
        ++sRecord.uEndedCount;
}

ZOLSRV_ERROR OCL_CDMWatchdog(OCL_KickWatchdogRecord& sRecord)
{
    const bool bSignalled = OCL_WaitForFence(*sRecord.psFence, 0);
    PollCommands(sRecord);
    if (!bSignalled)
        return ZOLSRV_ERROR_RETRY;

    if (!std::exchange(sRecord.bFaultChecked, true)) {
        EndUnfinishedCommands(sRecord);
        PollCommands(sRecord);
    }
    if (sRecord.uEndedCount < sRecord.asCommands.size())
        return ZOLSRV_ERROR_RETRY;

    // The fence goes first: once the last command is let go, the process may tear the device down.
    sRecord.psFence.reset();
    delete &sRecord;
    return ZOLSRV_OK;
}

ZOLSRV_ERROR OCL_TQWatchdog(OCL_Command& sCommand)
{
    if (!OCL_WaitForFence(sCommand.sTransferFence, kFenceWaitStepMs))
        return ZOLSRV_ERROR_RETRY;
    const OCL_CommandHold hold = OCL_CommandHold::Adopt(sCommand);
    sCommand.sTransferFence.Reset();
    OCL_EndEvent(*sCommand.psEvent, CL_COMPLETE);
    return ZOLSRV_OK;
}

} // namespace

void OCL_StartKickedCommand(OCL_Command& sCommand)
{
    cl_int iStatus = CL_COMPLETE;
    if (AwaitedEventsHaveCompleted(sCommand, iStatus) && iStatus == CL_COMPLETE)
        OCL_SetCommandRunning(sCommand);
}

void OCL_StartWatchdog(ZOLSRVTaskFunction pfnWatchdog, void* pvRecord, const char* pszName)
{
    if (OCL_QueueGlobalTask(OCL_TaskContextIndex::Watchdogs, pfnWatchdog, pvRecord, pszName))
        return;
    while (pfnWatchdog(pvRecord) != ZOLSRV_OK)
        ZOLSRVWaitus(kPollSleepMicroseconds);
}

void OCL_PublishEventFence(OCL_Event& sEvent, const OCL_Fence& fence)
{
    OCL_SharedFence psCopy;
    if (!TryAllocating([&] { psCopy = std::make_shared<OCL_Fence>(OCL_DuplicateFence(fence)); }))
        OCL_WaitForFence(fence);
    OCL_SetEventFence(sEvent, std::move(psCopy));
}

void OCL_WatchKick(std::unique_ptr<OCL_KickWatchdogRecord> psRecord)
{
    OCL_StartWatchdog(OCL_TaskFunction<OCL_CDMWatchdog>, psRecord.release(), "CDM Watchdog");
}

void OCL_WatchTransfer(OCL_Command& sCommand)
{
    OCL_PublishEventFence(*sCommand.psEvent, sCommand.sTransferFence);
    sCommand.bSubmitted = true;
    OCL_WakeDependents(*sCommand.psEvent);
    OCL_StartWatchdog(OCL_TaskFunction<OCL_TQWatchdog>, OCL_CommandHold(sCommand).Detach(), "TQ Watchdog");
}
