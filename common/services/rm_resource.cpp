/*
 * Records which jobs read or write each resource, and works out from that what is busy, what a job
 * must wait for and what can be destroyed. A resource has one header for each queue that used it,
 * and each use is linked both to its header and to its job, so either side can drop it.
 * RM_AddResourceUse_NoLock skips a repeat of the last use and sends the rest through RecordUse.
 * The mutex guards these records; flush and destroy callbacks run after it is released.
 */
#include "common/services/rm_resource.h"

#include "common/services/log.h"
#include "common/services/rm_pool.h"
#include "common/services/rm_queue.h"

#include <algorithm>

namespace {

bool Meets(const RMResourceUse& use, ResourceAccess eMask)
{
    return Flags(use.eAccess).Any(eMask);
}

// The free list links through sHeaderLink, so the use has to leave its header first. The header
// stays on the resource even when this empties it, so pointers to it remain valid.
void ReturnUse(RMContext& rm, RMResourceUse& use)
{
    use.psHeader->uses.Remove(use);
    use.psJob->uses.Remove(use);
    rm.usePool.free.PushFront(use);
    --rm.usePool.uInUse;
}

void DropHeader(RMContext& rm, RMResource& resource, RMUseHeader& header)
{
    for (RMResourceUse& use : header.uses)
        ReturnUse(rm, use);
    resource.headers.Remove(header);
    delete &header;
}

// The last-use records must go with the headers. If they stayed, the same job's next use would
// match them in RM_AddResourceUse_NoLock and never be recorded. bEverWritten and
// uAccumulatedAccess survive.
void ForgetHistory(RMContext& rm, RMResource& resource)
{
    rm.resourcesInUse.RemoveIfLinked(resource);
    resource.sLast3DUse = resource.sLastOtherUse = {};
    resource.uWriterKinds = 0;
    resource.bCleared = resource.bWritten = false;
}

bool RM_GrowResourceUsePool(RMContext& rm)
{
    switch (GrowPool(rm.usePool)) {
    case PoolGrowth::Grown: return true;
    case PoolGrowth::AtLimit:
        NJ_ERROR("RM_GrowResourceUsePool: Number of resource use pool chunks in use is too large to allow growth");
        break;
    case PoolGrowth::OutOfMemory: NJ_ERROR("RM_GrowResourceUsePool: Failed to resize mem for ResourceUse pool"); break;
    }
    return false;
}

bool EnsureFreeUse(const RMDevice& device)
{
    RMContext& rm = *device.psRMContext;
    // Completed jobs give their uses back first, so the pool grows only if that frees none. Its 64
    // chunks of 1024 uses allow at most 65536.
    if (rm.usePool.free.IsEmpty())
        RM_ReclaimCompletedJobs(device);
    if (!rm.usePool.free.IsEmpty() || RM_GrowResourceUsePool(rm))
        return true;
    NJ_ERROR("Failed to grow ResourceUse pool");
    NJ_ERROR("RM_AddResourceUse_NoLock: Alloc failed for ResourceUse!");
    return false;
}

// The geometry and render queues keep a use for every job, as their jobs are not kicked in the order they were built.
bool KeepsEveryUse(const RMQueue& queue)
{
    return queue.eKind == JobKind::TA || queue.eKind == JobKind::Render3D;
}

// The job's own use with this access, or the older one that it replaces.
RMResourceUse* FindLikeUse(const RMUseHeader& header, const RMJob& job, ResourceAccess eAccess)
{
    // Uses run from newest to oldest. On a CDM queue a Read by job 8 finds the Read use of job 7
    // and takes its place. On a 3D queue the loop stops at job 7, so only job 8's own use can
    // match.
    for (RMResourceUse& use : header.uses) {
        if (KeepsEveryUse(*header.psQueue) && use.psJob->uSequence < job.uSequence)
            break;
        if (use.eAccess == eAccess && use.psJob->uSequence <= job.uSequence)
            return &use;
    }
    return nullptr;
}

void AddDependency(RMJob& job, const RMJob& earlier)
{
    auto entry = std::ranges::find(job.dependencies, earlier.psQueue, &RMDependency::psQueue);
    if (entry == job.dependencies.end())
        entry = job.dependencies.insert(entry, {earlier.psQueue, {}});
    if (std::ranges::count(entry->sequences, earlier.uSequence) == 0)
        entry->sequences.push_back(earlier.uSequence);
}

void AddDependencies(RMJob& job, const RMResource& resource, ResourceAccess eAccess)
{
    // A read conflicts only with writers, any other access with readers too. If another queue
    // holds a Read (1) and a ReadWrite (3) use, a new Read tests for the Write bit (2) and waits
    // only for the second.
    const ResourceAccess eConflicts =
        eAccess == ResourceAccess::Read ? ResourceAccess::Write : ResourceAccess::ReadWrite;
    for (const RMUseHeader& header : resource.headers) {
        if (header.psQueue == job.psQueue)
            continue;
        for (const RMResourceUse& use : header.uses) {
            if (Meets(use, eConflicts) && use.psJob->eState != JobState::Complete)
                AddDependency(job, *use.psJob);
        }
    }
}

RMUseHeader* AddHeader(RMContext& rm, RMResource& resource, RMQueue& queue)
{
    RMUseHeader* psHeader = TryNew<RMUseHeader>().release();
    if (!psHeader) {
        NJ_ERROR("RM_AddResourceUse_NoLock: Alloc failed for History");
        return nullptr;
    }
    psHeader->psQueue = &queue;
    resource.headers.PushFront(*psHeader);
    if (!rm.resourcesInUse.Contains(resource))
        rm.resourcesInUse.PushBack(resource);
    return psHeader;
}

void LinkUse(RMContext& rm, RMUseHeader& header, RMJob& job, ResourceAccess eAccess)
{
    RMResourceUse& use = *rm.usePool.free.PopFront();
    ++rm.usePool.uInUse;
    use.psHeader = &header;
    use.psJob = &job;
    use.eAccess = eAccess;

    // Keeps the header sorted from newest to oldest, which the early stop in FindLikeUse relies
    // on. With uses of jobs 9, 7 and 4, another use by job 7 goes in before 4. If no job is older,
    // psOlder is null and the use goes last.
    RMResourceUse* psOlder = header.uses.First();
    while (psOlder && psOlder->psJob->uSequence >= job.uSequence)
        psOlder = psOlder->sHeaderLink.psNext;
    header.uses.InsertBefore(psOlder, use);
    job.uses.PushBack(use);
}

[[gnu::noinline]] bool RecordUse(RMClientState& client, RMJob& job, RMResource& resource, ResourceAccess eAccess)
{
    RMContext& rm = *client.psRMContext;
    RMQueue& queue = *job.psQueue;
    // The pointer is cleared before the call, so uses that the callback adds do not call it again.
    // The header is looked up only afterwards, as the callback may change the list.
    if (const auto pfnFirstUse = std::exchange(resource.pfnFirstUse, nullptr))
        pfnFirstUse(client, resource.pvFirstUseData, queue.eKind, resource);

    RMUseHeader* psHeader = RM_FindUseHeader(resource, queue);
    if (RMResourceUse* psLike = psHeader ? FindLikeUse(*psHeader, job, eAccess) : nullptr) {
        // A job that reads, writes and reads again gets here on its third use: the last use was
        // the write, but the job's own Read use is still on the header.
        if (psLike->psJob == &job)
            return true;
        // From here on recording cannot fail: the header exists, and the returned use gives
        // EnsureFreeUse one to find.
        ReturnUse(rm, *psLike);
    }
    if (eAccess != ResourceAccess::Read)
        resource.uWriterKinds |= JobKindBit(queue.eKind);

    // Without memory for the dependencies the use is still worth recording: it keeps the resource alive.
    static_cast<void>(TryAllocating([&] { AddDependencies(job, resource, eAccess); }));
    // The free use is secured first, so running out of uses does not leave a new, empty header
    // behind.
    if (!EnsureFreeUse(client) || !(psHeader || (psHeader = AddHeader(rm, resource, queue))))
        return false;
    LinkUse(rm, *psHeader, job, eAccess);
    return true;
}

template <typename Counts>
bool IsBusyOn(const RMDevice& device, const RMResource& resource, ResourceAccess eMask, Counts counts)
{
    for (const RMUseHeader& header : resource.headers) {
        if (counts(*header.psQueue) && RM_HasBusyUse(device, header, eMask))
            return true;
    }
    return false;
}

bool AnyQueue(const RMQueue&)
{
    return true;
}

struct UnkickedItem {
    RMJobOwner* psOwner;
    JobKind eKind;
};

void CollectUnkickedItems(const RMClientState& client, const RMResource& resource, std::vector<UnkickedItem>& items)
{
    const ScopedLock lock(client.psRMContext->hMutex);
    for (const RMUseHeader& header : resource.headers) {
        const RMQueue& queue = *header.psQueue;
        if (queue.psOwner != &client || queue.eKind == JobKind::TQ || queue.eKind == JobKind::SW)
            continue;
        for (const RMResourceUse& use : header.uses) {
            // A job with both a Read and a Write use is listed twice, so the flush callback can be
            // called again for a job that its first call kicked.
            if (use.psJob->eState == JobState::Built)
                items.push_back({use.psJob->psOwner, queue.eKind});
        }
    }
}

bool MayDestroy(const RMClientState& client, const RMResource& resource)
{
    return resource.eKind == ResourceKind::Device ||
           (resource.eKind == ResourceKind::Context && resource.uOwnerId == client.uShareGroupId);
}

} // namespace

RMUseHeader* RM_FindUseHeader(const RMResource& resource, const RMQueue& queue)
{
    RMUseHeader* psHeader = resource.headers.First();
    while (psHeader && psHeader->psQueue != &queue)
        psHeader = psHeader->sLink.psNext;
    return psHeader;
}

bool RM_AddResourceUse_NoLock(RMClientState& client, RMJob& job, RMResource& resource, ResourceAccess eAccess)
{
    const RMQueue& queue = *job.psQueue;
    // With two records, TA and 3D jobs can use a resource in turn without overwriting each other's
    // entry. The queue id is compared too, because sequence numbers count within one queue.
    RMResource::LastUse& lastUse = queue.eKind == JobKind::Render3D ? resource.sLast3DUse : resource.sLastOtherUse;
    const RMResource::LastUse thisUse{job.uSequence, queue.uId, eAccess};
    if (lastUse != thisUse) {
        if (!RecordUse(client, job, resource, eAccess))
            return false;
        // Stored only after success, so a failed use is tried again next time instead of being
        // taken for recorded.
        lastUse = thisUse;
    }

    // Runs for repeated writes too, as the owner may have set bCleared again since the last one.
    if (eAccess != ResourceAccess::Read) {
        resource.bCleared = false;
        resource.bWritten = resource.bEverWritten = true;
    }
    resource.uAccumulatedAccess |= eAccess;
    return true;
}

bool RM_AddResourceUse(RMClientState& client, RMJob& job, RMResource& resource, ResourceAccess eAccess)
{
    const ScopedLock lock(client.psRMContext->hMutex);
    return RM_AddResourceUse_NoLock(client, job, resource, eAccess);
}

bool RM_HasBusyUse(const RMDevice& device, const RMUseHeader& header, ResourceAccess eMask)
{
    for (const RMResourceUse& use : header.uses) {
        if (Meets(use, eMask) && RM_IsJobBusy(device, *use.psJob))
            return true;
    }
    return false;
}

bool RM_HasRunningUse(const RMDevice& device, const RMUseHeader& header)
{
    for (const RMResourceUse& use : header.uses) {
        if (use.psJob->eState == JobState::Kicked && RM_IsJobBusy(device, *use.psJob))
            return true;
    }
    return false;
}

bool RM_IsResourceBusy(const RMDevice& device, const RMResource& resource, ResourceAccess eMask)
{
    const ScopedLock lock(device.psRMContext->hMutex);
    return IsBusyOn(device, resource, eMask, AnyQueue);
}

bool RM_IsResourceBusy3D(const RMDevice& device, const RMResource& resource, ResourceAccess eMask)
{
    const ScopedLock lock(device.psRMContext->hMutex);
    return IsBusyOn(device, resource, eMask, [](const RMQueue& queue) { return queue.eKind == JobKind::Render3D; });
}

// Covers the queues of all contexts, so it can still be true after RM_GetResourceUnKickedItems,
// which kicks only the calling context's jobs.
bool RM_ResourceHasUnkickedUse(const RMResource& resource, ResourceAccess eMask)
{
    for (const RMUseHeader& header : resource.headers) {
        for (const RMResourceUse& use : header.uses) {
            if (Meets(use, eMask) && use.psJob->eState == JobState::Built)
                return true;
        }
    }
    return false;
}

bool RM_GetResourceUnKickedItems(RMClientState& client, const RMResource& resource, uint32_t uTag)
{
    std::vector<UnkickedItem> items;
    if (!TryAllocating([&] { CollectUnkickedItems(client, resource, items); })) {
        NJ_ERROR("RM_GetResourceUnKickedItems: Failed to alloc UM memory");
        return false;
    }
    for (const UnkickedItem& item : items)
        client.pfnFlushUnkickedJob(client, item.psOwner, item.eKind, uTag);
    return true;
}

void RM_MoveResourceUses(const RMDevice& device, RMResource& from, RMResource& ghost)
{
    RMContext& rm = *device.psRMContext;
    const ScopedLock lock(rm.hMutex);
    // Headers hold no pointer to their resource, so moving the list is enough and each use stays
    // valid. A header that the ghost already had would be lost here.
    ghost.headers = std::exchange(from.headers, {});
    ghost.uWriterKinds = from.uWriterKinds;
    if (!rm.resourcesInUse.Contains(ghost))
        rm.resourcesInUse.PushBack(ghost);
    ForgetHistory(rm, from);
}

void RM_DropResourceUses_NoLock(const RMDevice& device, RMResource& resource)
{
    // Unfinished jobs lose their uses too, but their dependencies remain, since those hold queues
    // and sequence numbers instead of uses.
    for (RMUseHeader& header : resource.headers)
        DropHeader(*device.psRMContext, resource, header);
    ForgetHistory(*device.psRMContext, resource);
}

void RM_DropQueueUses(RMContext& rm, RMResource& resource, const RMQueue& queue)
{
    if (RMUseHeader* psHeader = RM_FindUseHeader(resource, queue))
        DropHeader(rm, resource, *psHeader);
}

void RM_DropJobUses(RMContext& rm, RMJob& job)
{
    for (RMResourceUse& use : job.uses)
        ReturnUse(rm, use);
}

void RM_RemoveResource(const RMDevice& device, RMResource& resource)
{
    const ScopedLock lock(device.psRMContext->hMutex);
    // A resource freed directly may also be waiting for the deferred pass, which would otherwise
    // reach freed memory.
    device.psRMContext->pendingDestruction.RemoveIfLinked(resource);
    RM_DropResourceUses_NoLock(device, resource);
}

void RM_DeferDestroy(const RMDevice& device, RMResource& resource)
{
    const ScopedLock lock(device.psRMContext->hMutex);
    if (!device.psRMContext->pendingDestruction.Contains(resource))
        device.psRMContext->pendingDestruction.PushBack(resource);
}

void RM_DeferDestroyIfSet(const RMDevice& device, RMResource* psResource)
{
    if (psResource)
        RM_DeferDestroy(device, *psResource);
}

bool RM_ProcessDeferredDestroys(RMClientState& client)
{
    RMContext& rm = *client.psRMContext;
    // Shares sPendingLink with the pending list, so a resource has to leave one before it joins
    // the other, and moving it needs no memory.
    decltype(rm.pendingDestruction) idle;

    ScopedLock lock(rm.hMutex);
    for (RMResource& resource : rm.pendingDestruction) {
        if (MayDestroy(client, resource) && !IsBusyOn(client, resource, ResourceAccess::ReadWrite, AnyQueue)) {
            RM_DropResourceUses_NoLock(client, resource);
            rm.pendingDestruction.Remove(resource);
            idle.PushBack(resource);
        }
    }
    const bool bNothingPending = rm.pendingDestruction.IsEmpty();
    if (idle.IsEmpty())
        return bNothingPending;
    // Contexts install the callbacks under the mutex, so the tables are copied before it is
    // released.
    const auto apfnDestroyContextResource = rm.apfnDestroyContextResource;
    const auto apfnDestroyDeviceResource = rm.apfnDestroyDeviceResource;
    lock.Unlock();

    while (RMResource* psResource = idle.PopFront()) {
        // A deferred resource needs a sub-kind below 17, the size of both tables: Framebuffer
        // picks entry 10.
        const uint32_t uSubKind = ToUnderlying(psResource->eSubKind);
        if (psResource->eKind == ResourceKind::Device)
            apfnDestroyDeviceResource[uSubKind](*client.psScreen, *psResource);
        else
            apfnDestroyContextResource[uSubKind](client, *psResource);
    }
    return bNothingPending;
}
