/*
 * Works out which tasks a kick has to wait for, turns them into the job's task and a check fence,
 * and books the outcome. RM_PrepareKickSync comes first and RM_SubmitJob must follow it, even
 * after a failure, because it disposes of the fences and moves the job on. Between kicks, the
 * queues' waited lists carry waits from one queue to another, and the client's auWaitedKicks
 * records waits that need not be repeated. The mutex can be let go during the preparation, so jobs
 * are looked up again by number and tasks are held by reference.
 */
#include "common/services/rm_kick.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"

#include <algorithm>

namespace {

// With 100 kicks counted, the next one makes 101 and starts a sweep.
constexpr uint32_t kKicksBetweenSweeps = 101;
// Beyond this many, the CPU waits for a task in place of the GPU.
constexpr size_t kMaxPrerequisites = 32;

// The tasks that a kick waits for. Each is held, because the mutex may be let go while they are gathered.
class Prerequisites {
public:
    explicit Prerequisites(const RMDevice& device) : m_device(device) {}
    // A copy would release the same references a second time.
    Prerequisites(const Prerequisites&) = delete;

    ~Prerequisites()
    {
        for (RMTask*& psTask : Tasks())
            RMTask_Release(m_device, psTask);
    }

    void Add(RMTask* psTask)
    {
        // Null is ignored. The 33rd task finds the array full and is waited for on the spot, so no
        // wait is lost.
        if (psTask && m_uCount < m_apsTasks.size())
            m_apsTasks[m_uCount++] = RMTask_Retain(psTask);
        else if (psTask)
            RMTask_Wait(m_device, *psTask);
    }

    // Covers the filled slots only; the rest of the array is uninitialised.
    std::span<RMTask*> Tasks() { return {m_apsTasks.data(), m_uCount}; }

private:
    const RMDevice& m_device;
    std::array<RMTask*, kMaxPrerequisites> m_apsTasks;
    size_t m_uCount = 0;
};

bool HasCompleted(const RMQueue::Waited& entry)
{
    // Kicks of a queue finish in order, so a completed kick 9 also settles a wait for kick 7.
    return entry.psQueue->uCompletedKick >= entry.uKickNumber;
}

RMJob* FindJob(const RMJobList& jobs, uint64_t RMJob::*puNumber, uint64_t uWanted)
{
    // The walk runs from the newest job back. The member pointer selects the number to compare,
    // either the sequence given at insertion or the kick number given later.
    RMJob* psJob = jobs.Last();
    while (psJob && psJob->*puNumber != uWanted)
        psJob = RMJobList::Previous(*psJob);
    return psJob;
}

void RM_AddWaitedSequence(RMQueue& queue, RMQueue& other, uint64_t uKickNumber)
{
    // Each queue has at most one entry, holding its highest kick, since a wait for that one covers
    // the earlier ones. Dropping finished entries first keeps the list short.
    std::erase_if(queue.waited, HasCompleted);
    const auto known = std::ranges::find(queue.waited, &other, &RMQueue::Waited::psQueue);
    if (known != queue.waited.end())
        known->uKickNumber = std::max(known->uKickNumber, uKickNumber);
    else
        static_cast<void>(TryAllocating([&] { queue.waited.push_back({&other, uKickNumber}); }));
}

void InheritWaits(RMQueue& queue, RMQueue& from)
{
    // Whatever follows a job of the other queue must also follow what that queue waits for.
    // Entries that name the receiving queue itself are left out, because its order already covers
    // them.
    std::erase_if(from.waited, HasCompleted);
    for (const RMQueue::Waited& entry : from.waited) {
        if (entry.psQueue != &queue)
            RM_AddWaitedSequence(queue, *entry.psQueue, entry.uKickNumber);
    }
}

// Null when the job has gone, was abandoned or is still not kicked.
RMJob* FindKickedDependency(RMClientState& client, const RMQueue& current, const RMQueue& other, uint64_t uSequence)
{
    // The wait lets go of the mutex, so the job may have been kicked or freed by the time it
    // returns. Both lists are therefore searched again by sequence, and the old pointer is not
    // used.
    if (RMJob* psUnkicked = FindJob(other.builtJobs, &RMJob::uSequence, uSequence))
        RM_WaitForJob(client, psUnkicked, other.eKind, RMLock::DropWhileWaiting);
    if (FindJob(other.builtJobs, &RMJob::uSequence, uSequence)) {
        NJ_ERROR("Skipping fence on unkicked %s job that the current %s job might depend on.", JobKindName(other.eKind),
                 JobKindName(current.eKind));
        return nullptr;
    }
    RMJob* psJob = FindJob(other.kickedJobs, &RMJob::uSequence, uSequence);
    return psJob && psJob->psTask ? psJob : nullptr;
}

// The one job of the other queue whose fence covers all that the dependency names; null when there is nothing to wait
// for.
RMJob* RM_GetDependencyFence(RMClientState& client, RMQueue& current, const RMDependency& dependency)
{
    RMQueue& other = *dependency.psQueue;
    // Numbers are kept rather than job pointers, because each lookup may let go of the mutex and
    // leave an earlier pointer stale. If the sequences lead to kicks 5, 8 and 6 and only 5 is
    // waitable by compute, these end as 8 and 5.
    uint64_t uNewest = 0;
    uint64_t uNewestWaitable = 0;
    for (const uint64_t uSequence : dependency.sequences) {
        if (const RMJob* psJob = FindKickedDependency(client, current, other, uSequence)) {
            uNewest = std::max(uNewest, psJob->uKickNumber);
            uNewestWaitable = std::max(uNewestWaitable, psJob->bComputeWaitable ? psJob->uKickNumber : 0);
        }
    }
    RMJob* psJob = FindJob(other.kickedJobs, &RMJob::uKickNumber, uNewest);
    if (!psJob || RMTask_IsComplete(client, psJob->psTask))
        return nullptr;

    const bool bGraphics = current.eKind == JobKind::TA || current.eKind == JobKind::Render3D;
    // Graphics waits only for a compute job marked as waitable, which may be older than the newest
    // one or not exist at all, unless the context asks to wait for compute in each case.
    if (other.eKind == JobKind::CDM && bGraphics && !client.psRMContext->bAlwaysWaitForCompute)
        psJob = FindJob(other.kickedJobs, &RMJob::uKickNumber, uNewestWaitable);
    if (!psJob)
        return nullptr;

    // Waits of a geometry queue are not inherited; the geometry kick itself is noted, for
    // GatherForGeometry or a later InheritWaits to pick up.
    if (other.eKind != JobKind::TA)
        InheritWaits(current, other);
    else if (&other != &current && other.uCompletedKick < psJob->uKickNumber)
        RM_AddWaitedSequence(current, other, psJob->uKickNumber);
    return psJob;
}

bool IsOwnQueue(const RMClientState& client, const RMQueue& queue)
{
    // Device queues have no owner and count as the client's own.
    return queue.psOwner == &client || queue.eMode == QueueMode::Device;
}

bool MustHonour(const RMContext& rm, const RMQueue& queue, const RMQueue& other, const RMKickSync& sync)
{
    // This test goes before the ownership rules: a queue is ordered within itself, and the partner
    // is handled by LinkRenderToGeometry unless a wait on it is asked for.
    if (&other == &queue || (&other == queue.psPartner && !sync.bWaitPartnerQueue))
        return false;
    return other.psOwner == queue.psOwner || rm.bCrossContextDependencies || queue.eMode == QueueMode::Device ||
           other.eMode == QueueMode::Device;
}

void GatherResourceDependencies(RMClientState& client, RMJob& job, const RMKickSync& sync, Prerequisites& prerequisites)
{
    RMQueue& queue = *job.psQueue;
    for (const RMDependency& dependency : job.dependencies) {
        const RMQueue& other = *dependency.psQueue;
        if (!MustHonour(*client.psRMContext, queue, other, sync))
            continue;
        const RMJob* psAwaited = RM_GetDependencyFence(client, queue, dependency);
        if (!psAwaited)
            continue;

        // A queue runs in order, so what an earlier job of it waited for needs no second wait.
        if (!sync.bNotKicked && IsOwnQueue(client, queue) && IsOwnQueue(client, other)) {
            // The table is indexed by kind alone, so it holds only for the client's own queues,
            // and a job that is not kicked must not book a wait. With 7 stored, an awaited kick 7
            // is skipped, while kick 9 is stored and added.
            uint64_t& uAlreadyWaited = client.auWaitedKicks[queue.eKind][other.eKind];
            if (uAlreadyWaited >= psAwaited->uKickNumber)
                continue;
            uAlreadyWaited = psAwaited->uKickNumber;
        }
        prerequisites.Add(psAwaited->psTask);
    }
}

// The render is prepared before the geometry of the same kick, so it names a kick number that is not taken yet.
void LinkRenderToGeometry(RMQueue& renderQueue, RMQueue& geometryQueue)
{
    // uKickCounter is the number that the next kick will take: if it is 12 and kick 11 has
    // completed, the render is noted as waiting for 12.
    if (geometryQueue.uKickCounter > geometryQueue.uCompletedKick)
        RM_AddWaitedSequence(renderQueue, geometryQueue, geometryQueue.uKickCounter);
    // The geometry runs ahead of its render, so it takes over the render's waits. The entry just
    // added names the geometry queue and is skipped.
    InheritWaits(geometryQueue, renderQueue);
}

bool RenderWaitsForCompute(RMClientState& client, const RMJob& geometryJob)
{
    const RMJob* psRender = geometryJob.psOwner ? geometryJob.psOwner->ps3DJob : nullptr;
    // The query does more than look: RM_GetDependencyFence also books waits on the render's queue
    // and may let go of the mutex. The search ends at the first compute dependency that is still
    // outstanding.
    return psRender && std::ranges::any_of(psRender->dependencies, [&](const RMDependency& dependency) {
               return dependency.psQueue == client.psCDMQueue &&
                      RM_GetDependencyFence(client, *psRender->psQueue, dependency);
           });
}

void GatherForGeometry(RMClientState& client, RMJob& job, const RMKickSync& sync, Prerequisites& prerequisites)
{
    // These are references to the client's slots. The prerequisites take their own hold, so the
    // client's can be given up right after Add. The first task stays in its slot unless the kick
    // is told to wait for it.
    auto& [psFirstTask, psSecondTask] = client.apsSurfaceTasks;
    if ((psFirstTask || psSecondTask) && RenderWaitsForCompute(client, job)) {
        if (sync.bWaitPendingTask) {
            prerequisites.Add(psFirstTask);
            RMTask_Release(client, psFirstTask);
        }
        prerequisites.Add(psSecondTask);
        RMTask_Release(client, psSecondTask);
    }

    // Here the noted waits become prerequisites. An entry whose job has finished, was freed or
    // never took its number is dropped; an outstanding one stays for queues that inherit it later.
    std::erase_if(job.psQueue->waited, [&](const RMQueue::Waited& entry) {
        const RMJob* psAwaited = FindJob(entry.psQueue->kickedJobs, &RMJob::uKickNumber, entry.uKickNumber);
        const bool bOutstanding = psAwaited && psAwaited->eState == JobState::Kicked;
        if (bOutstanding)
            prerequisites.Add(psAwaited->psTask);
        return !bOutstanding;
    });
}

FenceInput UnlessCallers(const RMKickSync& sync, ZOLSRV_FENCE hFence)
{
    return hFence == sync.hCallerFence ? FenceInput::Keep : FenceInput::Close;
}

// Clears the kind's bit, and says whether it was set.
bool TakeKind(uint32_t& uKinds, JobKind eKind)
{
    return (std::exchange(uKinds, uKinds & ~JobKindBit(eKind)) & JobKindBit(eKind)) != 0;
}

ZOLSRV_FENCE MergePendingFence(RMClientState& client, JobKind eKind, const RMKickSync& sync)
{
    if (!TakeKind(client.uPendingFenceKinds, eKind))
        return sync.hAcquireFence;
    // The pending fence serves one kick of each marked kind. If TA and 3D are marked, the TA kick
    // merges it and keeps it open, and the 3D kick clears the last bit, empties the slot and lets
    // the merge close it.
    const bool bLastUser = client.uPendingFenceKinds == 0;
    const ZOLSRV_FENCE hPending = bLastUser ? std::exchange(client.hPendingFence, kNoFence) : client.hPendingFence;
    return RM_ANF_Merge(*client.psScreen, hPending, sync.hAcquireFence,
                        bLastUser ? FenceInput::Close : FenceInput::Keep, UnlessCallers(sync, sync.hAcquireFence));
}

void CloseCheckFence(const RMDevice& device, RMKickSync& sync)
{
    // With nothing merged in, the check fence may still be the caller's own handle.
    if (sync.hCheckFence != sync.hCallerFence)
        RM_ANF_Close(device.hConnection, sync.hCheckFence);
}

void BookKick(RMClientState& client, RMJob& job, ZOLSRV_FENCE hUpdateFence)
{
    RMTask& task = *job.psTask;
    // The task gives up the fence it was created with and owns the update fence from here on.
    // Without an update fence there is nothing to wait for, so the task is complete at once and is
    // not kept as the last of its kind.
    RM_ANF_Close(client.hConnection, task.hFence);
    task.hFence = hUpdateFence;
    task.bComplete = hUpdateFence == kNoFence;
    if (!task.bComplete) {
        RMTask*& psSlot = client.apsLastTasks[job.psQueue->eKind];
        RMTask_Release(client, psSlot);
        psSlot = RMTask_Retain(&task);
    }

    RMContext& rm = *client.psRMContext;
    RM_MoveJobToKicked(rm, job, JobState::Kicked);
    if (++rm.uKicksSinceSweep >= kKicksBetweenSweeps)
        RMTask_FreeCompleted(client);
}

// The job's buffer space lies behind that of the queue's earlier jobs, so they must finish first.
void CompleteInSoftware(RMClientState& client, RMJob& job)
{
    // A job without a task is passed over by dependency lookups and by RM_GetLastKickedJob. It
    // enters the kicked list as Complete, because RM_RetireQueueJobs uses the task of each job in
    // the Kicked state.
    RMTask_Release(client, job.psTask);
    if (job.eState == JobState::Built)
        RM_MoveJobToKicked(*client.psRMContext, job, JobState::Complete);

    // One wait can retire several jobs, so the state is tested again for each.
    for (RMJob& earlier : job.psQueue->kickedJobs) {
        if (earlier.eState == JobState::Kicked) {
            RMTask_Wait(client, *earlier.psTask);
            RM_RetireQueueJobs(client, *job.psQueue);
        }
    }
    // Finishing raises the queue's completed kick to this job's number and moves the read offsets
    // of its buffers, which would be too early while an earlier job still runs.
    RM_FinishJob(job);
}

} // namespace

bool RM_PrepareKickSync(RMClientState& client, RMJob& job, RMKickSync& sync, std::span<RMTask* const> extraTasks)
{
    RMQueue& queue = *job.psQueue;
    sync.hUpdateFence = kNoFence;

    Prerequisites prerequisites(client);
    // The pending task is shared like the pending fence: each marked kind takes it once, and the
    // client's reference goes when no kind is left.
    if (TakeKind(client.uPendingTaskKinds, queue.eKind))
        prerequisites.Add(client.psPendingTask);
    if (client.uPendingTaskKinds == 0)
        RMTask_Release(client, client.psPendingTask);

    // Resource dependencies go first, because they add to the queue's waited list, which the next
    // two steps pass on or turn into prerequisites.
    GatherResourceDependencies(client, job, sync, prerequisites);
    if (queue.eKind == JobKind::Render3D && queue.psPartner && !sync.bWaitPartnerQueue)
        LinkRenderToGeometry(queue, *queue.psPartner);
    if (queue.eKind == JobKind::TA)
        GatherForGeometry(client, job, sync, prerequisites);
    for (RMTask* psTask : extraTasks) {
        if (psTask && !RMTask_IsComplete(client, psTask))
            prerequisites.Add(psTask);
    }
    // The mutex may be let go here, after the gathering, which is why the gathered tasks must be
    // held.
    if (queue.eKind == JobKind::Render3D) {
        RM_WaitForJob(client, &job, queue.eKind, RMLock::DropWhileWaiting);
        RM_ANF_Close(client.hConnection, job.hFence);
    }

    // The task stays out of the context's list until RM_SubmitJob puts it there.
    job.psTask = RMTask_Create(client, prerequisites.Tasks(), TaskListing::Detached);
    // This precedes the test for a missing task so that the acquire fence is taken over on both
    // paths, and RM_SubmitJob has a check fence to wait for and close.
    sync.hCheckFence = MergePendingFence(client, queue.eKind, sync);
    if (!job.psTask) {
        // These waits are already booked as made, and later kicks rely on that.
        for (RMTask* psTask : prerequisites.Tasks())
            RMTask_Wait(client, *psTask);
        return false;
    }
    // The task keeps its own fence, which BookKick closes later.
    sync.hCheckFence = RM_ANF_Merge(*client.psScreen, sync.hCheckFence, job.psTask->hFence,
                                    UnlessCallers(sync, sync.hCheckFence), FenceInput::Keep);
    return true;
}

void RM_SubmitJob(RMClientState& client, RMJob& job, RMKickSync& sync, KickOutcome eOutcome)
{
    if (job.psTask)
        client.psRMContext->tasks.PushFront(*job.psTask);

    if (sync.bNotKicked) {
        // The job stays built, whatever became of the kick: its frame is still open.
        RMTask_Release(client, job.psTask);
    } else if (eOutcome == KickOutcome::Submitted && job.psTask) {
        BookKick(client, job, sync.hUpdateFence);
    } else {
        // A job without a task ends up here even if the kick was reported as submitted. The CPU
        // waits out both fences before it completes the job, and closes the update fence because
        // no task takes it over.
        for (const ZOLSRV_FENCE hFence : {sync.hCheckFence, sync.hUpdateFence}) {
            if (hFence != kNoFence)
                RM_ANF_Wait(client.hConnection, hFence);
        }
        RM_ANF_Close(client.hConnection, sync.hUpdateFence);
        CompleteInSoftware(client, job);
    }
    CloseCheckFence(client, sync);
}
