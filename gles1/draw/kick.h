// Submits the work collected on a render surface. A geometry kick leaves the frame open with a new TA job; a render
// closes it. The resource manager's mutex is held from the gathering of fences until the jobs are booked.
#pragma once

#include "gles1/draw/schedule_flags.h"

struct GLES1Context;
struct RenderSurface;

// The surface has an open frame and a render target, and its pool buffers are in the context's slots. Work that the
// services refuse is dropped, and the frame moves on as if it had been kicked.
bool DoKickTA(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);
