// Opens a frame on the current render surface: its jobs, pool buffers, render target and the words that the tiles start
// and end with.
#pragma once

#include "common/services/mutex.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/folded_clear.h"
#include "gles1/draw/schedule.h"

#include <utility>

// The current surface's frame, held for a draw: by the surface's mutex, or by the context alone when the frame is
// already its own. A frame's owner (psOwnerGC) changes only under the mutex, and a context that takes the mutex of a
// window that it does not draw into looks at nothing else of a frame that is not its own (FlushRenderSurface), so no
// other thread reads or writes what a draw into its own open frame touches.
class [[nodiscard]] FrameLock {
public:
    FrameLock() = default;
    explicit FrameLock(ScopedLock lock) : m_bHeld(lock.IsHeld()), m_lock(std::move(lock)) {}

    // The context opened the frame and it is ready: nothing but this thread can reach it.
    static FrameLock OwnFrame()
    {
        FrameLock frame;
        frame.m_bHeld = true;
        return frame;
    }

    bool IsHeld() const { return m_bHeld; }
    void Unlock()
    {
        m_bHeld = false;
        m_lock.Unlock();
    }

private:
    bool m_bHeld = false;
    ScopedLock m_lock;
};

// Makes sure that a frame is open, and folds what it can of the clear into it. The bound framebuffer has been found
// complete. The result holds the current surface's frame, unless the call has failed and raised GL_OUT_OF_MEMORY.
FrameLock PrepareToDraw(GLES1Context& gc, ClearMask& uClearMask);

// Whether the surface's open frame is the context's own, with what a draw needs of it. Read without the mutex, each for
// its own reason:
// - psOwnerGC is stored only under the mutex, and only by a draw of the context whose draw surface this is, which runs
//   on this thread; other threads read it only under the mutex, so a read here races with no store;
// - bFrameStarted, sJobs.psTAJob and apsPoolBuffers are the frame's, which only the thread of its owner opens, kicks,
//   closes and reads, so they are looked at only once the owner has been found to be this context;
// - bScissorChanged and apsBuffers are the context's own, and it is current on this thread alone.
inline bool IsReadyToDraw(const GLES1Context& gc, const RenderSurface& sSurface)
{
    return sSurface.psOwnerGC == &gc && sSurface.bFrameStarted && sSurface.sJobs.psTAJob && !gc.bScissorChanged &&
           gc.apsBuffers[kFirstPoolBufferKind] == sSurface.apsPoolBuffers[0];
}

// Takes the surface's mutex, and opens a frame or continues another context's.
FrameLock LockAndPrepareToDraw(GLES1Context& gc);

// A frame that the context opened is its own until its kick renders it: only the thread of the context whose draw
// surface it is opens frames there, so the owner, read here without the mutex, changes on no other thread. Every draw
// comes this way, so this much is inline.
inline FrameLock PrepareToDraw(GLES1Context& gc)
{
    if (gc.psRenderSurface && IsReadyToDraw(gc, *gc.psRenderSurface)) [[likely]]
        return FrameLock::OwnFrame();
    return LockAndPrepareToDraw(gc);
}

// The same in the middle of a draw, whose frame a kick may have closed. The frame is held and stays held.
bool ResumeFrame(GLES1Context& gc);
