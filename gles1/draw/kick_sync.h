// What a kick has to wait for: the buffers that others share, the window system's fences, and earlier frames.
#pragma once

#include "common/services/rm_kick.h"
#include "common/winsys/render_surface.h"

struct FrameBufferObject;
struct FramebufferSurface;
struct GLES1Context;

// At the start of a framebuffer object's frame, under the texture lock.
void RecordFrameAttachments(FramebufferSurface& sSurface, const FrameBufferObject& sFramebuffer);

// Lists the shared buffers in the command, and puts the drawable's fences into the render's record.
void GatherSyncEntries(GLES1Context& gc, const RenderSurface& sSurface, KickCommand& sCommand, RMKickSync& s3DSync);

// Keeps the application from running more than a few frames ahead of the GPU.
void ThrottleFrame(GLES1Context& gc, const RenderSurface& sSurface);
