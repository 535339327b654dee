// Generates mipmap levels on the CPU, into host copies that residency uploads later.
#pragma once

#include "gles1/texture/texture_object.h"

// Also succeeds when there is nothing to do. A failure leaves the levels made so far in place.
bool MakeTextureMipmapLevels(GLES1Context& gc, TextureObject& sTexture, uint32_t uFirstFace, uint32_t uFaceCount);
