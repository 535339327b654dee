#include "gles1/texture/residency.h"

#include <algorithm>

#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/image_words.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/storage.h"

namespace {

bool LevelMatchesBase(const TextureLevel& sLevel, PixelFormat eFormat)
{
    const TextureLevel& sBase = sLevel.psTexture->Level(0, 0);
    return sLevel.eGLFormat == sBase.eGLFormat && GetStorageFormat(sLevel.ePixelFormat) == eFormat &&
           SizeOf(sLevel) == GetMipSize(SizeOf(sBase), sLevel.MipLevel());
}

bool IsSampled(const TextureLevel& sLevel)
{
    return (sLevel.MipLevel() == 0 || TextureUsesMipmaps(*sLevel.psTexture)) && LevelFitsStorage(sLevel);
}

TextureConsistency AsConsistency(bool bComplete)
{
    return bComplete ? TextureConsistency::Complete : TextureConsistency::Incomplete;
}

// Unknown when storage that no longer fits could not be unloaded.
TextureConsistency EvaluateConsistency(GLES1Context& gc, TextureObject& sTexture)
{
    const TextureLevel& sBase = sTexture.Level(0, 0);
    const PixelFormat eFormat = GetStorageFormat(sBase.ePixelFormat);
    const std::optional<hw::ImageWords> auWords = MakeImageWords(eFormat, SizeOf(sBase));
    const bool bComplete = IsTextureComplete(sTexture);
    if (!auWords || sTexture.psImageTarget || sTexture.psBoundSurface)
        return AsConsistency(bComplete);

    const bool bMipmapped = TextureUsesMipmaps(sTexture);

    // Storage with a chain is kept under a filter that does not need one.
    const bool bSameBase =
        sTexture.psMemory && sTexture.ePixelFormat == eFormat && GetStorageSize(sTexture) == SizeOf(sBase);
    const bool bMipChain = bMipmapped || (bSameBase && sTexture.bHasMipChain);
    const bool bStorageFits = bSameBase && (!bMipChain || (bComplete && sTexture.bHasMipChain));
    if (sTexture.psMemory && !bStorageFits && !UnloadTexture(gc, sTexture))
        return TextureConsistency::Unknown;
    if (bMipChain && !bComplete)
        return TextureConsistency::Incomplete;

    const uint32_t uStoredLevels = bMipChain ? GetFullChainLength(SizeOf(sBase)) : 1;
    DescribeStorage(gc, sTexture, *auWords, {bMipChain, uStoredLevels, bMipmapped ? uStoredLevels : 1});
    if (std::ranges::any_of(sTexture.Levels(),
                            [](const TextureLevel& sLevel) { return sLevel.psHostCopy && IsSampled(sLevel); }))
        sTexture.bResident = false;
    return AsConsistency(bComplete);
}

// Leaves the texture with storage that no render uses, unless there is no memory even for a ghost.
bool ProvideWritableStorage(GLES1Context& gc, TextureObject& sTexture)
{
    if (!sTexture.psMemory)
        return AllocTextureDeviceMemory(gc, sTexture);

    if (RM_IsResourceBusy3D(gc, sTexture.sResource)) {
        const bool bHoldsTexels = std::ranges::any_of(sTexture.Levels(), &TextureLevel::bGPUOnly);
        ReplaceTextureStorage(gc, sTexture, bHoldsTexels ? OldContents::Keep : OldContents::Discard);
    }
    return sTexture.psMemory != nullptr;
}

bool DrainHostCopies(GLES1Context& gc, TextureObject& sTexture)
{
    for (TextureLevel& sLevel : sTexture.Levels()) {
        if (!sLevel.psHostCopy || !IsSampled(sLevel))
            continue;
        if (!sLevel.bPending)
            MakeLevelGPUOnly(gc, sLevel);
        else if (!TranslateLevel(gc, sLevel))
            return false;
    }
    return true;
}

} // namespace

bool TextureUsesMipmaps(const TextureObject& sTexture)
{
    return hw::Sampler::MaxLod.Get(sTexture.sSampler.uMinControl) > hw::Sampler::kMaxLodBaseLevel;
}

void DescribeStorage(const GLES1Context& gc, TextureObject& sTexture, hw::ImageWords auWords,
                     const StorageLevels& sLevels)
{
    const TextureLevel& sBase = sTexture.Level(0, 0);
    sTexture.ePixelFormat = GetStorageFormat(sBase.ePixelFormat);
    sTexture.bHasMipChain = sLevels.bMipChain;
    sTexture.uLevelCount = sLevels.uStored;
    if (!gc.sAppHints.bDisableFBCDC) {
        sTexture.sFBC.uRequestedMode = GetFBCCompressionMode(gc.sAppHints.bDisableFBCDCTilePacking, sBase.uWidth,
                                                             sBase.uHeight, sTexture.ePixelFormat);
    }

    auWords[0] |= hw::ImageWord0::Type(sTexture.IsCubeMap() ? hw::ImageType::Cube : hw::ImageType::Twiddled2D);
    auWords[1] |= hw::ImageWord1::HasMipChain(sLevels.bMipChain);
    auWords[2] |= hw::ImageWord2::LevelCountMinus1(sLevels.uSampled - 1);
    sTexture.auImageWords = auWords;
    PublishTextureChange(*gc.psSharedState);
    if (sTexture.psMemory) {
        SetTextureStateWordAddress(sTexture);
        SetImageWordsFBCDC(sTexture.sFBC.uMode, sTexture.auImageWords);
    }
}

bool IsTextureComplete(const TextureObject& sTexture)
{
    const TextureLevel& sBase = sTexture.Level(0, 0);
    const PixelFormat eFormat = GetStorageFormat(sBase.ePixelFormat);
    if (!MakeImageWords(eFormat, SizeOf(sBase)))
        return false;

    // Borrowed storage has one level, and its words were built when it was attached.
    const bool bMipmapped = TextureUsesMipmaps(sTexture);
    if (sTexture.psImageTarget || sTexture.psBoundSurface)
        return !bMipmapped;
    return CheckCubeFacesConsistent(sTexture, eFormat) &&
           (!bMipmapped || CheckMipChainConsistent(sTexture, eFormat) != 0);
}

bool IsTextureReady(const TextureObject& sTexture)
{
    return (sTexture.psMemory && sTexture.bResident) || sTexture.psBoundSurface || sTexture.psImageTarget;
}

TextureConsistency CheckTextureConsistency(GLES1Context& gc, TextureObject& sTexture)
{
    if (sTexture.eConsistency == TextureConsistency::Unknown)
        sTexture.eConsistency = EvaluateConsistency(gc, sTexture);
    return sTexture.eConsistency;
}

uint32_t CheckMipChainConsistent(const TextureObject& sTexture, PixelFormat eFormat)
{
    const uint32_t uLevelCount = GetFullChainLength(SizeOf(sTexture.Level(0, 0)));
    for (uint32_t uFace = 0; uFace < sTexture.FaceCount(); ++uFace) {
        for (uint32_t uLevel = 1; uLevel < uLevelCount; ++uLevel) {
            if (!LevelMatchesBase(sTexture.Level(uFace, uLevel), eFormat))
                return 0;
        }
    }
    return uLevelCount;
}

bool CheckCubeFacesConsistent(const TextureObject& sTexture, PixelFormat eFormat)
{
    for (uint32_t uFace = 1; uFace < sTexture.FaceCount(); ++uFace) {
        if (!LevelMatchesBase(sTexture.Level(uFace, 0), eFormat))
            return false;
    }
    return true;
}

bool TextureMakeResident(GLES1Context& gc, TextureObject& sTexture)
{
    if (IsTextureReady(sTexture))
        return true;

    // The flag also starts out set, and must not vouch for new storage whose upload fails.
    sTexture.bResident = false;
    if (!ProvideWritableStorage(gc, sTexture) || !DrainHostCopies(gc, sTexture))
        return false;
    sTexture.bResident = true;
    return true;
}

bool UnloadTexture(GLES1Context& gc, TextureObject& sTexture)
{
    // Even an unload that fails half way leaves pending levels behind.
    sTexture.bResident = false;
    for (TextureLevel& sLevel : sTexture.Levels()) {
        if (sLevel.bGPUOnly && !UnloadInconsistentTexture(gc, sLevel))
            return false;
    }
    DropTextureStorage(gc, sTexture, BusyTest::Render);
    return true;
}

bool UnloadInconsistentTexture(GLES1Context& gc, TextureLevel& sLevel)
{
    LevelBuffer buffer = ReadBackLevel(gc, sLevel, MakeLevelLabel(__func__, sLevel, SizeOf(sLevel)));
    if (!buffer)
        return false;
    AdoptHostCopy(sLevel, std::move(buffer));
    InvalidateAttachedFBOs(gc, sLevel);
    return true;
}

RMResource& GetAttachmentSurface(Attachment& sAttachment)
{
    if (sAttachment.IsTextureLevel()) {
        const auto& sLevel = static_cast<TextureLevel&>(sAttachment);
        if (sLevel.bGPUOnly)
            return sLevel.psTexture->sResource;
    }
    return sAttachment.sResource;
}
