// A share group's list of the framebuffer-object surfaces that have an open frame. hFlushListLock guards it, and is
// never held while a surface is flushed. Each node holds its surface (HoldFBORenderSurface), from the hold of the lock
// in which it is linked until it has been unlinked, so that an object that lets go of the surface meanwhile drops only
// its own hold. Only the context that opened a frame links, takes and flushes its node.
#pragma once

#include <list>

struct GLES1Context;
struct Attachment;
struct RenderSurface;
struct TextureObject;
struct EGLImageSourceInfo;

struct FlushListNode {
    RenderSurface* psSurface;
    const TextureObject* psTexture; // owns the colour attachment, or null
    const Attachment* psColour;     // the colour attachment, a texture level or a renderbuffer
    const GLES1Context* psContext;  // opened the frame
    // The EGL image whose storage the colour shares when the frame opened, or null. Only compared, never followed:
    // the image may have gone since.
    const EGLImageSourceInfo* psImage;
};

using FlushList = std::list<FlushListNode>;

enum class FlushWait : bool { No, Yes };

bool AddToFlushList(GLES1Context& gc, RenderSurface& sSurface, const Attachment& sColour);
// The caller holds the surface, as it flushes it.
void RemoveFromFlushList(GLES1Context& gc, RenderSurface& sSurface);

// Takes the context's entries off the list as it ends, once it has rendered what it could: a frame that is left is
// abandoned with the last hold of its surface.
void ForgetPendingRenderSurfaces(GLES1Context& gc);

// Render the listed surfaces of this context, all of them or those that render into the texture. Another context's
// surfaces are its own to render, and so are this context's when it is current on another thread than the caller.
bool FlushPendingRenderSurfaces(GLES1Context& gc, FlushWait eWait);
// The surface that is excepted, if any, is left as it is.
bool FlushRenderSurfacesUsingTexture(GLES1Context& gc, const TextureObject& sTexture,
                                     const RenderSurface* psExcept = nullptr);
// Render this context's frames that write the colour object, the texture of a level or a renderbuffer, before it opens
// another there through another surface: its frames reach the storage in the order in which it drew them.
bool FlushRenderSurfacesWritingColour(GLES1Context& gc, const Attachment& sColour);
// Render this context's frames that write the storage of the EGL image that the texture shares, through any of the
// image's siblings, before the texture's texels are written there: GL orders the calls of one context. It takes the
// texture lock to look the image up, so the caller does not hold it.
bool FlushRenderSurfacesWritingImageOf(GLES1Context& gc, const TextureObject& sTexture);
