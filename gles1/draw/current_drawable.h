// Makes a framebuffer's drawable parameters and render surface the context's current ones.
#pragma once

struct DrawableParams;
struct GLES1Context;
struct RenderSurface;

// Copies both records into the bound framebuffer; they may be that framebuffer's own.
void SetCurrentDrawableParams(GLES1Context& gc, const DrawableParams& sRead, const DrawableParams& sDraw);

// Puts the surface's pool buffers, or none, into the context's fragment-side buffer slots.
void SelectPoolBuffers(GLES1Context& gc, const RenderSurface* psSurface);

// Points the context at the bound framebuffer's records and at a surface, or none, without deriving anything from them.
void SetCurrentSurface(GLES1Context& gc, RenderSurface* psSurface);
