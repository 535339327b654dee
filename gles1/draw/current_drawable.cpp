#include "gles1/draw/current_drawable.h"

#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/schedule.h"

#include <utility>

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
    // A context that moves to another surface, or lets go of one that its object has no more, renders its frame there
    // first: a later frame of the same storage must not be rendered before it, and once the object has let go of it,
    // nothing but its entry on the flush list leads to it. The new surface is held first, while the caller's hold of
    // the texture lock keeps it.
    const bool bNewHold = psSurface && psSurface != gc.psRenderSurface && !psSurface->IsWindow();
    if (bNewHold)
        HoldFBORenderSurface(*psSurface);
    if (RenderSurface* psLeaving = gc.psRenderSurface; psLeaving && psLeaving != psSurface && !psLeaving->IsWindow() &&
                                                       psLeaving->bFrameStarted &&
                                                       (psSurface || FramebufferSurface::Of(*psLeaving).bDetached))
        FlushRenderSurface(gc, *psLeaving, ScheduleTAFlag::Render);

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
    SelectPoolBuffers(gc, psSurface);

    // The pixel words in the surface are those of the last draw into it, not of the context's state.
    if (psSurface)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_VARIANT;

    // A context holds its surface of a framebuffer object while it is current.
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
