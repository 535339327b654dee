// Which level formats can be copied from which colour buffers, and how. Constant data.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/texture/pixel_spans.h"

// 0 for an internal format that glCopyTexImage2D does not accept.
GLenum GetCopyBaseFormat(GLenum eInternalFormat);

// The pixel format of a level that is defined from the surface; None when the surface lacks a channel for it.
PixelFormat GetCopyLevelFormat(PixelFormat eSurfaceFormat, GLenum eBaseFormat);

// Whether GL allows the copy into an existing level. For an unusual surface only the transfer queue can then make it.
bool CanCopyIntoLevel(PixelFormat eSurfaceFormat, PixelFormat eLevelFormat);
