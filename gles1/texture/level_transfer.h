// Moves whole levels between host copies and storage, through the transfer queue where TQEnables allows it and by the
// CPU otherwise. Uploads and copies run under hSecondaryLock when residency calls them.
#pragma once

#include "gles1/texture/texture_object.h"

// Writes the level's host copy into the storage; the level is GPU-only afterwards.
bool TranslateLevel(GLES1Context& gc, TextureLevel& sLevel);

// Fills sDest with the level's texels from the storage, and waits for them.
bool ReadBackTextureData(GLES1Context& gc, TextureLevel& sLevel, ZOLSRVMemInfo& sDest);
