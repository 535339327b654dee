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

// Kicks this context's frames that render into the renderbuffer, then holds the texture lock while the renderbuffer
// lets go of its storage, so that the caller can describe new storage under the same hold. Storage that a job still
// uses, also one of another context's frames that is yet to be flushed, goes to a ghost that the resource manager frees
// after the last such job; nothing waits for it. Other storage is freed, or the EGL image that holds it unbound, after
// the lock.
class [[nodiscard]] RenderBufferStorageRelease {
public:
    RenderBufferStorageRelease(GLES1Context& gc, RenderBufferObject& sRenderBuffer);
    RenderBufferStorageRelease(const RenderBufferStorageRelease&) = delete;
    RenderBufferStorageRelease& operator=(const RenderBufferStorageRelease&) = delete;
    ~RenderBufferStorageRelease();

    // False when the storage is in use and no ghost could be made for it; the renderbuffer then keeps it.
    bool Released() const { return m_bReleased; }

private:
    GLES1Context& m_gc;
    SharedObjectsLock m_lock;
    DetachedRenderBufferStorage m_sOld;
    bool m_bReleased;
};

// The resource manager's destroy callback for the ghost of a renderbuffer's storage.
void ReleaseRenderBufferGhost(RMClientState& client, RMResource& sResource);

// The names array's destroy callback.
void DestroyRenderBufferObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

// Kicks this context's open frames that render into it.
void KickRenderBufferUsers(GLES1Context& gc, const RenderBufferObject& sRenderBuffer);
