// glFlush and glFinish: a context hands its frames to the GPU, and waits for them and for the device's queues.
#include "common/services/rm_wait.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/schedule.h"

namespace {

constexpr ScheduleTAFlags kRenderAndWait = ScheduleTAFlag::Render | ScheduleTAFlag::WaitForSurface;

enum class FlushBehaviour : uint32_t { Render = 2 };
enum class FinishBehaviour : uint32_t { SkipRenderWait = 1, TransfersOnly = 2 };

void RenderAllSurfaces(GLES1Context& gc, FlushWait eWait)
{
    FlushPendingRenderSurfaces(gc, eWait);
    if (RenderSurface* psWindow = gc.sFramebuffer.sDefault.sDrawParams.psRenderSurface)
        ScheduleTA(gc, *psWindow, kRenderAndWait);
}

// Others wait only for kicked work, and only this context kicks its frames, so a flush renders the frames of
// framebuffer objects whose storage others can read: any of the share group when it has other contexts, or the bound
// one's colour through an EGL image. The window's frame is shown by a swap, and a flush kicks only its geometry.
bool OthersMayWaitForFramebufferObjects(GLES1Context& gc)
{
    if (HasOtherContexts(*gc.psSharedState))
        return true;
    const SharedObjectsLock lock(gc);
    return IsSharedThroughImage(gc.sFramebuffer.psBound->apsAttachments[kColourSlot]);
}

void WaitForDeviceQueues(GLES1Context& gc)
{
    if (WaitForSingleHWQueue(gc, *gc.psScreen->psTransferQueue) && gc.psScreen->psSoftwareQueue)
        WaitForSingleHWQueue(gc, *gc.psScreen->psSoftwareQueue);
}

} // namespace

NJ_EXPORT void glFlush()
{
    WithContext([](GLES1Context& gc) {
        const bool bRender = FlushBehaviour{gc.sAppHints.uFlushBehaviour} == FlushBehaviour::Render;
        const bool bRenderObjects = bRender || OthersMayWaitForFramebufferObjects(gc);
        if (bRenderObjects)
            FlushPendingRenderSurfaces(gc, FlushWait::No);
        if (RenderSurface* psCurrent = gc.psRenderSurface) {
            const bool bRenderCurrent = psCurrent->IsWindow() ? bRender : bRenderObjects;
            ScheduleTA(gc, *psCurrent, bRenderCurrent ? ScheduleTAFlag::Render : kGeometryOnly);
        }
    });
}

NJ_EXPORT void glFinish()
{
    WithContext([](GLES1Context& gc) {
        // The hint cannot shorten the wait for pixels that others read without further notice.
        const bool bVisibleOutside = gc.sFramebuffer.sDefault.sDrawParams.eType == DrawableType::ClientVisible || [&] {
            const SharedObjectsLock lock(gc);
            return IsSharedThroughImage(gc.sFramebuffer.psBound->apsAttachments[kColourSlot]);
        }();
        const FinishBehaviour eBehaviour{bVisibleOutside ? 0 : gc.sAppHints.uFinishBehaviour};

        if (eBehaviour != FinishBehaviour::TransfersOnly) {
            RenderAllSurfaces(gc, bVisibleOutside ? FlushWait::Yes : FlushWait::No);
            if (eBehaviour != FinishBehaviour::SkipRenderWait && !WaitForSingleHWQueue(gc, *gc.ps3DQueue))
                return;
        }
        WaitForDeviceQueues(gc);
    });
}
