// Renderbuffer objects and their storage.
#pragma once

#include "gles1/draw/framebuffer_state.h"

struct RenderBufferFormat {
    GLenum eInternalFormat;
    ChannelBits sBits;
    uint32_t uBytesPerPixel;
    PixelFormat ePixelFormat; // None for depth and stencil
};

// Null for a format that renderbuffers cannot have.
const RenderBufferFormat* FindRenderBufferFormat(GLenum eInternalFormat);

// Waits until the GPU has done with the storage, then frees it or unbinds the EGL image that holds it.
void ReleaseRenderBufferStorage(GLES1Context& gc, RenderBufferObject& sRenderBuffer);

// The names array's destroy callback.
void DestroyRenderBufferObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

// Kicks this context's open frames that render into it.
void KickRenderBufferUsers(GLES1Context& gc, const RenderBufferObject& sRenderBuffer);
