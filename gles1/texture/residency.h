// The two questions that a draw asks of a texture: is it complete, and does its storage hold its texels? The caller
// holds the share group's texture lock.
#pragma once

#include "gles1/texture/texture_object.h"

bool TextureUsesMipmaps(const TextureObject& sTexture);

struct StorageLevels {
    bool bMipChain;
    uint32_t uStored;
    uint32_t uSampled;
};

// Describes storage for the base level as it is now; auWords are its MakeImageWords. Storage that the texture still has
// must fit that description.
void DescribeStorage(const GLES1Context& gc, TextureObject& sTexture, hw::ImageWords auWords,
                     const StorageLevels& sLevels);

// Rebuilds the image words when a level or the filter has changed, and gives up storage that no longer fits them.
TextureConsistency CheckTextureConsistency(GLES1Context& gc, TextureObject& sTexture);

// What the check would answer, from the levels and the filter alone: it changes nothing.
bool IsTextureComplete(const TextureObject& sTexture);

// Whether the storage holds every sampled level, as its words describe them.
bool IsTextureReady(const TextureObject& sTexture);

// eFormat is the storage format. The first gives the number of levels, or 0 when they form no chain.
uint32_t CheckMipChainConsistent(const TextureObject& sTexture, PixelFormat eFormat);
bool CheckCubeFacesConsistent(const TextureObject& sTexture, PixelFormat eFormat);

bool TextureMakeResident(GLES1Context& gc, TextureObject& sTexture);

// Moves every GPU-only level into a host copy and lets go of the storage. The words must still describe the storage.
bool UnloadTexture(GLES1Context& gc, TextureObject& sTexture);

// The same for one GPU-only level, which stays GPU-only on failure.
bool UnloadInconsistentTexture(GLES1Context& gc, TextureLevel& sLevel);

// The resource on which GPU work on a framebuffer attachment records its use.
RMResource& GetAttachmentSurface(Attachment& sAttachment);
