/*
 * Keeps the holds, jobs and borrowed buffers of open frames in balance. A framebuffer-object
 * surface lives by the count in uHolders: AddToFlushList adds a hold with each node, the functions
 * that unlink nodes drop it again, and ReleaseFBORenderSurface destroys the surface when the last
 * hold goes. List changes happen under hFlushListLock, while the holds of unlinked nodes are
 * dropped after it has been let go. The remaining functions make a surface's jobs and give back
 * its pool buffers, render target and render target setup.
 */
#include "gles1/draw/frame_holds.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_queue.h"
#include "common/services/rm_resource.h"
#include "common/services/rm_wait.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/attachment_lookup.h"
#include "platform/corvex/render_target.h"

#include <memory>
#include <utility>

bool AddToFlushList(GLES1Context& gc, RenderSurface& sSurface, const Attachment& sColour)
{
    const TextureObject* psTexture = AttachedTexture(&sColour);
    const ScopedLock lock(gc.psSharedState->hFlushListLock);
    // The draw that opens the frame holds the texture lock, or shares with no one, so the image links stay as read.
    const EGLImageSourceInfo* psImage = SharedImageOf(&sColour);
    if (!TryAllocating([&] {
            gc.psSharedState->FlushListHead.push_back({&sSurface, psTexture, &sColour, &gc, psImage});
        }))
        return false;
    // The lock is still held here, so no one can find the node before its hold counts. A node that
    // could not be allocated takes no hold.
    HoldFBORenderSurface(sSurface);
    return true;
}

void RemoveFromFlushList(GLES1Context& gc, RenderSurface& sSurface)
{
    size_t uRemoved = 0;
    {
        const ScopedLock lock(gc.psSharedState->hFlushListLock);
        // The list may have several nodes of the surface; each had its own hold, so the count says
        // how many to drop.
        uRemoved = gc.psSharedState->FlushListHead.remove_if(
            [&](const FlushListNode& sNode) { return sNode.psSurface == &sSurface; });
    }
    // The caller holds the surface too, so these are not the last holds.
    for (; uRemoved > 0; uRemoved--)
        DropFBORenderSurfaceHold(sSurface);
}

void ForgetPendingRenderSurfaces(GLES1Context& gc)
{
    FlushList taken;
    {
        const ScopedLock lock(gc.psSharedState->hFlushListLock);
        FlushList& sList = gc.psSharedState->FlushListHead;
        for (auto it = sList.begin(); it != sList.end();) {
            // The iterator moves on before the splice, which carries the node into the other list.
            // Splicing allocates nothing, so it can't fail halfway.
            const auto node = it++;
            if (node->psContext == &gc)
                taken.splice(taken.end(), sList, node);
        }
    }
    // Releasing may wait for kicked work and destroy the surface, so it is done after the list
    // lock has been let go.
    for (const FlushListNode& sNode : taken)
        ReleaseFBORenderSurface(gc, *sNode.psSurface);
}

void HoldFBORenderSurface(RenderSurface& sSurface)
{
    FramebufferSurface::Of(sSurface).uHolders.fetch_add(1, std::memory_order_relaxed);
}

void DropFBORenderSurfaceHold(RenderSurface& sSurface)
{
    FramebufferSurface::Of(sSurface).uHolders.fetch_sub(1, std::memory_order_acq_rel);
}

void ReleaseFBORenderSurface(GLES1Context& gc, RenderSurface& sSurface)
{
    // The count returned is the one before the drop, so 1 means that this was the last hold. With
    // two holders the first gets 2 and returns, and the second gets 1 and destroys. Acquire and
    // release ordering makes the other holders' writes visible to the one that destroys.
    if (FramebufferSurface::Of(sSurface).uHolders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const std::unique_ptr<FramebufferSurface> psSurface(&FramebufferSurface::Of(sSurface));
    // No one else reaches it: an open frame's entry on the flush list would hold it. Only kicked work may still use it,
    // which ends on its own.
    RM_WaitResourceKickedUses(gc, psSurface->sResource);
    // The order matters: the wait comes first, then the jobs are completed, and the resource is
    // removed before the surface is destroyed. The object's own memory goes at the end of the
    // function, even when the destroy call fails.
    RM_ProcessDeferredDestroys(gc);
    RM_CompleteJob(gc, psSurface->sJobs.psTAJob);
    RM_CompleteJob(gc, psSurface->sJobs.ps3DJob);
    RM_RemoveResource(gc, psSurface->sResource);
    psSurface->psFrameBuffer = nullptr;
    if (!KEGLDestroyRenderSurface(gc.psScreen, psSurface.get(), &gc))
        NJ_ERROR("DestroyFBORenderSurface: Couldn't destroy render surface");
}

bool EnsureJob(GLES1Context& gc, RenderSurface& sSurface, RMJob*& psJob, RMQueue& sQueue)
{
    const ScopedLock lock(gc.psRMContext->hMutex);
    // Finished jobs are retired and freed before a new one is asked for, so that their places can
    // be used again.
    RM_RetireQueueJobs(gc, sQueue);
    RM_FreeCompletedJobs(gc, sQueue);
    if (!psJob || psJob->eState != JobState::Built) {
        // The reference is the surface's own slot. If no job can be had, the slot becomes null,
        // and the next EnsureTAJob tries again.
        psJob = RM_InsertJob_NoLock(gc, sQueue, &sSurface.sJobs);
        sSurface.sKickEventInfo.uJobClientID = gc.uClientId;
    }
    return psJob != nullptr;
}

bool EnsureTAJob(GLES1Context& gc, RenderSurface& sSurface)
{
    // A job that is there is enough, whatever its state; EnsureJob is what looks at the state.
    return sSurface.sJobs.psTAJob || EnsureJob(gc, sSurface, sSurface.sJobs.psTAJob, *gc.psTAQueue);
}

void SelectPoolBuffers(GLES1Context& gc, const RenderSurface* psSurface)
{
    for (uint32_t i = 0; i < kPoolBufferCount; i++)
        gc.apsBuffers[kFirstPoolBufferKind + i] = psSurface ? psSurface->apsPoolBuffers[i] : nullptr;
}

uint32_t WantedSampleCount(const GLES1Context& gc)
{
    const uint32_t uSamples = CurrentFramebufferConfig(gc).uSamples;
    // Four samples with multisampling enabled give 4; with it disabled, or with a configuration of
    // 0 samples, the result is 1.
    return uSamples != 0 && gc.uMiscEnables.Any(MiscEnable::Multisample) ? uSamples : 1;
}

void ReleasePoolBuffers(GLES1Context& gc, RenderSurface& sSurface)
{
    KEGLReleasePoolBuffers(&sSurface);
    // The surface's pointers and the context's slots are both emptied, so neither still refers to
    // buffers that have been given back.
    sSurface.apsPoolBuffers = {};
    SelectPoolBuffers(gc, nullptr);
}

void ReleaseRenderTarget(RenderSurface& sSurface)
{
    KEGLReleaseRenderTarget(&sSurface);
    sSurface.hRenderTarget = nullptr;
    sSurface.hRenderTargetMS = nullptr;
}

void DestroyRenderTargetSetup(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    // The handle is nulled as it is handed over, so a second call destroys nothing.
    if (sFramebuffer.hRenderTargetSetup)
        ZOLCorvexDestroyRenderTargetSetup(gc.sProgram.hCorvex, std::exchange(sFramebuffer.hRenderTargetSetup, nullptr));
    sFramebuffer.uRenderTargetSetupFormat = PixelFormat::None;
}
