// Storage that the GPU may still use moves into a ghost, which the resource manager destroys after the last such job.
// The hand-over of the job uses takes the resource manager's mutex.
#pragma once

#include "gles1/texture/texture_object.h"

// What a texture had for storage. At most one of the first three is set.
struct DetachedStorage {
    void* hImage = nullptr;
    EGLDrawable* psSurface = nullptr;
    ZOLSRVMemInfo* psMemory = nullptr;
    FBCTableEntry sFBCEntry;
    uint64_t uSize = 0; // as counted in the TextureManager
};

struct TextureGhost : RMResource {
    DetachedStorage sStorage;
    std::unique_ptr<TextureStateCacheEntry> psCachedStateList;
};

enum class GhostDisposal {
    Deferred, // queued for destruction at once
    ByCaller, // the caller reads the old storage first, then calls DeferGhostDestroy
};

// Leaves the texture without storage; its words, levels and resident flag stay. Null, with GL_OUT_OF_MEMORY raised and
// the texture unchanged, when the host is out of memory.
TextureGhost* TexMgrGhostTexture(GLES1Context& gc, TextureObject& sTexture, GhostDisposal eDisposal);
void DeferGhostDestroy(GLES1Context& gc, TextureGhost* psGhost);

// The resource manager's destroy callback for a ghost's resource.
void ReleaseTextureStorage(RMClientState& client, RMResource& sResource);

// Which jobs make a ghost necessary. Transfer jobs that do not count are waited for.
enum class BusyTest { Render, AnyQueue };

// Lets go of the storage, whatever its kind: into a ghost when it is busy, else at once. False when no ghost could be
// made, in which case nothing has changed.
bool TryDropTextureStorage(GLES1Context& gc, TextureObject& sTexture, BusyTest eTest);

// The same, but waits for the GPU when no ghost can be made.
void DropTextureStorage(GLES1Context& gc, TextureObject& sTexture, BusyTest eTest);

// Both kick this context's jobs that use the texture; the second then waits for every kicked job that does. A frame
// that another context has not flushed yet is not waited for, so the wait may hold the texture lock.
void KickTextureJobs(GLES1Context& gc, const TextureObject& sTexture);
void FinishTextureJobs(GLES1Context& gc, TextureObject& sTexture);
