// Describes the storage that a texture borrows, an EGL image or a window-system surface, as its only level.
#pragma once

#include "gles1/texture/texture_object.h"

// Both empty every other level. After a failure the texture has no level at all.
bool TextureCreateImageLevel(GLES1Context& gc, TextureObject& sTexture);
bool TextureCreateDrawableLevel(GLES1Context& gc, TextureObject& sTexture);
