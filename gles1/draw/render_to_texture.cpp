#include "gles1/draw/render_to_texture.h"

#include "common/services/log.h"
#include "common/services/rm_resource.h"
#include "gles1/context/context.h"
#include "gles1/texture/image_words.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/residency.h"

namespace {

// A chain that the texture has is kept; anything less than a whole one is cut down to its base.
uint32_t LevelsToStore(const TextureObject& sTexture, PixelFormat eFormat)
{
    if (sTexture.uLevelCount < 2 || !CheckCubeFacesConsistent(sTexture, eFormat))
        return 1;
    const uint32_t uChainLength = CheckMipChainConsistent(sTexture, eFormat);
    return uChainLength != 0 ? uChainLength : 1;
}

// A texture need not be complete to be rendered into, so its storage cannot be left to the completeness check.
bool PlanStorage(GLES1Context& gc, TextureObject& sTexture)
{
    const TextureLevel& sBase = sTexture.Level(0, 0);
    const PixelFormat eFormat = GetStorageFormat(sBase.ePixelFormat);
    const std::optional<hw::ImageWords> auWords = MakeImageWords(eFormat, SizeOf(sBase));
    if (!auWords) {
        sTexture.eConsistency = TextureConsistency::Incomplete;
        return false;
    }

    const uint32_t uLevelCount = LevelsToStore(sTexture, eFormat);
    if (sTexture.psMemory) {
        if (sTexture.ePixelFormat == eFormat && GetStorageSize(sTexture) == SizeOf(sBase) &&
            sTexture.uLevelCount == uLevelCount)
            return true;
        // The levels are read back while the words still describe the old storage.
        if (!UnloadTexture(gc, sTexture))
            return false;
    }
    DescribeStorage(gc, sTexture, *auWords, {uLevelCount > 1, uLevelCount, uLevelCount});
    gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    return true;
}

// From here on only the storage has the level's texels.
bool MoveLevelToStorage(GLES1Context& gc, TextureLevel& sLevel)
{
    if (!sLevel.psTexture->psMemory || !LevelFitsStorage(sLevel))
        return true;
    if (sLevel.psHostCopy)
        return TranslateLevel(gc, sLevel);
    sLevel.bGPUOnly = true;
    return true;
}

} // namespace

bool SetupTextureRenderTargetControlWords(GLES1Context& gc, TextureObject& sTexture, uint32_t uLevelIndex)
{
    constexpr uint32_t kFlushTag = 10;
    const SharedObjectsLock lock(gc);
    if (sTexture.psImageTarget || sTexture.psBoundSurface)
        return true;

    // Draws that sample the old contents have to be queued before those that replace them.
    if (sTexture.psMemory)
        RM_GetResourceUnKickedItems(gc, sTexture.sResource, kFlushTag);
    if (sTexture.eConsistency != TextureConsistency::Complete && !PlanStorage(gc, sTexture))
        return false;

    const ZOLSRVMemInfo* psOldMemory = sTexture.psMemory;
    if (!TextureMakeResident(gc, sTexture) || !MoveLevelToStorage(gc, sTexture.asLevels[uLevelIndex])) {
        NJ_ERROR("SetupTextureRenderTargetControlWords: Can't make texture resident");
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    if (sTexture.psMemory != psOldMemory)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    return true;
}
