#include "gles1/draw/current_drawable.h"

#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/completeness.h"

#include <utility>

void SelectPoolBuffers(GLES1Context& gc, const RenderSurface* psSurface)
{
    for (uint32_t i = 0; i < kPoolBufferCount; i++)
        gc.apsBuffers[kFirstPoolBufferKind + i] = psSurface ? psSurface->apsPoolBuffers[i] : nullptr;
}

void SetCurrentSurface(GLES1Context& gc, RenderSurface* psSurface)
{
    FrameBufferObject& sBound = *gc.sFramebuffer.psBound;
    gc.psDrawParams = &sBound.sDrawParams;
    gc.psReadParams = &sBound.sReadParams;
    gc.psFramebufferConfig = &sBound.sConfig;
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
    if (psSurface && !psSurface->IsWindow())
        HoldFBORenderSurface(*psSurface);
    if (psOld && !psOld->IsWindow())
        ReleaseFBORenderSurface(gc, *psOld);
}

void SetCurrentDrawableParams(GLES1Context& gc, const DrawableParams& sRead, const DrawableParams& sDraw)
{
    FramebufferState& sState = gc.sFramebuffer;
    sState.psBound->sReadParams = sRead;
    sState.psBound->sDrawParams = sDraw;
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
