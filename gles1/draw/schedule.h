// The one way in which the work recorded for a render surface reaches the GPU: a flush of one surface, of the frames
// that the context has open on framebuffer-object surfaces (found on the share group's flush list), and the render
// targets and pool buffers that a frame borrows, for which the pools' owners may have to be flushed first. These call
// one another, and only the kick and what a frame holds below them.
//
// Lock order: a window's mutex, hSecondaryLock, hFlushListLock, the resource manager's mutex. Framebuffer objects'
// surfaces have no lock: each is one context's. A flush waits only for kicked work, and kicks only the frames that its
// own context opened.
#pragma once

#include "common/services/mutex.h"
#include "common/services/rm_types.h"
#include "gles1/context/shared_state.h"
#include "gles1/draw/schedule_flags.h"

#include <optional>

struct Attachment;
struct GLES1Context;
struct RenderSurface;
struct TextureObject;

enum class ScheduleResult : uint32_t { Ok = 0, Failed = 1, NoRenderTarget = 7 };

// Takes no surface mutex. Also succeeds when there is nothing to kick or the work is another context's, and does
// nothing at all when EGL calls on the context from another thread than the one that has it current.
ScheduleResult ScheduleTA(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);
ScheduleResult ScheduleTACurrentSurface(GLES1Context& gc, ScheduleTAFlags uFlags);

// Holds a surface for a flush. A framebuffer object's surface is only its context's, which alone opens, kicks and
// closes frames on it, so no mutex is taken for it, only a counted hold: a render kick drops the holds of the surface's
// entries on the flush list, which may be all that the caller reached it by. Nothing is taken for the context's own
// window either, which EGL lets only this context draw into. Another window, such as a read surface that another
// context draws into, is held by its mutex, which comes before the texture lock: that lock is let go of meanwhile and
// taken again afterwards. Under it, such a window's frame is looked into only when this context opened it, since its
// owner draws into a frame of its own without the mutex (FrameLock).
class [[nodiscard]] SurfaceFlushLock {
public:
    SurfaceFlushLock(GLES1Context& gc, RenderSurface& sSurface);
    SurfaceFlushLock(const SurfaceFlushLock&) = delete;
    SurfaceFlushLock& operator=(const SurfaceFlushLock&) = delete;
    ~SurfaceFlushLock();

    bool IsOtherWindow() const { return m_lock.IsHeld(); }

private:
    GLES1Context& m_gc;
    RenderSurface* m_psHeld = nullptr;
    std::optional<SharedObjectsUnlock> m_unlock;
    ScopedLock m_lock;
};

// Whether a flush of the surface lets go of the texture lock while it runs: that of an EGL surface other than the
// context's own window.
bool FlushLetsGoOfSharedObjects(const GLES1Context& gc, const RenderSurface& sSurface);

// The current surface's geometry is kicked first, as all surfaces share the context's control stream.
bool FlushRenderSurface(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);

// The resource manager's callback for a job that is needed but not yet kicked.
void FlushUnkickedJobSurface(RMClientState& sClient, RMJobOwner* psOwner, JobKind eKind, uint32_t uTag);

// Kick the current surface when a circular buffer has filled up to its threshold. They follow every draw.
void CheckStateSpace(GLES1Context& gc);
void CheckVertexIndexSpace(GLES1Context& gc);

// The first of them, for something that took buffer space but gave the frame no geometry.
void CheckStateSpaceWithoutGeometry(GLES1Context& gc);

enum class FlushWait : bool { No, Yes };

// Render the listed surfaces of this context, all of them or those that render into the texture. Another context's
// surfaces are its own to render, and so are this context's when it is current on another thread than the caller.
bool FlushPendingRenderSurfaces(GLES1Context& gc, FlushWait eWait);
// The surface that is excepted, if any, is left as it is.
bool FlushRenderSurfacesUsingTexture(GLES1Context& gc, const TextureObject& sTexture,
                                     const RenderSurface* psExcept = nullptr);
// Render this context's frames that write the colour object, the texture of a level or a renderbuffer, before it opens
// another there through another surface: its frames reach the storage in the order in which it drew them.
bool FlushRenderSurfacesWritingColour(GLES1Context& gc, const Attachment& sColour);
// Render this context's frames that write the storage of the EGL image that the texture shares, through any of the
// image's siblings, before the texture's texels are written there: GL orders the calls of one context. It takes the
// texture lock to look the image up, so the caller does not hold it.
bool FlushRenderSurfacesWritingImageOf(GLES1Context& gc, const TextureObject& sTexture);

// Gives the current surface a render target, or the surface its pool buffers, which it also selects. When the pools
// have none left, the context's other frames are rendered, then also waited for, before each further attempt.
ScheduleResult AssignRenderTarget(GLES1Context& gc);
bool BorrowPoolBuffers(GLES1Context& gc, RenderSurface& sSurface);
