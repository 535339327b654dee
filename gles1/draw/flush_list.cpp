#include "gles1/draw/flush_list.h"

#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/schedule.h"

namespace {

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

} // namespace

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
