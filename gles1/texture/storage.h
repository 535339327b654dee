// Allocation and replacement of a texture's own storage. The caller holds the share group's texture lock.
#pragma once

#include "gles1/texture/texture_object.h"

// Lays the storage out by the texture's image words, pixel format and level count, and writes its address and
// compression into those words. Raises no GL error for exhausted device memory.
bool AllocTextureDeviceMemory(GLES1Context& gc, TextureObject& sTexture);

// For a texture that has lost its storage: the levels that lived only there are undefined from now on.
void ForgetGPUOnlyLevels(GLES1Context& gc, TextureObject& sTexture);

enum class OldContents { Discard, Keep };

// Gives the texture new storage, and leaves the old one to a ghost. False, with GL_OUT_OF_MEMORY raised, when there is
// no memory for either.
bool ReplaceTextureStorage(GLES1Context& gc, TextureObject& sTexture, OldContents eContents);
