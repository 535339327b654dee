// A share group's list of the framebuffer-object surfaces that have an open frame. hFlushListLock guards it, and is
// never held while a surface is flushed. Each node holds its surface (HoldFBORenderSurface), from the hold of the lock
// in which it is linked until it has been unlinked, so that whoever replaces or frees the surface meanwhile drops only
// its own hold.
#pragma once

#include <list>

struct GLES1Context;
struct RenderSurface;
struct TextureObject;

struct FlushListNode {
    RenderSurface* psSurface;
    const TextureObject* psTexture; // owns the colour attachment, or null
    const GLES1Context* psContext;  // opened the frame
};

using FlushList = std::list<FlushListNode>;

enum class FlushWait : bool { No, Yes };

bool AddToFlushList(GLES1Context& gc, RenderSurface& sSurface, const TextureObject* psTexture);
// The caller holds the surface, as it flushes it.
void RemoveFromFlushList(GLES1Context& gc, RenderSurface& sSurface);

// Whether this context has a frame open on the framebuffer-object surface. It may be asked under the texture lock.
bool HasOpenFrame(GLES1Context& gc, const RenderSurface& sSurface);
// Whether another context has a frame open on it, which only that context can kick. The entry is linked before the
// frame opens and unlinked after it closes, so the answer may err only towards yes.
bool HasOtherContextsFrame(GLES1Context& gc, const RenderSurface& sSurface);

// Render the listed surfaces of this context, all of them or those that render into the texture. Another context's
// surfaces are its own to render, and so are this context's when it is current on another thread than the caller.
bool FlushPendingRenderSurfaces(GLES1Context& gc, FlushWait eWait);
bool FlushRenderSurfacesUsingTexture(GLES1Context& gc, const TextureObject& sTexture);
