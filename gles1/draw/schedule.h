// The one way in which the work recorded for a render surface reaches the GPU.
//
// Lock order: one render surface's mutex (never two of framebuffer objects), hSecondaryLock, hFlushListLock, the
// resource manager's mutex. A flush waits only for kicked work, and kicks only the frames that its own context opened.
#pragma once

#include "common/services/mutex.h"
#include "common/services/rm_types.h"
#include "gles1/context/shared_state.h"
#include "gles1/draw/schedule_flags.h"

#include <optional>

struct GLES1Context;
struct RenderSurface;

enum class ScheduleResult : uint32_t { Ok = 0, Failed = 1, NoRenderTarget = 7 };

// Takes no surface mutex. Also succeeds when there is nothing to kick or the work is another context's, and does
// nothing at all when EGL calls on the context from another thread than the one that has it current.
ScheduleResult ScheduleTA(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);
ScheduleResult ScheduleTACurrentSurface(GLES1Context& gc, ScheduleTAFlags uFlags);

// Holds a surface for a flush: its mutex unless it is the current one, which the caller holds already. A thread holds
// at most one framebuffer-object surface's mutex at a time, as two contexts may each have the surface current that the
// other has a frame on: the caller's current one is let go of while another is held (its geometry kicked first, since
// all surfaces share the control stream), marked unheld meanwhile, and taken again afterwards, before the texture lock.
// A flush of the current surface then finds another context's frame only if it opened one there meanwhile. The texture
// lock comes after the surfaces, so it is let go of while another surface is held, and taken again afterwards. Another
// framebuffer object's surface is held by a counted reference as well, taken while the caller still reaches it, so
// that no context frees it while the texture lock is let go of; the hold is dropped last.
class [[nodiscard]] SurfaceFlushLock {
public:
    // bCurrentHeld false: the caller does not hold its current surface's mutex, which is then taken as any other's.
    SurfaceFlushLock(GLES1Context& gc, RenderSurface& sSurface, bool bCurrentHeld = true);

private:
    struct Hold {
        GLES1Context* psContext = nullptr;
        RenderSurface* psSurface = nullptr;
        Hold() = default;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();
    };

    struct Restore {
        bool* pbUnheld = nullptr;
        Restore() = default;
        Restore(const Restore&) = delete;
        Restore& operator=(const Restore&) = delete;
        ~Restore()
        {
            if (pbUnheld)
                *pbUnheld = true;
        }
    };

    // The current surface's mutex, let go of while another surface's is held.
    struct CurrentLetGo {
        ZOLSRV_MUTEX hMutex = nullptr;
        bool* pbUnheld = nullptr;
        CurrentLetGo() = default;
        CurrentLetGo(const CurrentLetGo&) = delete;
        CurrentLetGo& operator=(const CurrentLetGo&) = delete;
        ~CurrentLetGo();
    };

    Hold m_hold;
    std::optional<SharedObjectsUnlock> m_unlock;
    CurrentLetGo m_current; // taken again before the texture lock
    ScopedLock m_lock;
    Restore m_restore; // the current surface is held from here on, until the lock is let go of
};

// Marks, for its scope, that the thread holds its current surface's mutex when that is a framebuffer object's, so that
// the flushes of other surfaces made meanwhile let go of it.
class [[nodiscard]] CurrentSurfaceHeld {
public:
    explicit CurrentSurfaceHeld(GLES1Context& gc);
    CurrentSurfaceHeld(const CurrentSurfaceHeld&) = delete;
    CurrentSurfaceHeld& operator=(const CurrentSurfaceHeld&) = delete;
    ~CurrentSurfaceHeld();

private:
    bool* m_pbHeld = nullptr;
};

// For any surface, under a SurfaceFlushLock, so that what the frame holds is read under its mutex. The current
// surface's geometry is kicked first.
bool FlushRenderSurface(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);
// The same for a caller that holds no surface's mutex, also when the surface is its current one, which other contexts
// may have as theirs too.
bool FlushUnheldRenderSurface(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);
bool FlushHeldRenderSurface(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);

// A framebuffer object's surface may be the current surface of other contexts too, which open and kick their frames on
// it under its mutex; a flush that is not made by a draw, which holds it already, takes it first.
ScopedLock LockSharedCurrentSurface(const GLES1Context& gc);

// The resource manager's callback for a job that is needed but not yet kicked.
void FlushUnkickedJobSurface(RMClientState& sClient, RMJobOwner* psOwner, JobKind eKind, uint32_t uTag);

// Kick the current surface when a circular buffer has filled up to its threshold. They follow every draw.
void CheckStateSpace(GLES1Context& gc);
void CheckVertexIndexSpace(GLES1Context& gc);

// The first of them, for something that took buffer space but gave the frame no geometry.
void CheckStateSpaceWithoutGeometry(GLES1Context& gc);
