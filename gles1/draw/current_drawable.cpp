#include "gles1/draw/current_drawable.h"

#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/schedule.h"

#include <utility>

void SelectPoolBuffers(GLES1Context& gc, const RenderSurface* psSurface)
{
    for (uint32_t i = 0; i < kPoolBufferCount; i++)
        gc.apsBuffers[kFirstPoolBufferKind + i] = psSurface ? psSurface->apsPoolBuffers[i] : nullptr;
}

void TakeFramebufferDescription(GLES1Context& gc)
{
    FramebufferState& sState = gc.sFramebuffer;
    if (sState.IsDefaultBound())
        return;
    const FrameBufferObject& sBound = *sState.psBound;
    sState.sObjectDrawParams = sBound.sDrawParams;
    sState.sObjectReadParams = sBound.sReadParams;
    sState.sObjectConfig = sBound.sConfig;
}

void SetCurrentSurface(GLES1Context& gc, RenderSurface* psSurface)
{
    // A context that moves to another surface of the object, or lets go of one that the object has no more, renders
    // its frame there first: nothing but its entry on the flush list would lead to it, and a later frame of the same
    // storage must not be rendered before it. The surface is still the current one, whose mutex the callers do not
    // hold, so no other surface's frame is looked at. The flush lets go of the texture lock, so the new surface is held
    // first, while the caller's hold of the lock keeps it.
    const bool bNewHold = psSurface && psSurface != gc.psRenderSurface && !psSurface->IsWindow();
    if (bNewHold)
        HoldFBORenderSurface(*psSurface);
    if (RenderSurface* psLeaving = gc.psRenderSurface; psLeaving && psLeaving != psSurface && !psLeaving->IsWindow() &&
                                                       (psSurface || FramebufferSurface::Of(*psLeaving).bDetached)) {
        const SurfaceFlushLock lock(gc, *psLeaving, false);
        if (psLeaving->bFrameStarted && psLeaving->psOwnerGC == &gc)
            FlushHeldRenderSurface(gc, *psLeaving, ScheduleTAFlag::Render);
    }

    FramebufferState& sState = gc.sFramebuffer;
    if (sState.IsDefaultBound()) {
        gc.psDrawParams = &sState.sDefault.sDrawParams;
        gc.psReadParams = &sState.sDefault.sReadParams;
        gc.psFramebufferConfig = &sState.sDefault.sConfig;
    } else {
        // The context's copy names the surface that it holds, which may differ from the object's newest one.
        gc.psDrawParams = &sState.sObjectDrawParams;
        gc.psReadParams = &sState.sObjectReadParams;
        gc.psFramebufferConfig = &sState.sObjectConfig;
        sState.sObjectDrawParams.psRenderSurface = sState.sObjectReadParams.psRenderSurface = psSurface;
    }
    // A framebuffer object is known to be complete only while the context has a surface to draw into it.
    if (!psSurface)
        sState.sLastComplete = {};
    RenderSurface* psOld = std::exchange(gc.psRenderSurface, psSurface);
    gc.uLastSurfaceID = psSurface ? psSurface->FrameID() : 0;
    // Another context may be kicking its frame on a framebuffer object's surface; a draw selects the pool buffers of
    // its own frame there under the surface's mutex.
    SelectPoolBuffers(gc, psSurface && psSurface->IsWindow() ? psSurface : nullptr);

    // The pixel words in the surface are those of the last draw into it, not of the context's state. The mark is the
    // context's own, since other contexts may draw into a framebuffer object's surface too.
    if (psSurface)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_VARIANT;

    // Framebuffer objects' surfaces are shared, and each context holds the one that it may draw into.
    if (psOld == psSurface)
        return;
    if (psOld && !psOld->IsWindow())
        ReleaseFBORenderSurface(gc, *psOld);
}

void SetCurrentDrawableParams(GLES1Context& gc, const DrawableParams& sRead, const DrawableParams& sDraw)
{
    FramebufferState& sState = gc.sFramebuffer;
    if (sState.IsDefaultBound()) {
        sState.sDefault.sReadParams = sRead;
        sState.sDefault.sDrawParams = sDraw;
    } else {
        sState.sObjectReadParams = sRead;
        sState.sObjectDrawParams = sDraw;
        sState.sObjectConfig = sState.psBound->sConfig;
    }
    SetCurrentSurface(gc, sDraw.psRenderSurface);
    if (sState.IsDefaultBound())
        sState.psWindowDrawable = gc.psRenderSurface ? gc.psRenderSurface->psDrawable : nullptr;

    const bool bWindow = !sDraw.IsFramebufferObject();
    sState.bInvertY = bWindow && gc.sAppHints.bDisablePBEFlip;
    sState.bPBEFlipY = bWindow && !gc.sAppHints.bDisablePBEFlip;

    gc.sStencil.LimitTo(MaxStencilValue(gc));
    gc.uDirtyFlags |= GLES_DIRTYFLAG_RENDERSTATE;
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_REGION_CLIP;
    UpdateViewportTransform(gc);
    UpdateDrawableCoverage(gc);
}
