// Makes a framebuffer's drawable parameters and render surface the context's current ones.
#pragma once

struct DrawableParams;
struct GLES1Context;
struct RenderSurface;

// Copies both records into the context's description of the bound framebuffer: the window's records, or the context's
// own copy of a framebuffer object's, which is made under the texture lock and then read without it. Also copies a
// framebuffer object's configuration, so the caller holds the texture lock when one is bound.
void SetCurrentDrawableParams(GLES1Context& gc, const DrawableParams& sRead, const DrawableParams& sDraw);

// Copies the bound framebuffer object's description into the context, under the texture lock, before its completeness
// has been checked. Nothing for the window.
void TakeFramebufferDescription(GLES1Context& gc);

// Points the context at the bound framebuffer's records and at a surface, or none, without deriving anything from them.
void SetCurrentSurface(GLES1Context& gc, RenderSurface* psSurface);
