// How EGL ties a context to a thread and to its drawables, flushes them and takes them away again.
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "common/services/scope_guard.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/context/interface.h"
#include "gles1/draw/current_drawable.h"
#include "gles1/draw/drawable_limits.h"
#include "gles1/draw/schedule.h"

#include <algorithm>

namespace {

MakeCurrentResult FailMakeCurrent(const char* pszMessage)
{
    NJ_ERROR("%s", pszMessage);
    return MakeCurrentResult::Error;
}

bool IsEmpty(const DrawableParams& sParams)
{
    return sParams.uWidth == 0 || sParams.uHeight == 0;
}

// A bound framebuffer object stays current; the window's parameters then wait for it to be unbound. A window's surface
// that no context has taken yet has the size that the window was made with, as only a swap, which needs a context
// current, changes it.
void AdoptDrawables(GLES1Context& gc, const DrawableParams& sRead, const DrawableParams& sDraw)
{
    if (RenderSurface* psSurface = sDraw.psRenderSurface; psSurface && psSurface->IsWindow() && !psSurface->bSized) {
        psSurface->uSizedWidth = sDraw.uWidth;
        psSurface->uSizedHeight = sDraw.uHeight;
        psSurface->bSized = true;
    }
    if (gc.sFramebuffer.IsDefaultBound()) {
        SetCurrentDrawableParams(gc, sRead, sDraw);
    } else {
        gc.sFramebuffer.sDefault.sReadParams = sRead;
        gc.sFramebuffer.sDefault.sDrawParams = sDraw;
    }
    if (!std::exchange(gc.bHasBeenCurrent, true))
        InitViewportAndScissor(gc, sDraw.uWidth, sDraw.uHeight);
}

RenderSurface* WindowSurface(const GLES1Context& gc)
{
    return gc.sFramebuffer.sDefault.sDrawParams.psRenderSurface;
}

void ForgetWindowSurface(GLES1Context& gc)
{
    const RenderSurface* psSurface = WindowSurface(gc);
    FrameBufferObject& sWindow = gc.sFramebuffer.sDefault;
    for (RenderSurface** ppsReference :
         {&gc.psRenderSurface, &gc.psDrawParams->psRenderSurface, &gc.psReadParams->psRenderSurface,
          &sWindow.sDrawParams.psRenderSurface, &sWindow.sReadParams.psRenderSurface}) {
        if (*ppsReference == psSurface)
            *ppsReference = nullptr;
    }
}

// A window's frame belongs to the context that has it as its draw surface, and only that context's thread reads it. A
// window that is current to another context (a pbuffer that this context binds as a texture) keeps its frame: what that
// context has kicked is waited for, and what it has not flushed is left undefined to this one.
bool FlushSurface(GLES1Context& gc, RenderSurface& sSurface, bool bEndOfFrame, bool bWait)
{
    if (sSurface.IsWindow() && &sSurface != WindowSurface(gc))
        return !bWait || RM_WaitResourceKickedUses(gc, sSurface.sResource);

    ScheduleTAFlags uFlags;
    uFlags.Assign(ScheduleTAFlag::Render, sSurface.bFrameStarted);
    uFlags.Assign(ScheduleTAFlag::EndOfFrame, bEndOfFrame);
    uFlags.Assign(ScheduleTAFlag::WaitForSurface, bWait);

    // All of this frame was rendered before the swap, so no kick is left to count it.
    if (sSurface.IsWindow() && !sSurface.bFrameStarted && std::exchange(gc.bFrameNumPending, false))
        gc.uFrameNum++;

    return (!bWait && !sSurface.bFrameStarted) || FlushRenderSurface(gc, sSurface, uFlags);
}

void RotateFrameHistory(GLES1Context& gc)
{
    RMTask_Release(gc, gc.FrameHistory.back());
    std::shift_right(gc.FrameHistory.begin(), gc.FrameHistory.end(), 1);
    gc.FrameHistory.front() = RMTask_Retain(gc.apsLastTasks[JobKind::Render3D]);
}

// The caller holds the resource manager's mutex.
void AbandonJobsOf(GLES1Context& gc, RMQueue& queue, const RMJobOwner& owner)
{
    for (RMJob& job : queue.builtJobs) {
        if (job.psOwner == &owner)
            RM_MoveJobToKicked(*gc.psRMContext, job, JobState::Kicked);
    }
    for (RMJob& job : queue.kickedJobs) {
        if (job.psOwner != &owner)
            continue;
        if (job.eState != JobState::Complete)
            RM_FinishJob(job);
        job.psOwner = nullptr;
    }
    RM_RetireQueueJobs(gc, queue);
    RM_FreeCompletedJobs(gc, queue);
}

} // namespace

MakeCurrentResult GLESMakeCurrentGC(EGLDrawable* psDraw, EGLDrawable* psRead, GLES1Context* psContext,
                                    const FramebufferConfig* psConfig)
{
    g_tlsBlock.pvCurrentContext = psContext;
    if (!psContext)
        return MakeCurrentResult::Success;
    // A call that fails, even half way through, leaves the thread without a context.
    ScopeGuard uncurrent([] { g_tlsBlock.pvCurrentContext = nullptr; });
    if (!psDraw || !psRead)
        return FailMakeCurrent("GLES1MakeCurrentGC: Missing drawable(s)");

    DrawableParams sDraw, sRead;
    if (!KEGLGetDrawableParameters(psDraw, &sDraw, DrawableUse::Draw))
        return FailMakeCurrent("GLES1MakeCurrentGC: Invalid write drawable");
    if (!KEGLGetDrawableParameters(psRead, &sRead, DrawableUse::Draw))
        return FailMakeCurrent("GLES1MakeCurrentGC: Invalid read drawable");

    // The context is current all the same, and its draws fail the completeness test.
    FramebufferState& sFramebuffer = psContext->sFramebuffer;
    if ((sDraw.uFlags | sRead.uFlags).Any(DrawableFlag::Unusable)) {
        sFramebuffer.sDefault.uStatus = kFramebufferStatusStale;
        uncurrent.Dismiss();
        psContext->bCurrent.store(true, std::memory_order_release);
        return MakeCurrentResult::Success;
    }
    if (IsEmpty(sDraw) || IsEmpty(sRead))
        return FailMakeCurrent("GLES1MakeCurrentGC: Invalid drawable size");
    if (!IsDrawableAddressable(sDraw) || !IsDrawableAddressable(sRead))
        return FailMakeCurrent("GLES1MakeCurrentGC: Drawable too large for the hardware");

    sFramebuffer.sDefault.uStatus = GL_FRAMEBUFFER_COMPLETE_OES;
    if (psConfig->uIsYUV)
        return FailMakeCurrent("GLESMakeCurrentGC: GLES1 cannot use a YUV context");

    sFramebuffer.sDefault.sConfig = *psConfig;
    sFramebuffer.psWindowDrawable = psDraw;
    AdoptDrawables(*psContext, sRead, sDraw);
    uncurrent.Dismiss();
    psContext->bCurrent.store(true, std::memory_order_release);
    return MakeCurrentResult::Success;
}

void GLESMakeUnCurrentGC()
{
    GLES1Context* psContext = CurrentContext();
    if (!psContext)
        return;

    // EGL may destroy the surface from here on, even when the deferred destroys fail half way through.
    GLES1Context& gc = *psContext;
    const ScopeGuard uncurrent([&] {
        ForgetWindowSurface(gc);
        g_tlsBlock.pvCurrentContext = nullptr;
        gc.bCurrent.store(false, std::memory_order_release);
    });
    RM_ProcessDeferredDestroys(gc);
    gc.uGhostedBOBytes = 0;
}

FlushResult GLESFlushBuffersGC(GLES1Context& gc, RenderSurface* psSurface, bool bFlushOthers, bool bEndOfFrame,
                               bool bWait, ZOLSRV_FENCE* phFence)
{
    if (!psSurface && gc.sFramebuffer.sDefault.uStatus != kFramebufferStatusStale)
        psSurface = WindowSurface(gc);

    bool bFlushed = true;
    if (bFlushOthers) {
        bFlushed = FlushPendingRenderSurfaces(gc, FlushWait(bWait));
    }
    if (psSurface) {
        bFlushed &= FlushSurface(gc, *psSurface, bEndOfFrame, bWait);
        if (bEndOfFrame && bFlushed)
            psSurface->bDrawableParamsValid = false;
        if (bWait)
            WaitForHWQueue(gc);
    }

    const ScopedLock lock(gc.psRMContext->hMutex);
    if (phFence)
        *phFence = RM_GetQueuesFence(gc);
    RMTask_FreeCompleted(gc);
    if (bEndOfFrame)
        RotateFrameHistory(gc);
    return bFlushed ? FlushResult::Success : FlushResult::Error;
}

void GLESReleaseSurfaceGC(GLES1Context& gc)
{
    RenderSurface* psSurface = WindowSurface(gc);
    if (!psSurface)
        return;

    ScheduleTA(gc, *psSurface, ScheduleTAFlag::WaitForSurface | ScheduleTAFlag::Discard);
    {
        const ScopedLock lock(gc.psRMContext->hMutex);
        for (RMQueue& queue : gc.psRMContext->queues)
            AbandonJobsOf(gc, queue, psSurface->sJobs);
        psSurface->sJobs = {};
    }
    if (gc.psRenderSurface == psSurface)
        gc.psRenderSurface = nullptr;
}
