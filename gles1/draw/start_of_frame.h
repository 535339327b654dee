// Opens a frame on the current render surface: its jobs, pool buffers, render target and the words that the tiles start
// and end with.
#pragma once

#include "common/services/mutex.h"
#include "gles1/draw/folded_clear.h"
#include "gles1/draw/schedule.h"

#include <utility>

struct RenderSurface;

// Held by a draw while it records into its frame: a window's mutex, and nothing for a framebuffer object's surface,
// which only its context reaches. Not held when the frame could not be prepared.
class [[nodiscard]] FrameLock {
public:
    FrameLock() = default;
    explicit FrameLock(ScopedLock lock) : m_lock(std::move(lock)), m_bHeld(true) {}
    FrameLock(FrameLock&& other) noexcept
        : m_lock(std::move(other.m_lock)), m_bHeld(std::exchange(other.m_bHeld, false))
    {}
    FrameLock& operator=(FrameLock&&) = delete;

    bool IsHeld() const { return m_bHeld; }
    void Unlock()
    {
        m_lock.Unlock();
        m_bHeld = false;
    }
    // The window's mutex, which a new buffer of the window trades for its surface's.
    ScopedLock& WindowLock() { return m_lock; }

private:
    ScopedLock m_lock;
    bool m_bHeld = false;
};

// Makes sure that a frame is open, and folds what it can of the clear into it. The bound framebuffer has been found
// complete. The result is held, unless the call has failed and raised GL_OUT_OF_MEMORY.
FrameLock PrepareToDraw(GLES1Context& gc, ClearMask& uClearMask);
FrameLock PrepareToDraw(GLES1Context& gc);

// The same in the middle of a draw, whose frame a kick may have closed. The lock is held and stays held.
bool ResumeFrame(GLES1Context& gc);

// Gives the current surface a render target, flushing other surfaces when the pool has none left.
ScheduleResult AssignRenderTarget(GLES1Context& gc);

// A geometry kick that found the job pool exhausted leaves its frame without a job for further geometry.
bool EnsureTAJob(GLES1Context& gc, RenderSurface& sSurface);

uint32_t WantedSampleCount(const GLES1Context& gc);

// Give back what the frame has borrowed. The pool buffers are the ones in the context's slots.
void ReleasePoolBuffers(GLES1Context& gc, RenderSurface& sSurface);
void ReleaseRenderTarget(RenderSurface& sSurface);
