#include "gles1/draw/schedule.h"

#include "common/services/log.h"
#include "common/services/rm_resource.h"
#include "common/services/rm_wait.h"
#include "common/services/scope_guard.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/kick.h"
#include "gles1/draw/pixel_event.h"
#include "platform/hw/geometry_state.h"

namespace {

bool NeedsKick(const RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    return sSurface.bFrameStarted &&
           (sSurface.uGeometryPending || uFlags.Any(ScheduleTAFlag::Render | ScheduleTAFlag::Discard));
}

// Only the context that opened a frame kicks it: its geometry is in that context's control stream. A window's frame is
// read here by its owner only, and a framebuffer object's surface is only its context's.
bool HoldsForeignWork(const GLES1Context& gc, const RenderSurface& sSurface)
{
    return sSurface.psOwnerGC != &gc && (sSurface.bFrameStarted || sSurface.uGeometryPending ||
                                         sSurface.auSupportPendingWords[0] || sSurface.auSupportPendingWords[1]);
}

// Until its first kick, a frame follows changes of GL_MULTISAMPLE and GL_DITHER.
ScheduleResult ResetSurface(GLES1Context& gc, RenderSurface& sSurface)
{
    const uint32_t uSamples = sSurface.IsWindow() ? WantedSampleCount(gc) : 1;
    if (uSamples != sSurface.uSampleCount) {
        sSurface.uSampleCount = uSamples;
        ReleaseRenderTarget(sSurface);
    }

    if (!sSurface.CurrentRenderTarget()) {
        // The ladder flushes other surfaces, which kicks this one first; that kick must not climb it again.
        sSurface.bSurfaceReset = true;
        const ScopeGuard restore([&] { sSurface.bSurfaceReset = false; });
        if (const ScheduleResult eResult = AssignRenderTarget(gc); eResult != ScheduleResult::Ok)
            return eResult;
    } else if (sSurface.bDither == gc.uMiscEnables.Any(MiscEnable::Dither)) {
        return ScheduleResult::Ok;
    }

    if (SetupPixelEventProgram(gc) != DrawResult::Ok) {
        NJ_ERROR("ResetSurface: SetupPixelEventProgram() failed");
        return ScheduleResult::Failed;
    }
    return ScheduleResult::Ok;
}

ScheduleResult KickOpenFrame(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    // A frame that is discarded is never shown, so its words need not be brought up to date.
    const bool bSettled =
        sSurface.bSurfaceReset || (uFlags.Any(ScheduleTAFlag::Discard) && sSurface.CurrentRenderTarget());
    if (&sSurface == gc.psRenderSurface && !bSettled) {
        if (const ScheduleResult eResult = ResetSurface(gc, sSurface); eResult != ScheduleResult::Ok)
            return eResult;
    }
    if (!NeedsKick(sSurface, uFlags))
        return ScheduleResult::Ok;
    if (!sSurface.CurrentRenderTarget())
        return ScheduleResult::NoRenderTarget;

    // Another surface's kick leaves the current one's pool buffers as they were.
    SelectPoolBuffers(gc, &sSurface);
    const ScopeGuard restore([&] { SelectPoolBuffers(gc, gc.psRenderSurface); });
    const bool bKicked = DoKickTA(gc, sSurface, uFlags);
    sSurface.bSurfaceReset = true;
    return bKicked ? ScheduleResult::Ok : ScheduleResult::Failed;
}

void KickForBufferSpace(void* pvContext, CBufKick eKick)
{
    ScheduleTACurrentSurface(*static_cast<GLES1Context*>(pvContext),
                             eKick == CBufKick::Render ? ScheduleTAFlag::Render : kGeometryOnly);
}

// What follows the kicks: the waits, then the destroys that they let go ahead. This context's work is kicked by now,
// and another's frame is its own to flush. Of the surface it takes only the resource, which the resource manager
// guards, so it serves as well for a window whose frame another context opened.
void WaitAfterKicks(GLES1Context& gc, RMResource& sSurfaceResource, ScheduleTAFlags uFlags)
{
    if (uFlags.Any(ScheduleTAFlag::WaitForTA) && !WaitForSingleHWQueue(gc, *gc.psTAQueue))
        NJ_ERROR("WaitForTA: Timeout failed on waiting for TA");
    if (uFlags.Any(ScheduleTAFlag::WaitForSurface))
        RM_WaitResourceKickedUses(gc, sSurfaceResource);

    RM_ProcessDeferredDestroys(gc);
    gc.uGhostedBOBytes = 0;
}

// Moving nodes between lists allocates nothing, so a flush cannot fail for want of host memory.
template <typename Predicate>
bool FlushMatching(GLES1Context& gc, ScheduleTAFlags uFlags, Predicate matches)
{
    // The context's frames are its own thread's to flush; this one sees what that thread has flushed.
    if (IsCurrentElsewhere(gc))
        return true;
    ContextSharedState& sShared = *gc.psSharedState;
    FlushList taken;
    {
        const ScopedLock lock(sShared.hFlushListLock);
        for (auto it = sShared.FlushListHead.begin(); it != sShared.FlushListHead.end();) {
            const auto node = it++;
            // Oldest first: a context may have frames open on two surfaces of one framebuffer object, and the later
            // frame's pixels are the ones to stay.
            if (matches(*node))
                taken.splice(taken.end(), sShared.FlushListHead, node);
        }
    }

    // Each taken node keeps its hold on its surface until the surface has been flushed.
    bool bAllFlushed = true;
    while (!taken.empty()) {
        RenderSurface& sSurface = *taken.front().psSurface;
        bAllFlushed &= FlushRenderSurface(gc, sSurface, uFlags | ScheduleTAFlag::Render | ScheduleTAFlag::OffFlushList);
        if (!sSurface.bFrameStarted) {
            taken.pop_front();
            ReleaseFBORenderSurface(gc, sSurface);
            continue;
        }
        // The frame could not be kicked, and a later flush has to find it.
        const ScopedLock lock(sShared.hFlushListLock);
        sShared.FlushListHead.splice(sShared.FlushListHead.end(), taken, taken.begin());
    }
    return bAllFlushed;
}

// The pools run dry when too many frames are open: first render the others, then also wait for them.
template <typename Attempt, typename Reclaim>
ScheduleResult BorrowFromPool(GLES1Context& gc, Attempt attempt, Reclaim reclaim)
{
    if (attempt())
        return ScheduleResult::Ok;
    for (const FlushWait eWait : {FlushWait::No, FlushWait::Yes}) {
        if (!FlushPendingRenderSurfaces(gc, eWait))
            return ScheduleResult::Failed;
        reclaim(eWait);
        if (attempt())
            return ScheduleResult::Ok;
    }
    return ScheduleResult::NoRenderTarget;
}

} // namespace

ScheduleResult ScheduleTA(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    // A call that EGL makes on the context from another thread touches none of its frames, nor its waits and frees.
    if (IsCurrentElsewhere(gc))
        return ScheduleResult::Ok;
    if (HoldsForeignWork(gc, sSurface)) {
        NJ_ERROR("ScheduleTA: Skipping render from different gc/thread!");
        return ScheduleResult::Ok;
    }
    if (sSurface.bFrameStarted) {
        if (const ScheduleResult eResult = KickOpenFrame(gc, sSurface, uFlags); eResult != ScheduleResult::Ok)
            return eResult;
    }

    if (uFlags.Any(ScheduleTAFlag::EndOfFrame))
        sSurface.bZSContentsStored = false;
    WaitAfterKicks(gc, sSurface.sResource, uFlags);
    return ScheduleResult::Ok;
}

ScheduleResult ScheduleTACurrentSurface(GLES1Context& gc, ScheduleTAFlags uFlags)
{
    return ScheduleTA(gc, *gc.psRenderSurface, uFlags);
}

bool FlushLetsGoOfSharedObjects(const GLES1Context& gc, const RenderSurface& sSurface)
{
    return sSurface.IsWindow() && &sSurface != gc.psRenderSurface &&
           &sSurface != gc.sFramebuffer.sDefault.sDrawParams.psRenderSurface;
}

SurfaceFlushLock::SurfaceFlushLock(GLES1Context& gc, RenderSurface& sSurface) : m_gc(gc)
{
    if (!sSurface.IsWindow()) {
        HoldFBORenderSurface(sSurface);
        m_psHeld = &sSurface;
        return;
    }
    if (!FlushLetsGoOfSharedObjects(gc, sSurface))
        return;
    m_unlock.emplace();
    m_lock = ScopedLock(sSurface.hMutex);
}

SurfaceFlushLock::~SurfaceFlushLock()
{
    if (m_psHeld)
        ReleaseFBORenderSurface(m_gc, *m_psHeld);
}

bool FlushRenderSurface(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    if (IsCurrentElsewhere(gc))
        return true;
    const SurfaceFlushLock lock(gc, sSurface);
    // Nothing of another context's frame is read: the owner, under the mutex, is all that tells it from this one's.
    // Only its owner can kick it, so what it has kicked is all there is to wait for.
    if (lock.IsOtherWindow() && sSurface.psOwnerGC != &gc) {
        WaitAfterKicks(gc, sSurface.sResource, uFlags);
        return true;
    }
    RenderSurface* psCurrent = gc.psRenderSurface;
    // All surfaces share the context's control stream, so a kick now would take the current surface's geometry along.
    if (NeedsKick(sSurface, uFlags) && psCurrent && psCurrent != &sSurface && psCurrent->bFrameStarted &&
        ScheduleTA(gc, *psCurrent, kGeometryOnly) != ScheduleResult::Ok) {
        NJ_ERROR("FlushRenderSurface: ScheduleTA did not work properly on the current surface");
        if (!psCurrent->uGeometryPending)
            ScheduleTA(gc, sSurface, uFlags);
        return false;
    }
    if (ScheduleTA(gc, sSurface, uFlags) != ScheduleResult::Ok) {
        NJ_ERROR("FlushRenderSurface: ScheduleTA did not work properly on the attachment");
        return false;
    }
    return true;
}

void FlushUnkickedJobSurface(RMClientState& sClient, RMJobOwner* psOwner, JobKind eKind, uint32_t)
{
    GLES1Context& gc = AsContext(sClient);
    if (IsCurrentElsewhere(gc))
        return;
    if (psOwner) {
        FlushRenderSurface(gc, RenderSurface::FromJobOwner(*psOwner),
                           eKind == JobKind::Render3D ? ScheduleTAFlag::Render : kGeometryOnly);
    } else if (gc.psRenderSurface) {
        FlushRenderSurface(gc, *gc.psRenderSurface, kGeometryOnly);
    }
}

void CheckStateSpace(GLES1Context& gc)
{
    CBUF_CheckStateSpace(gc.apsBuffers, gc.psRenderSurface->uGeometryPending, KickForBufferSpace, &gc);
}

void CheckVertexIndexSpace(GLES1Context& gc)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    CBUF_CheckVertexIndexSpace(gc.apsBuffers, sSurface.uGeometryPending, KickForBufferSpace, &gc);

    // The draw's own check may have rendered the frame. Its vertices then go with the next kick of whichever frame.
    if (!sSurface.bFrameStarted) [[unlikely]]
        sSurface.uGeometryPending = 0;
}

void CheckStateSpaceWithoutGeometry(GLES1Context& gc)
{
    uint32_t uIgnored = 0;
    CBUF_CheckStateSpace(gc.apsBuffers, uIgnored, KickForBufferSpace, &gc);
}

bool FlushPendingRenderSurfaces(GLES1Context& gc, FlushWait eWait)
{
    return FlushMatching(gc, eWait == FlushWait::Yes ? ScheduleTAFlag::WaitForSurface : ScheduleTAFlags(),
                         [&](const FlushListNode& sNode) { return sNode.psContext == &gc; });
}

bool FlushRenderSurfacesUsingTexture(GLES1Context& gc, const TextureObject& sTexture, const RenderSurface* psExcept)
{
    return FlushMatching(gc, {}, [&](const FlushListNode& sNode) {
        return sNode.psTexture == &sTexture && sNode.psContext == &gc && sNode.psSurface != psExcept;
    });
}

bool FlushRenderSurfacesWritingColour(GLES1Context& gc, const Attachment& sColour)
{
    if (const TextureObject* psTexture = AttachedTexture(&sColour))
        return FlushRenderSurfacesUsingTexture(gc, *psTexture);
    return FlushMatching(
        gc, {}, [&](const FlushListNode& sNode) { return sNode.psColour == &sColour && sNode.psContext == &gc; });
}

bool FlushRenderSurfacesWritingImageOf(GLES1Context& gc, const TextureObject& sTexture)
{
    const EGLImageSourceInfo* psImage = nullptr;
    {
        const SharedObjectsLock lock(gc);
        psImage = SharedImageOf(sTexture);
    }
    if (!psImage)
        return true;
    return FlushMatching(
        gc, {}, [&](const FlushListNode& sNode) { return sNode.psImage == psImage && sNode.psContext == &gc; });
}

ScheduleResult AssignRenderTarget(GLES1Context& gc)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    const ScheduleResult eResult = BorrowFromPool(
        gc, [&] { return KEGLAssignRenderTarget(gc.psDrawParams, &sSurface, gc.hRenderContext, 1, 0); },
        [&](FlushWait eWait) { (eWait == FlushWait::Yes ? KEGLEmptyPoolRT : KEGLCleanPoolRT)(gc.psScreen); });
    if (eResult != ScheduleResult::Ok)
        return eResult;

    uint32_t uMaxX = 0;
    uint32_t uMaxY = 0;
    TYXGetScreenXYMaxFromRenderTarget(sSurface.CurrentRenderTarget(), &uMaxX, &uMaxY);
    sSurface.uScreenExtent = hw::ScreenExtent::MaxX(uMaxX) | hw::ScreenExtent::MaxY(uMaxY);
    return ScheduleResult::Ok;
}

bool BorrowPoolBuffers(GLES1Context& gc, RenderSurface& sSurface)
{
    const auto attempt = [&] { return KEGLGetPoolBuffers(&sSurface, gc.EventFilterBits(), FillMemEventInfo, &gc); };
    if (BorrowFromPool(gc, attempt, [](FlushWait) {}) != ScheduleResult::Ok)
        return false;
    SelectPoolBuffers(gc, &sSurface);
    return true;
}
