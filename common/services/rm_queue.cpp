/*
 * Keeps the queues and their jobs. A job record goes from the pool's free list to its queue's
 * built list, then to the kicked list, and back to the pool once it is complete. Retiring marks
 * finished jobs Complete and hands back their buffer space; freeing is a separate, later step. The
 * context's mutex guards all of this: some functions take it themselves, while others, such as
 * RM_InsertJob_NoLock and RM_MoveJobToKicked, leave it to the caller.
 */
#include "common/services/rm_queue.h"

#include "common/services/circular_buffer.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "common/services/rm_pool.h"

#include <algorithm>

namespace {

constexpr size_t kRetireBatch = 64;

void RM_GrowJobPool(RMContext& rm)
{
    // A failure is only logged; the caller notices it by the free list that is still empty.
    switch (GrowPool(rm.jobPool)) {
    case PoolGrowth::Grown: break;
    case PoolGrowth::AtLimit:
        NJ_ERROR("RM_GrowJobPool: Number of job pool chunks in use is too large to allow growth");
        break;
    case PoolGrowth::OutOfMemory: NJ_ERROR("RM_GrowJobPool: Failed to resize mem for Job pool"); break;
    }
}

// The job is in none of its queue's lists.
void RM_FreeJob(const RMDevice& device, RMJob& job)
{
    RMContext& rm = *device.psRMContext;
    RM_DropJobUses(rm, job);
    // RM_InsertJob_NoLock does not reset the dependencies, task or fence of a record, so they must
    // be emptied before it returns to the pool.
    job.dependencies.clear();
    RMTask_Release(device, job.psTask);
    RM_ANF_Close(device.hConnection, job.hFence);

    const RMQueue& queue = *job.psQueue;
    // Otherwise RM_WaitForJob, when called without a job, would pick up a recycled record.
    if (queue.psOwner && queue.psOwner->apsLastJobs[queue.eKind] == &job)
        queue.psOwner->apsLastJobs[queue.eKind] = nullptr;
    rm.jobPool.free.PushFront(job);
    --rm.jobPool.uInUse;
}

// Another context may destroy its queues while the mutex is let go, so the wait holds a task and not the queue.
void WaitForAFreeJob(RMClientState& client)
{
    RMContext& rm = *client.psRMContext;
    RM_ReclaimCompletedJobs(client);
    while (rm.jobPool.free.IsEmpty()) {
        RMQueue* psBusy = rm.queues.First();
        while (psBusy && psBusy->kickedJobs.IsEmpty())
            psBusy = psBusy->sLink.psNext;
        // With no kicked job anywhere, no wait can free a record, and the caller finds the list
        // still empty.
        if (!psBusy)
            return;

        // Reclaiming has removed the Complete jobs, so the last one left is Kicked and has a task.
        // Its fence signals after those of the earlier jobs, so the next reclaim can free the
        // whole queue. The copy stays valid if the job is freed meanwhile.
        ZOLSRV_FENCE hLast = RM_ANF_Dup(client.hConnection, psBusy->kickedJobs.Last()->psTask->hFence);
        {
            const ScopedUnlock unlock(rm.hMutex);
            RM_ANF_Wait(client.hConnection, hLast);
        }
        RM_ANF_Close(client.hConnection, hLast);
        RM_ReclaimCompletedJobs(client);
    }
}

template <typename Visit>
void ForEachJob(const RMContext& rm, Visit visit)
{
    for (const RMQueue& queue : rm.queues) {
        for (const RMJobList* psList : {&queue.builtJobs, &queue.kickedJobs}) {
            for (RMJob& job : *psList)
                visit(job);
        }
    }
}

void ForgetQueue(RMContext& rm, const RMQueue& queue)
{
    // Dependencies and waited entries both name their queue as psQueue, so one test serves both.
    // Any pointer left behind would dangle once the queue is deleted.
    const auto namesQueue = [&](const auto& entry) { return entry.psQueue == &queue; };
    ForEachJob(rm, [&](RMJob& job) { std::erase_if(job.dependencies, namesQueue); });
    for (RMResource& resource : rm.resourcesInUse)
        RM_DropQueueUses(rm, resource, queue);
    for (RMQueue& other : rm.queues) {
        std::erase_if(other.waited, namesQueue);
        if (other.psPartner == &queue)
            other.psPartner = nullptr;
    }
}

// A queue's fences signal in order, so the complete jobs are found by bisection.
size_t CountCompleteJobs(const RMDevice& device, std::span<RMJob* const> jobs)
{
    const auto isComplete = [&](const RMJob* psJob) { return RMTask_IsComplete(device, psJob->psTask); };
    // The span must not be empty. The two ends are tested first, as they settle the cases of all
    // and none.
    if (isComplete(jobs.back()))
        return jobs.size();
    if (jobs.size() == 1 || !isComplete(jobs.front()))
        return 0;
    // Only the jobs between the ends are searched. Of six jobs with three complete, the search
    // covers indices 1 to 4 and stops at 3, which is the count; if only the last is unfinished, it
    // stops at 5.
    return static_cast<size_t>(std::partition_point(jobs.begin() + 1, jobs.end() - 1, isComplete) - jobs.begin());
}

} // namespace

const char* JobKindName(JobKind eKind)
{
    // The names stand in the order of JobKind's values.
    constexpr const char* kNames[kJobKindCount] = {"TQ", "CDM", "TA", "3D", "SW"};
    return ToUnderlying(eKind) < kJobKindCount ? kNames[ToUnderlying(eKind)] : "UNKNOWN";
}

RMQueue* RM_CreateQueue(const RMDevice& device, JobKind eKind, uint32_t uClientId, RMClientState* psOwner)
{
    RMQueue* psQueue = TryNew<RMQueue>().release();
    if (!psQueue)
        return nullptr;
    psQueue->eKind = eKind;
    psQueue->uClientId = uClientId;
    psQueue->psOwner = psOwner;
    // A queue without an owner belongs to the device and counts as every client's own in the
    // dependency rules.
    psQueue->eMode = psOwner ? QueueMode::Context : QueueMode::Device;

    RMContext& rm = *device.psRMContext;
    const ScopedLock lock(rm.hMutex);
    psQueue->uId = rm.uNextQueueId++;
    rm.queues.PushFront(*psQueue);
    ++rm.uQueueCount;
    return psQueue;
}

void RM_DestroyQueue(const RMDevice& device, RMQueue* psQueue)
{
    if (!psQueue)
        return;
    RMContext& rm = *device.psRMContext;
    const ScopedLock lock(rm.hMutex);
    // Retiring first hands back the buffer space of finished jobs. Jobs still running are then
    // freed without a wait.
    RM_RetireQueueJobs(device, *psQueue);
    for (RMJobList* psList : {&psQueue->kickedJobs, &psQueue->builtJobs}) {
        while (RMJob* psJob = psList->PopFront())
            RM_FreeJob(device, *psJob);
    }
    rm.queues.Remove(*psQueue);
    --rm.uQueueCount;
    // The queue is already off the list, so only the others are searched, and it must happen
    // before the delete.
    ForgetQueue(rm, *psQueue);

    if (psQueue->hTimeline != kNoTimeline)
        RM_TimelineDestroy(device.hConnection, psQueue->hTimeline);
    delete psQueue;
    // This comes after the jobs have given up their references to tasks.
    RMTask_FreeUnreferenced(device);
}

void RM_RegisterContext(RMClientState& client)
{
    RMContext& rm = *client.psRMContext;
    const ScopedLock lock(rm.hMutex);
    rm.clients.PushBack(client);
    client.uClientNumber = ++rm.uClientCounter;
}

void RM_ReleaseContext(RMClientState& client)
{
    const ScopedLock lock(client.psRMContext->hMutex);
    // The single pending task is wrapped as a span of one, so that one loop releases every slot.
    const std::span<RMTask*> slotGroups[] = {
        {&client.psPendingTask, 1}, client.apsLastTasks, client.FrameHistory, client.apsSurfaceTasks};
    for (const std::span<RMTask*> slots : slotGroups) {
        for (RMTask*& psTask : slots)
            RMTask_Release(client, psTask);
    }
    RM_ANF_Close(client.hConnection, client.hPendingFence);
    // A client that was never registered passes through here unharmed.
    client.psRMContext->clients.RemoveIfLinked(client);
    RMTask_FreeUnreferenced(client);
}

void RM_CompleteJob(const RMDevice& device, RMJob* psJob)
{
    if (!psJob)
        return;
    const ScopedLock lock(device.psRMContext->hMutex);
    // For a job that will not be kicked. It takes a kick number but is not finished through
    // RM_FinishJob, so the read offsets of its buffers move only when a later job that used them
    // finishes.
    if (psJob->eState == JobState::Built)
        RM_MoveJobToKicked(*device.psRMContext, *psJob, JobState::Complete);
}

void RM_FreeCompletedJobsLocked(const RMDevice& device, RMQueue& queue)
{
    const ScopedLock lock(device.psRMContext->hMutex);
    RM_FreeCompletedJobs(device, queue);
}

void RM_ForgetBuffer(const RMDevice& device, const CBUFBuffer& buffer)
{
    const ScopedLock lock(device.psRMContext->hMutex);
    ForEachJob(*device.psRMContext, [&](RMJob& job) {
        const std::span ranges(job.asBuffers.data(), job.uBufferCount);
        // remove returns the leftover tail, whose size is the number of matches: one match among
        // four pairs leaves a count of 3. A pair left in place would make RM_FinishJob write to a
        // buffer that is gone.
        job.uBufferCount -=
            static_cast<uint32_t>(std::ranges::remove(ranges, &buffer, &RMJob::BufferRange::psBuffer).size());
    });
}

RMJob* RM_InsertJob_NoLock(RMClientState& client, RMQueue& queue, RMJobOwner* psOwner)
{
    RMContext& rm = *client.psRMContext;
    if (rm.jobPool.free.IsEmpty())
        RM_GrowJobPool(rm);
    // Reached only if growth failed. The wait may let go of the mutex, so the caller must not rely
    // on other jobs it looked up before.
    if (rm.jobPool.free.IsEmpty())
        WaitForAFreeJob(client);

    RMJob* psJob = rm.jobPool.free.PopFront();
    if (!psJob) {
        NJ_ERROR("There is no free job and failed to grow job pool");
        NJ_ERROR("RM_InsertJob_NoLock: Failed to allocate Job");
        return nullptr;
    }
    ++rm.jobPool.uInUse;

    psJob->psQueue = &queue;
    psJob->eState = JobState::Built;
    psJob->psOwner = psOwner;
    psJob->uSequence = ++queue.uJobSequence;
    psJob->uGlobalNumber = rm.uGlobalJobCounter++;
    // Both stay 0 until RM_MoveJobToKicked assigns them.
    psJob->uKickNumber = psJob->uGlobalKickNumber = 0;
    psJob->bComputeWaitable = false;
    psJob->uBufferCount = 0;
    queue.builtJobs.PushBack(*psJob);
    if (queue.psOwner)
        queue.psOwner->apsLastJobs[queue.eKind] = psJob;
    return psJob;
}

void RM_RecordJobBuffer(RMJob& job, CBUFBuffer& buffer)
{
    // A job that outlives several kicks keeps one pair for each buffer, with the newest offset.
    const std::span ranges(job.asBuffers.data(), job.uBufferCount);
    if (const auto known = std::ranges::find(ranges, &buffer, &RMJob::BufferRange::psBuffer); known != ranges.end())
        known->uEndOffset = buffer.uCheckedOffset;
    else if (job.uBufferCount < RMJob::kMaxBuffers)
        job.asBuffers[job.uBufferCount++] = {&buffer, buffer.uCheckedOffset};
}

void RM_MoveJobToKicked(RMContext& rm, RMJob& job, JobState eState)
{
    RMQueue& queue = *job.psQueue;
    job.eState = eState;
    // The counter holds the next number: at 7 the job becomes kick 7 and the counter 8. Numbers
    // are taken as jobs are appended, so the kicked list stays sorted by them.
    job.uKickNumber = queue.uKickCounter++;
    job.uGlobalKickNumber = ++rm.uGlobalKickCounter;
    queue.builtJobs.Remove(job);
    queue.kickedJobs.PushBack(job);
}

void RM_FinishJob(RMJob& job)
{
    job.eState = JobState::Complete;
    // RM_IsJobBusy can finish a job ahead of earlier ones, so the maximum keeps the count from
    // falling back.
    job.psQueue->uCompletedKick = std::max(job.psQueue->uCompletedKick, job.uKickNumber);
    for (const auto& [psBuffer, uEndOffset] : std::span(job.asBuffers.data(), job.uBufferCount)) {
        // The global number compares jobs of different queues that share a buffer. If kick 9 has
        // finished first, kick 8 no longer moves the read offset back.
        if (psBuffer->uConsumedKick < job.uGlobalKickNumber) {
            psBuffer->uConsumedKick = job.uGlobalKickNumber;
            // The release order makes the writes before it visible to a thread that loads the
            // offset with acquire.
            psBuffer->uReadOffset.store(uEndOffset, std::memory_order_release);
        }
    }
}

void RM_RetireQueueJobs(const RMDevice& device, RMQueue& queue)
{
    std::array<RMJob*, kRetireBatch> batch;
    // Works through the Kicked jobs in batches of up to 64. With 100 kicked and 70 done, the first
    // batch retires whole, the second retires 6 of its 36 and ends the walk. The jobs stay in the
    // list for RM_FreeCompletedJobs.
    for (RMJob* psNext = queue.kickedJobs.First(); psNext;) {
        size_t uCount = 0;
        for (; psNext && uCount < batch.size(); psNext = RMJobList::Next(*psNext)) {
            if (psNext->eState == JobState::Kicked)
                batch[uCount++] = psNext;
        }
        // CountCompleteJobs needs at least one job, and here the rest of the list is already
        // Complete.
        if (uCount == 0)
            return;

        const size_t uComplete = CountCompleteJobs(device, {batch.data(), uCount});
        for (RMJob* psJob : std::span(batch.data(), uComplete)) {
            RMTask_MarkComplete(device, *psJob->psTask);
            RM_FinishJob(*psJob);
        }
        // The queue runs in order, so nothing behind an unfinished job can be done.
        if (uComplete < uCount)
            return;
    }
}

void RM_FreeCompletedJobs(const RMDevice& device, RMQueue& queue)
{
    // No fence is asked here: only jobs already marked Complete go. Each is unlinked first, as
    // RM_FreeJob requires, and the iterator has read ahead, so the loop survives it.
    for (RMJob& job : queue.kickedJobs) {
        if (job.eState == JobState::Complete) {
            queue.kickedJobs.Remove(job);
            RM_FreeJob(device, job);
        }
    }
}

void RM_ReclaimCompletedJobs(const RMDevice& device)
{
    for (RMQueue& queue : device.psRMContext->queues) {
        // Retiring goes first, since it is what marks the jobs that the next call frees.
        RM_RetireQueueJobs(device, queue);
        RM_FreeCompletedJobs(device, queue);
    }
}

bool RM_IsJobBusy(const RMDevice& device, RMJob& job)
{
    // Finishes this one job without looking at those before it. A built job counts as busy too.
    if (job.eState == JobState::Kicked && RMTask_IsComplete(device, job.psTask))
        RM_FinishJob(job);
    return job.eState != JobState::Complete;
}

RMJob* RM_GetLastKickedJob(const RMQueue& queue)
{
    // An abandoned job takes a kick number too, but has no task and says nothing about the jobs before it.
    RMJob* psJob = queue.kickedJobs.Last();
    while (psJob && !psJob->psTask)
        psJob = RMJobList::Previous(*psJob);
    return psJob;
}

void RM_WaitForJob(RMClientState& client, RMJob* psJob, JobKind eKind, RMLock eLock)
{
    if (!client.psRMContext->bWaitForJobFences)
        return;
    // Null stands for the client's last job of this kind.
    if (!psJob)
        psJob = client.apsLastJobs[eKind];
    if (!psJob || psJob->eState == JobState::Kicked || psJob->hFence == kNoFence)
        return;

    if (eLock == RMLock::Keep)
        return RM_ANF_Wait(client.hConnection, psJob->hFence);

    // The job may be freed, and its handle closed, while the mutex is let go.
    ZOLSRV_FENCE hFence = RM_ANF_Dup(client.hConnection, psJob->hFence);
    // The fence must be copied before this line. The mutex is taken again at the end of the scope,
    // after the wait and the close, and the caller must then treat job pointers from before as
    // stale.
    const ScopedUnlock unlock(client.psRMContext->hMutex);
    RM_ANF_Wait(client.hConnection, hFence);
    RM_ANF_Close(client.hConnection, hFence);
}
