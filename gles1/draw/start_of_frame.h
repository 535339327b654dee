// Opens a frame on the current render surface: its jobs, pool buffers, render target and the words that the tiles start
// and end with.
#pragma once

#include "common/services/mutex.h"
#include "gles1/draw/folded_clear.h"
#include "gles1/draw/schedule.h"

struct RenderSurface;

// Makes sure that a frame is open, and folds what it can of the clear into it. The bound framebuffer has been found
// complete. The result holds the current surface's mutex, unless the call has failed and raised GL_OUT_OF_MEMORY.
ScopedLock PrepareToDraw(GLES1Context& gc, ClearMask& uClearMask);
ScopedLock PrepareToDraw(GLES1Context& gc);

// The same in the middle of a draw, whose frame a kick may have closed. The mutex is held and stays held.
bool ResumeFrame(GLES1Context& gc);

// Gives the current surface a render target, flushing other surfaces when the pool has none left.
ScheduleResult AssignRenderTarget(GLES1Context& gc);

// A geometry kick that found the job pool exhausted leaves its frame without a job for further geometry.
bool EnsureTAJob(GLES1Context& gc, RenderSurface& sSurface);

uint32_t WantedSampleCount(const GLES1Context& gc);

// Give back what the frame has borrowed. The pool buffers are the ones in the context's slots.
void ReleasePoolBuffers(GLES1Context& gc, RenderSurface& sSurface);
void ReleaseRenderTarget(RenderSurface& sSurface);
