// Describes a surface's frame and its kicks to the performance stream. Nothing here changes what is rendered.
#pragma once

#include "common/winsys/render_surface.h"
#include "platform/drawable_params.h"

struct Attachment;
struct GLES1Context;

void ResetKickEventSurfaces(RenderSurface& sSurface);
void HWPerfSetColourSurfaceInfo(RenderSurface& sSurface, const DrawableParams& sParams);
void HWPerfSetAttachmentSurfaceInfo(RenderSurface& sSurface, const Attachment& sAttachment, HWPerfAttachment eKind,
                                    SurfaceOrientation eTag);

// The events around a kick, each written only when the filter asks for it.
void TraceKickBegin(const GLES1Context& gc, RenderSurface& sSurface, const KickCommand& sCommand);
void TraceKickEnd(const GLES1Context& gc, const RenderSurface& sSurface);
