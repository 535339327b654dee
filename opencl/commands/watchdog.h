// The tasks that notice when the hardware has finished a command, and end its event. Each keeps its commands' memory
// until the work has left the GPU, whatever has become of the events. They are started with no lock held.
#pragma once

#include "opencl/commands/event.h"
#include "platform/services/tasks.h"

struct OCL_KickWatchdogRecord {
    OCL_Device* psDevice = nullptr;
    uint32_t uKickNumber = 0;
    std::shared_ptr<OCL_Fence> psFence;
    std::vector<OCL_CommandHold> asCommands;
    size_t uEndedCount = 0; // of the first commands
    bool bFaultChecked = false;
};

// A kicked launch or marker is CL_RUNNING once everything that it waits for has completed, since the GPU takes it up
// only then: at the kick, or else in the kick's watchdog. Its start is thus never before the end of what it waits for.
void OCL_StartKickedCommand(OCL_Command& sCommand);

void OCL_WatchKick(std::unique_ptr<OCL_KickWatchdogRecord> psRecord);

// For a command whose executor has handed over a transfer fence.
void OCL_WatchTransfer(OCL_Command& sCommand);

// Queues a watchdog. One that cannot be queued runs on this thread, because nothing else would end its events.
void OCL_StartWatchdog(ZOLSRVTaskFunction pfnWatchdog, void* pvRecord, const char* pszName);

// Shows a copy of the fence as the event's own, or waits for it when no copy can be made.
void OCL_PublishEventFence(OCL_Event& sEvent, const OCL_Fence& fence);
