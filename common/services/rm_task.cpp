/*
 * Keeps reference-counted tasks, each holding one fence merged from those of its inputs.
 * Completion is noticed by polling: RMTask_IsComplete latches it and closes the fence, so code
 * that merges fences skips complete tasks. RMTask_Release drops a holder's reference, and the two
 * sweeps free the tasks that only the list still holds.
 */
#include "common/services/rm_task.h"

#include "common/services/fence.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_queue.h"

namespace {

void RMTask_Free(const RMDevice& device, RMTask& task)
{
    device.psRMContext->tasks.RemoveIfLinked(task);
    RM_ANF_Close(device.hConnection, task.hFence);
    delete &task;
}

ZOLSRV_FENCE CreateSignalledFence(ZOLSRV_CONNECTION hConnection)
{
    ZOLSRV_TIMELINE hTimeline = kNoTimeline;
    if (RM_TimelineCreate(hConnection, "RM_DummyTimeline", hTimeline) != ZOLSRV_OK)
        return kNoFence;

    ZOLSRV_FENCE hFence = kNoFence;
    if (RM_SignalledFence(hConnection, hTimeline, hFence) == ZOLSRV_OK)
        RM_TimelineAdvance(hConnection, hTimeline);
    RM_TimelineDestroy(hConnection, hTimeline);
    return hFence;
}

} // namespace

RMTask* RMTask_Create(RMClientState& client, std::span<RMTask* const> tasks, TaskListing eListing)
{
    // Polling one old fence for each new task keeps the number of open handles down.
    RMContext& rm = *client.psRMContext;
    if (!rm.tasks.IsEmpty())
        RMTask_IsComplete(client, rm.tasks.Last());

    RMTask* psTask = TryNew<RMTask>().release();
    if (!psTask)
        return nullptr;
    psTask->uSequence = ++rm.uTaskCounter;
    // A detached task starts at two as well, and since the sweeps do not see it, only its second
    // release frees it.
    psTask->uRefCount = 2;
    for (const RMTask* psInput : tasks) {
        // A complete task's fence is closed already. For inputs A and B the first merge yields a
        // fence for A, and the second adds B and closes that one; the inputs keep their own. With
        // no pending input the fence stays kNoFence, which RMTask_IsComplete takes as complete.
        if (psInput && !psInput->bComplete) {
            psTask->hFence =
                RM_ANF_Merge(*client.psScreen, psTask->hFence, psInput->hFence, FenceInput::Close, FenceInput::Keep);
        }
    }
    if (eListing == TaskListing::Listed)
        rm.tasks.PushFront(*psTask);
    return psTask;
}

bool RMTask_IsComplete(const RMDevice& device, RMTask* psTask)
{
    if (!psTask) {
        NJ_ERROR("%s: psTask is NULL", __func__);
        return true;
    }
    if (!psTask->bComplete && (psTask->hFence == kNoFence || RM_ANF_IsSignalled(device.hConnection, psTask->hFence)))
        RMTask_MarkComplete(device, *psTask);
    return psTask->bComplete;
}

void RMTask_MarkComplete(const RMDevice& device, RMTask& task)
{
    RM_ANF_Close(device.hConnection, task.hFence);
    task.bComplete = true;
}

void RMTask_Wait(const RMDevice& device, RMTask& task)
{
    RM_ANF_Wait(device.hConnection, task.hFence);
    // The fence is tested again, so a wait that ends early leaves the task pending.
    RMTask_IsComplete(device, &task);
}

RMTask* RMTask_Retain(RMTask* psTask)
{
    if (psTask)
        ++psTask->uRefCount;
    return psTask;
}

void RMTask_Release(const RMDevice& device, RMTask*& psTask)
{
    RMTask* psReleased = std::exchange(psTask, nullptr);
    if (psReleased && --psReleased->uRefCount == 0)
        RMTask_Free(device, *psReleased);
}

void RMTask_FreeCompleted(const RMDevice& device)
{
    device.psRMContext->uKicksSinceSweep = 0;
    for (RMTask& task : device.psRMContext->tasks) {
        // The completion test comes first, so tasks still held elsewhere are polled too and close
        // their fences when done.
        if (RMTask_IsComplete(device, &task) && task.uRefCount == 1)
            RMTask_Free(device, task);
    }
}

void RMTask_FreeUnreferenced(const RMDevice& device)
{
    for (RMTask& task : device.psRMContext->tasks) {
        if (task.uRefCount == 1)
            RMTask_Free(device, task);
    }
}

ZOLSRV_FENCE RM_GetQueuesFence(RMClientState& client)
{
    // These waits can let go of the mutex, so apsLastTasks is read only after them.
    RM_WaitForJob(client, nullptr, JobKind::TA, RMLock::DropWhileWaiting);
    RM_WaitForJob(client, nullptr, JobKind::Render3D, RMLock::DropWhileWaiting);

    ZOLSRV_FENCE hFence = kNoFence;
    for (const RMTask* psTask : client.apsLastTasks) {
        if (psTask && !psTask->bComplete)
            hFence = RM_ANF_Merge(*client.psScreen, hFence, psTask->hFence, FenceInput::Close, FenceInput::Keep);
    }
    if (hFence != kNoFence && !RM_ANF_IsSignalled(client.hConnection, hFence))
        return hFence;

    // Nothing is pending here, so the caller gets a new, already signalled fence in place of
    // kNoFence, unless creating it fails.
    RM_ANF_Close(client.hConnection, hFence);
    return CreateSignalledFence(client.hConnection);
}
