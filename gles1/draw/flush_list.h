// Renders the frames that a context has open on framebuffer-object surfaces, found on the share group's flush list
// (FlushListNode, gles1/draw/frame_holds.h): a flush takes its context's matching nodes off the list under
// hFlushListLock, flushes each surface without that lock, and lets go of a node's hold once its frame has been
// rendered.
#pragma once

struct Attachment;
struct GLES1Context;
struct RenderSurface;
struct TextureObject;

enum class FlushWait : bool { No, Yes };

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
