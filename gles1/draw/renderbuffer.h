// Renderbuffer objects and their storage.
#pragma once

#include "gles1/context/shared_state.h"
#include "gles1/draw/framebuffer_state.h"

struct RenderBufferFormat {
    GLenum eInternalFormat;
    ChannelBits sBits;
    uint32_t uBytesPerPixel;
    PixelFormat ePixelFormat; // None for depth and stencil
};

// Null for a format that renderbuffers cannot have.
const RenderBufferFormat* FindRenderBufferFormat(GLenum eInternalFormat);

// What a renderbuffer had for storage, let go of once the texture lock is.
struct DetachedRenderBufferStorage {
    ZOLSRVMemInfo* psMemory = nullptr;
    const EGLImageSourceInfo* psStorageImage = nullptr;
    const EGLImageSourceInfo* psSourceImage = nullptr;
};

// Holds the texture lock from when the GPU has done with the renderbuffer's storage, which the renderbuffer then lets
// go of, so that the caller can describe new storage under the same hold. Frees the old storage, or unbinds the EGL
// image that holds it, after the lock.
class [[nodiscard]] RenderBufferStorageRelease {
public:
    RenderBufferStorageRelease(GLES1Context& gc, RenderBufferObject& sRenderBuffer);
    RenderBufferStorageRelease(const RenderBufferStorageRelease&) = delete;
    RenderBufferStorageRelease& operator=(const RenderBufferStorageRelease&) = delete;
    ~RenderBufferStorageRelease();

private:
    GLES1Context& m_gc;
    SharedObjectsLock m_lock;
    DetachedRenderBufferStorage m_sOld;
};

// Waits until the GPU has done with the storage, then frees it or unbinds the EGL image that holds it.
void ReleaseRenderBufferStorage(GLES1Context& gc, RenderBufferObject& sRenderBuffer);

// The names array's destroy callback.
void DestroyRenderBufferObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

// Kicks this context's open frames that render into it.
void KickRenderBufferUsers(GLES1Context& gc, const RenderBufferObject& sRenderBuffer);
