// Puts the image and sampler words of a draw's textures where the GPU can read them: in blocks that are kept across
// draws when possible, else in the frame's buffer. hSecondaryLock guards the kept blocks; the draw holds it.
#pragma once

#include "gles1/context/limits.h"

#include <array>
#include <cstdint>

struct GLES1Context;

// For each slot the address of its sampler words, then that of its image words, as shaders name them.
using TextureAddressList = std::array<uint32_t, 2 * kMaxTextureUnits>;

// False when the frame's buffer has no room.
bool PlaceTextureStateWords(GLES1Context& gc, uint32_t uSlotCount, TextureAddressList& auAddresses);

// The destroy callback of a share group's sampler-state table. It takes hSecondaryLock.
void FreeTextureStateCacheItem(void* pvContext, void* pvItem);
