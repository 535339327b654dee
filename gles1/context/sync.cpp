// EGL's sync objects and native fences: exporting the context's work as one, and making its later work wait for one.
#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/context/interface.h"

namespace {

// A render follows its own geometry, so holding these back holds back everything.
constexpr uint32_t kWaitingQueueKinds = JobKindBit(JobKind::TQ) | JobKindBit(JobKind::TA);

RMTask* LastTaskOf(const RMQueue* psQueue)
{
    const RMJob* psJob = psQueue ? RM_GetLastKickedJob(*psQueue) : nullptr;
    return psJob ? psJob->psTask : nullptr;
}

// The caller holds the resource manager's mutex.
RMTask* CreateSyncObject(GLES1Context& gc)
{
    RM_WaitForJob(gc, nullptr, JobKind::TA, RMLock::DropWhileWaiting);
    RM_WaitForJob(gc, nullptr, JobKind::Render3D, RMLock::DropWhileWaiting);

    RMTask* const apsTasks[] = {LastTaskOf(gc.ps3DQueue), LastTaskOf(gc.psScreen->psTransferQueue),
                                LastTaskOf(gc.psCDMQueue), LastTaskOf(gc.psTAQueue),
                                LastTaskOf(gc.psScreen->psSoftwareQueue)};
    return RMTask_Create(gc, apsTasks, TaskListing::Listed);
}

} // namespace

bool GLESCreateFenceGC(GLES1Context& gc, RMTask** ppsSync, ZOLSRV_FENCE* phFence, bool bWithSync)
{
    GLESFlushBuffersGC(gc, nullptr, /*bFlushOthers=*/true, /*bEndOfFrame=*/false, /*bWait=*/false, nullptr);

    const ScopedLock lock(gc.psRMContext->hMutex);
    if (ppsSync && (bWithSync || !phFence)) {
        *ppsSync = CreateSyncObject(gc);
        if (!*ppsSync)
            return false;
    }
    if (phFence)
        *phFence = RM_GetQueuesFence(gc);
    return true;
}

bool GLESWaitFenceGC(GLES1Context& gc, RMTask* psSync, ZOLSRV_FENCE hFence)
{
    if (!psSync) {
        if (hFence == kNoFence)
            return false;
        gc.hPendingFence = RM_ANF_Merge(*gc.psScreen, gc.hPendingFence, hFence, FenceInput::Close, FenceInput::Close);
        gc.uPendingFenceKinds |= kWaitingQueueKinds;
        return true;
    }

    const ScopedLock lock(gc.psRMContext->hMutex);
    RMTask* const apsBoth[] = {gc.psPendingTask, psSync};
    RMTask* psMerged = RMTask_Create(gc, apsBoth, TaskListing::Listed);
    if (!psMerged)
        return false;
    RMTask_Release(gc, gc.psPendingTask);
    gc.psPendingTask = psMerged;
    gc.uPendingTaskKinds |= kWaitingQueueKinds;
    return true;
}
