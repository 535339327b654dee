// What the textures of a share group have in common: the dummy texture and the tally of ghosted storage.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/egl_image.h"

struct GLES1Context;

struct TextureManager {
    std::atomic<uint64_t> uGhostBytes{0};
    ZOLSRVMemInfo* psDummyTexture = nullptr; // one white texel, sampled in place of a texture that has no storage
};

// Also installs ReleaseTextureStorage as the resource manager's destroy callback for texture storage. Null on failure.
std::unique_ptr<TextureManager> CreateTextureManager(GLES1Context& gc);

// Destroys the remaining ghosts, which reach the manager through the pointer, and then clears it.
void DestroyTextureManager(GLES1Context& gc, std::unique_ptr<TextureManager>& psManager);
