// The TQM calls: the GL library's way into the copy engine. Each accepted transfer becomes a kicked job of the screen's
// transfer queue.
#include <cstring>

#include "common/services/host_memory.h"
#include "common/services/resource_manager.h"
#include "common/services/scope_guard.h"
#include "platform/services/memory.h"
#include "sim/services/address_space.h"
#include "sim/services/control.h"
#include "sim/services/device_queue.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"
#include "sim/services/threads.h"
#include "sim/transfer/copy_engine.h"

namespace {

// Drawing threads may still queue transfers while the process runs its exit handlers, so the queue is never
// destroyed.
sim::DeviceQueue& TheQueue()
{
    return sim::Immortal<sim::DeviceQueue>();
}

bool RecordUses(RMClientState& client, RMJob& job, const TQCompletion& sCompletion)
{
    const auto Record = [&](RMResource* psResource, ResourceAccess eAccess) {
        return !psResource || RM_AddResourceUse_NoLock(client, job, *psResource, eAccess);
    };
    return Record(sCompletion.apsRead[0], ResourceAccess::Read) &&
           Record(sCompletion.apsRead[1], ResourceAccess::Read) && Record(sCompletion.psWritten, ResourceAccess::Write);
}

template <typename Work>
bool QueueJob(RMClientState& client, const TQCompletion& sCompletion, Work work)
{
    const auto RunAndFreeSource = [work, psSource = sCompletion.psSourceToFree] {
        const ScopeGuard freeSource([psSource] {
            if (psSource)
                ZOLSRVFreeDeviceMemMIW(psSource);
        });
        if (sim::ExecutionEnabled()) {
            const std::scoped_lock bus(sim::MemoryBus());
            work();
        }
    };

    // The queue is the screen's and nobody else adds to it, so its finished jobs go here before they pile up.
    const ScopedLock lock(client.psRMContext->hMutex);
    RMQueue& sQueue = *client.psScreen->psTransferQueue;
    RM_RetireQueueJobs(client, sQueue);
    RM_FreeCompletedJobs(client, sQueue);
    RMJob* const psJob = RM_InsertJob_NoLock(client, sQueue, nullptr);
    if (!psJob)
        return false;

    RMKickSync sSync{.hCallerFence = sCompletion.hWaitFence};
    const bool bQueued = RecordUses(client, *psJob, sCompletion) && RM_PrepareKickSync(client, *psJob, sSync) &&
                         sim::AnswerShortage([&] {
                             return TheQueue().Submit({sSync.hCheckFence}, RunAndFreeSource, &sSync.hUpdateFence);
                         }) == ZOLSRV_OK;
    RM_SubmitJob(client, *psJob, sSync, bQueued ? KickOutcome::Submitted : KickOutcome::Failed);
    return bQueued;
}

} // namespace

int TQMQueueTransfer(RMClientState* psClient, const TQSource* psSource, const TQSurface* psDest, uint32_t, uint32_t,
                     uint32_t, const TQCompletion* psCompletion)
{
    if (sim::InjectedError(__func__) != ZOLSRV_OK)
        return false;

    const sim::TransferOp op{psSource->sSurface, *psDest, *psSource->psRegions, psSource->eFilter};
    return sim::CanTransfer(op) && QueueJob(*psClient, *psCompletion, [op] { sim::RunTransfer(op); });
}

int TQMBlitData(RMClientState* psClient, uint32_t, ZOLSRV_MEMDESC hSource, uint64_t uSourceOffset, ZOLSRV_MEMDESC hDest,
                uint64_t uDestOffset, uint64_t uBytes, uint32_t, const TQCompletion* psCompletion, uint32_t)
{
    if (sim::InjectedError(__func__) != ZOLSRV_OK)
        return false;

    const DeviceAddress uSource = sim::DescribeAllocation(hSource).uDevVAddr + uSourceOffset;
    const DeviceAddress uDest = sim::DescribeAllocation(hDest).uDevVAddr + uDestOffset;
    return QueueJob(*psClient, *psCompletion,
                    [=] { std::memmove(sim::Resolve(uDest, uBytes), sim::Resolve(uSource, uBytes), uBytes); });
}

// Each job frees its own source, so all that can be freed is gone once the jobs that can run have.
void TQMCleanUpBufferQueue(EGLScreenRecord*, uint32_t)
{
    sim::WaitDeviceIdle();
}
