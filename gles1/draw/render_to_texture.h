// Prepares a texture for being rendered into.
#pragma once

#include <cstdint>

struct GLES1Context;
struct TextureObject;

// Gives the texture storage and image words for the level, and keeps its other levels. Takes the texture lock.
bool SetupTextureRenderTargetControlWords(GLES1Context& gc, TextureObject& sTexture, uint32_t uLevelIndex);
