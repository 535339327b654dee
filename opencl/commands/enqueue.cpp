#include "opencl/commands/enqueue.h"

#include "opencl/core/context.h"

namespace {

// On an out-of-order queue, a barrier or marker without a wait list waits for every command before it that has not
// ended, also for an earlier marker or barrier without a wait list: that one ends only after the same commands, and
// what waits for it must not start before it has ended.
void DependOnQueueOrder(OCL_Command& sCommand, bool bHasWaitList)
{
    OCL_CommandQueue& sQueue = *sCommand.psQueue;
    if (!sQueue.IsOutOfOrder()) {
        if (OCL_Command* psPrevious = sQueue.sCommands.Last())
            OCL_AddMemObjectDependency(*psPrevious, sCommand);
        return;
    }

    OCL_Command* const psBarrier = sQueue.apsBarriers.empty() ? nullptr : sQueue.apsBarriers.back();
    if (psBarrier)
        OCL_AddMemObjectDependency(*psBarrier, sCommand);
    if (bHasWaitList || (sCommand.eType != CL_COMMAND_BARRIER && sCommand.eType != CL_COMMAND_MARKER))
        return;
    // The queue holds only the commands that have not ended; the last barrier is awaited already.
    for (OCL_Command& sEarlier : sQueue.sCommands) {
        if (&sEarlier != psBarrier)
            sCommand.asAwaitedEvents.emplace_back(sEarlier.psEvent);
    }
}

// A wait for events is the older form of a barrier with a wait list.
bool HoldsBackLaterCommands(const OCL_Command& sCommand)
{
    return sCommand.eType == CL_COMMAND_BARRIER || sCommand.eType == CL_COMMAND_WAIT_FOR_EVENTS_QAV;
}

// An awaited event that has failed already is left to the worker to find.
void JoinDependents(OCL_Command& sCommand)
{
    for (const OCL_EventRef& awaited : sCommand.asAwaitedEvents) {
        const ScopedLock lock(awaited->hStateMutex);
        if (!awaited->HasEnded())
            awaited->asDependents.emplace_back(sCommand.psEvent);
    }
}

// The caller holds the queue's mutex, which also keeps a failing dependency from ending the command half way through.
cl_int LinkIntoQueue(OCL_Command& sCommand, bool bHasWaitList)
{
    OCL_CommandQueue& sQueue = *sCommand.psQueue;
    if (!OCL_CreateEventFence(*sCommand.psEvent))
        return sCommand.bGPUCommand ? CL_OUT_OF_RESOURCES : CL_OUT_OF_HOST_MEMORY;

    const bool bLinked = TryAllocating([&] {
        DependOnQueueOrder(sCommand, bHasWaitList);
        JoinDependents(sCommand);
        if (sQueue.IsOutOfOrder() && HoldsBackLaterCommands(sCommand))
            sQueue.apsBarriers.push_back(&sCommand);
    });
    if (!bLinked) {
        NJ_ERROR("Failed to add command to command_queue command list.");
        return CL_OUT_OF_RESOURCES;
    }
    sQueue.sCommands.PushBack(sCommand);
    return CL_SUCCESS;
}

cl_int OCL_WaitForBlockingCommand(const OCL_EventRef& event)
{
    OCL_Command& sCommand = *event->psCommand;
    OCL_CommandQueue& sQueue = *sCommand.psQueue;
    OCL_QueueCommandForFlush(sQueue);

    // The command ends after everything it waits for, and fails with it; that only has to be on its way.
    std::vector<OCL_EventRef> asAwaited;
    if (TryAllocating([&] { asAwaited = OCL_GetAwaitedEvents(sCommand); })) {
        for (const OCL_EventRef& awaited : asAwaited) {
            if (awaited->Status() == CL_QUEUED)
                OCL_QueueCommandForFlush(*awaited->psCommand->psQueue);
        }
    }
    asAwaited.clear();
    return OCL_WaitForEventList({&event, 1});
}

} // namespace

cl_int OCL_SetupEventsAndCommandQueues(OCL_Enqueue& enqueue, OCL_CommandQueue& sQueue, cl_command_type eType,
                                       OCL_Executor pfnExecutor, OCL_WaitList waitList)
{
    auto psCommand = TryNew<OCL_Command>(&sQueue, eType);
    if (!psCommand) {
        NJ_ERROR("Allocation of command failed");
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (psCommand->hMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("Failed to create mutex.");
        return CL_OUT_OF_HOST_MEMORY;
    }
    psCommand->pfnExecutor = pfnExecutor;
    psCommand->uCoreMask = sQueue.psDevice->uCoreMask;

    OCL_Event* psEvent = OCL_CreateEvent(*sQueue.psContext, std::move(psCommand));
    if (!psEvent) {
        NJ_ERROR("Failed to create event");
        return CL_OUT_OF_HOST_MEMORY;
    }
    enqueue.m_event = OCL_EventRef(psEvent);
    enqueue.m_hold = OCL_CommandHold(*enqueue);
    enqueue.m_bHasWaitList = !waitList.empty();

    for (const cl_event hAwaited : waitList) {
        if (!hAwaited) {
            NJ_ERROR("Event wait list is empty");
            return CL_OUT_OF_RESOURCES;
        }
        OCL_AddMemObjectDependency(*FromHandle(hAwaited)->psCommand, *enqueue);
    }
    OCL_SetEventStatus(*psEvent, CL_QUEUED);
    return CL_SUCCESS;
}

OCL_Enqueue::~OCL_Enqueue()
{
    if (m_event && !m_bQueued)
        OCL_EndEvent(*m_event, CL_OUT_OF_RESOURCES);
}

// The hold passes to the list of queued commands, and from there to the worker.
cl_int OCL_Enqueue::AddToQueue()
{
    OCL_Command& sCommand = **this;
    OCL_CommandQueue& sQueue = *sCommand.psQueue;

    ScopedLock lock(sQueue.hMutex);
    if (const cl_int err = LinkIntoQueue(sCommand, m_bHasWaitList))
        return err;
    sQueue.sQueued.PushBack(*m_hold.Detach());
    m_bQueued = true;
    const bool bFlush = ++sQueue.uQueuedCount >= OCL_GetSettings().uEnqueuesBeforeFlush;
    lock.Unlock();

    if (bFlush)
        OCL_QueueCommandForFlush(sQueue);
    return CL_SUCCESS;
}

// A returned event counts as two live objects: one until it ends, and one until the application releases it.
cl_int OCL_Enqueue::Submit(cl_event* phEvent, OCL_Blocking eBlocking)
{
    if (phEvent) {
        if (!m_event->psContext->sReturnedEvents.Insert(m_event.Get()))
            return CL_OUT_OF_HOST_MEMORY;
        m_event->bReturned = true;
        OCL_IncrementLiveObjects();
    }
    if (const cl_int err = AddToQueue())
        return err;
    if (phEvent) {
        OCL_IncrementLiveObjects();
        *phEvent = OCL_EventRef(m_event).Detach();
    }
    return eBlocking == OCL_Blocking::Yes ? OCL_WaitForBlockingCommand(m_event) : CL_SUCCESS;
}
