// Window-system surfaces bound as the storage of a 2D texture. Runs on the thread of the current context.
#pragma once

#include "gles1/texture/texture_object.h"

// EGL keeps one slot for each surface. It holds the texture for as long as the binding lasts, and must stay in place.
bool GLESBindTexImage(GLES1Context& gc, EGLDrawable* psSurface, TextureObject** ppsTextureSlot);
void GLESReleaseTexImage(GLES1Context& gc, EGLDrawable* psSurface, TextureObject** ppsTextureSlot);

void ReleaseTexImageSurface(GLES1Context& gc, TextureObject& sTexture);
