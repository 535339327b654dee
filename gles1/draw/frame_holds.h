// What an open frame holds until its render ends, and how it gives it back: its jobs, the pool buffers and the render
// target that it borrows, its framebuffer-object surface's counted holds and its node on the share group's flush list.
// Nothing here kicks, flushes or waits for a frame; the layers above do, and call down to let go of what it held.
#pragma once

#include <list>

#include <cstdint>

struct Attachment;
struct EGLImageSourceInfo;
struct FrameBufferObject;
struct GLES1Context;
struct RenderSurface;
struct RMJob;
struct RMQueue;
struct TextureObject;

// A node of a share group's list of the framebuffer-object surfaces that have an open frame. hFlushListLock guards the
// list, and is never held while a surface is flushed. Each node holds its surface (HoldFBORenderSurface), from the
// hold of the lock in which it is linked until it has been unlinked, so that an object that lets go of the surface
// meanwhile drops only its own hold. Only the context that opened a frame links, takes and flushes its node.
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

bool AddToFlushList(GLES1Context& gc, RenderSurface& sSurface, const Attachment& sColour);
// The caller holds the surface, as it flushes it.
void RemoveFromFlushList(GLES1Context& gc, RenderSurface& sSurface);

// Takes the context's entries off the list as it ends, once it has rendered what it could: a frame that is left is
// abandoned with the last hold of its surface.
void ForgetPendingRenderSurfaces(GLES1Context& gc);

// A context that makes its surface of a framebuffer object its current one holds it until it takes another; the last
// holder frees it, once the work kicked there is done.
void HoldFBORenderSurface(RenderSurface& sSurface);
void ReleaseFBORenderSurface(GLES1Context& gc, RenderSurface& sSurface);
// Drops a hold that is known not to be the last one.
void DropFBORenderSurfaceHold(RenderSurface& sSurface);

// A job of the surface that has not been kicked goes on collecting; otherwise a new one is made on the queue.
bool EnsureJob(GLES1Context& gc, RenderSurface& sSurface, RMJob*& psJob, RMQueue& sQueue);
// A geometry kick that found the job pool exhausted leaves its frame without a job for further geometry.
bool EnsureTAJob(GLES1Context& gc, RenderSurface& sSurface);

// Puts the surface's pool buffers, or none, into the context's fragment-side buffer slots.
void SelectPoolBuffers(GLES1Context& gc, const RenderSurface* psSurface);

uint32_t WantedSampleCount(const GLES1Context& gc);

// Give back what the frame has borrowed. The pool buffers are the ones in the context's slots.
void ReleasePoolBuffers(GLES1Context& gc, RenderSurface& sSurface);
void ReleaseRenderTarget(RenderSurface& sSurface);

void DestroyRenderTargetSetup(GLES1Context& gc, FrameBufferObject& sFramebuffer);
