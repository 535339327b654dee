// Moves whole levels between host copies and storage, through the transfer queue where TQEnables allows it and by the
// CPU otherwise. The caller holds the share group's texture lock.
#pragma once

#include "gles1/texture/level.h"

inline constexpr ScheduleTAFlags kRenderAndWait = ScheduleTAFlag::Render | ScheduleTAFlag::WaitForSurface;

// Storage that a texture has had until just now.
struct OldStorage {
    ZOLSRVMemInfo* psMemory;
    uint32_t uFBCMode;
    bool bSparse;
    LevelAlignment eFaceAlignment;
};

// Writes the level's host copy into the storage; the level is GPU-only afterwards.
bool TranslateLevel(GLES1Context& gc, TextureLevel& sLevel);

// The same through the queue alone, which takes the host copy over.
bool QueueHostCopyUpload(GLES1Context& gc, TextureLevel& sLevel);

// Fills sDest with the level's texels from the storage, and waits for them.
bool ReadBackTextureData(GLES1Context& gc, TextureLevel& sLevel, ZOLSRVMemInfo& sDest);

// The same by the CPU alone, which cannot read compressed storage. Failures are logged in the caller's name.
bool ReadLevelOnCPU(GLES1Context& gc, const TextureLevel& sLevel, ZOLSRVMemInfo& sDest, const char* pszCaller);

// Reads back into a new buffer, once the kicked renders into the level are done. The caller has kicked this context's
// renders into the texture before it looked at the texture: a flush lets go of the texture lock, and another context
// could take the storage away meanwhile. Null on failure.
LevelBuffer ReadBackLevel(GLES1Context& gc, TextureLevel& sLevel, const AllocationLabel& label);

// Copies every level into the texture's new storage. A queued copy is recorded as a reader of sOldResource.
bool CopyTextureData(GLES1Context& gc, const OldStorage& sOld, RMResource& sOldResource, TextureObject& sTexture);
