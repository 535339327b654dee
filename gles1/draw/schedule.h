// The one way in which the work recorded for a render surface reaches the GPU.
//
// Lock order: the current surface's mutex, another surface's, hSecondaryLock, the resource manager's mutex.
#pragma once

#include "common/services/rm_types.h"
#include "gles1/draw/schedule_flags.h"

struct GLES1Context;
struct RenderSurface;

enum class ScheduleResult : uint32_t { Ok = 0, Failed = 1, NoRenderTarget = 7 };

// Takes no surface mutex. Also succeeds when there is nothing to kick or the work is another context's.
ScheduleResult ScheduleTA(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);
ScheduleResult ScheduleTACurrentSurface(GLES1Context& gc, ScheduleTAFlags uFlags);

// For any surface: locks it unless it is the current one, whose geometry is kicked first. The texture lock is let go
// of while another surface is locked.
bool FlushRenderSurface(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags);

// The resource manager's callback for a job that is needed but not yet kicked.
void FlushUnkickedJobSurface(RMClientState& sClient, RMJobOwner* psOwner, JobKind eKind, uint32_t uTag);

// Kick the current surface when a circular buffer has filled up to its threshold. They follow every draw.
void CheckStateSpace(GLES1Context& gc);
void CheckVertexIndexSpace(GLES1Context& gc);

// The first of them, for something that took buffer space but gave the frame no geometry.
void CheckStateSpaceWithoutGeometry(GLES1Context& gc);
