/*
 * Carries out changes to texture levels and picks where the new texels go: into a host copy for a
 * later upload, straight through to the storage of an image, or into a bound surface. Before a
 * GPU-only level is changed in part, its old texels are read back so that the rest survives. The
 * closing step generates mipmaps before it updates an image made from the texture, so the image is
 * updated after the last change.
 */
#include "gles1/texture/level_update.h"

#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "common/services/rm_wait.h"
#include "gles1/context/context.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/drawable_limits.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/bound_surface.h"
#include "gles1/texture/egl_image.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/mipmap.h"
#include "gles1/texture/transfer_jobs.h"

namespace {

bool WriteBuffer(GLES1Context& gc, const TextureLevel& sLevel, ZOLSRVMemInfo& sBuffer, const RectWriter& writer)
{
    const CPUMapping mapping = MapTextureMemory(gc, sBuffer, writer.pszCaller);
    if (mapping)
        writer.WriteIntoLevel(sLevel, mapping.Get(), GetRowPitch(sLevel));
    return static_cast<bool>(mapping);
}

// Gives a GPU-only level a host copy with the rectangle written. After a failure it is still GPU-only.
bool WriteNewHostCopy(GLES1Context& gc, TextureLevel& sLevel, const RectWriter& writer, const char* pszLabel)
{
    LevelBuffer buffer =
        AllocLevelBuffer(gc, *sLevel.psTexture, sLevel.uSize, MakeLevelLabel(pszLabel, sLevel, writer.sRect.sSize));
    // Only a partial write needs the old texels. On a 64 by 64 level, a rectangle of 64 by 64 at
    // the origin skips the readback, while one of 64 by 32 pays for it.
    if (!buffer || (!CoversLevel(writer.sRect, sLevel) && !ReadBackTextureData(gc, sLevel, *buffer))) {
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    // MapTextureMemory has already raised the GL error, and the buffer frees itself.
    if (!WriteBuffer(gc, sLevel, *buffer, writer))
        return false;
    // A GPU-only level has no host copy, as AdoptHostCopy requires. Adoption waits until the write
    // has succeeded, so a failure leaves the level untouched.
    AdoptHostCopy(sLevel, std::move(buffer));
    return true;
}

} // namespace

bool BeginRespecification(GLES1Context& gc, TextureLevel& sLevel)
{
    TextureObject& sTexture = *sLevel.psTexture;
    if (sTexture.psBoundSurface)
        ReleaseTexImageSurface(gc, sTexture);
    // Redefining a smaller level must not lose the texels of the others, so the old contents are
    // discarded only for level 0.
    if (DetachTextureFromEGLImage(gc, sTexture, sLevel.MipLevel() != 0 ? OldContents::Keep : OldContents::Discard))
        return true;
    SetError(gc, GL_OUT_OF_MEMORY);
    return false;
}

void BeginLevelUpdate(GLES1Context& gc, TextureObject& sTexture)
{
    if (sTexture.psImageSource)
        FinishTextureJobs(gc, sTexture);
}

void EndLevelUpdate(GLES1Context& gc, TextureLevel& sLevel)
{
    TextureObject& sTexture = *sLevel.psTexture;
    if (FeedsMipmapGeneration(sLevel))
        MakeTextureMipmapLevels(gc, sTexture, sLevel.Face(), 1);
    if (sTexture.psImageSource)
        UpdateEGLImage(gc, sTexture);
}

bool FeedsMipmapGeneration(const TextureLevel& sLevel)
{
    return sLevel.MipLevel() == 0 && sLevel.psTexture->bGenerateMipmap;
}

bool CanOverwriteInStorage(const TextureLevel& sLevel, PixelFormat eFormat, TextureSize sSize)
{
    // The texture must have memory of its own, since a GPU-only level may also live in an image
    // target. Format and size must match exactly, because the level keeps its description.
    return sLevel.bGPUOnly && sLevel.psTexture->psMemory && sLevel.ePixelFormat == eFormat && SizeOf(sLevel) == sSize &&
           !FeedsMipmapGeneration(sLevel);
}

bool PrepareStorageForTransfer(GLES1Context& gc, TextureLevel& sLevel, AttachmentChange eChange)
{
    TextureObject& sTexture = *sLevel.psTexture;
    // Storage that no 3D work is using can be written in place; otherwise the texture gets new
    // storage and the running work keeps the old.
    if (!RM_IsResourceBusy3D(gc, sTexture.sResource))
        return true;
    // The old contents may go only if the change replaces everything the storage holds. Rewriting
    // one whole face of a cube map still has to keep the other five.
    if (eChange == AttachmentChange::Whole && !sTexture.bHasMipChain && !sTexture.IsCubeMap())
        return ReplaceTextureStorage(gc, sTexture, OldContents::Discard);

    // The copy sees only what has been kicked, and another face may have a frame open.
    FlushRenderSurfacesUsingTexture(gc, sTexture);
    return ReplaceTextureStorage(gc, sTexture, OldContents::Keep);
}

bool WriteHostCopy(GLES1Context& gc, TextureLevel& sLevel, const RectWriter& writer, const char* pszLabel)
{
    if (sLevel.bGPUOnly) {
        // Renders into the level have to finish first, or the readback for a partial write would
        // miss them.
        FlushAttachmentRenderSurface(gc, sLevel, kRenderAndWait, GetChange(writer.sRect, sLevel));
        if (!WriteNewHostCopy(gc, sLevel, writer, pszLabel))
            return false;
    } else if (!WriteBuffer(gc, sLevel, *sLevel.psHostCopy, writer)) {
        return false;
    }
    // Matters for a level that already had a host copy; AdoptHostCopy has set the flag for a new
    // one.
    sLevel.bPending = true;
    RequestUpload(gc, sLevel);
    return true;
}

void WaitForImageRenders(GLES1Context& gc, const TextureObject& sTexture)
{
    if (SharedImageOf(sTexture))
        RM_WaitKickedJobs(gc);
}

bool RewriteImageLevel(GLES1Context& gc, TextureLevel& sLevel, const RectWriter& writer, const char* pszLabel)
{
    if (!WriteNewHostCopy(gc, sLevel, writer, pszLabel))
        return false;

    // Unlike WriteHostCopy, this uploads at once instead of leaving the host copy for the next
    // draw, and the write is published only when the storage has it.
    if (!TranslateLevel(gc, sLevel)) {
        // Drops the new host copy, so the level refers to its storage again and the rejected write
        // is not left pending.
        MakeLevelGPUOnly(gc, sLevel);
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    PublishImageWrites(gc, *sLevel.psTexture);
    return true;
}

bool WriteBoundSurface(GLES1Context& gc, const TextureLevel& sLevel, const RectWriter& writer)
{
    EGLDrawable* const psSurface = sLevel.psTexture->psBoundSurface;
    DrawableParams sParams;
    if (!KEGLGetDrawableParameters(psSurface, &sParams, DrawableUse::Draw)) {
        NJ_ERROR("%s: Can't get drawable info", writer.pszCaller);
        return false;
    }
    // The writer works by the level's coordinates, so a surface smaller than the level would be
    // written past its edge.
    if (!IsDrawableAddressable(sParams) || sLevel.uWidth > sParams.uWidth || sLevel.uHeight > sParams.uHeight) {
        NJ_ERROR("%s: Drawable does not hold the level", writer.pszCaller);
        return false;
    }

    // The draws that came before sample the surface in place, so they have to be done with it first. Renders into the
    // surface by the context that has it current are not waited for: that context kicks them without any lock that
    // this one could hold, and what a surface holds that is drawn into while it is bound is undefined.
    FinishTextureJobs(gc, *sLevel.psTexture);
    void* pvPixels = nullptr;
    if (!KEGLAcquireSurfaceCPUMapping(psSurface, nullptr, &pvPixels)) {
        ReportMappingFailure(gc, writer.pszCaller);
        return false;
    }
    // The rows follow the surface's own offset and stride, which need not match the level's
    // tightly packed pitch.
    writer.WriteIntoLevel(sLevel, static_cast<uint8_t*>(pvPixels) + sParams.uByteOffset, sParams.uStrideInBytes);
    KEGLReleaseSurfaceCPUMapping(psSurface, nullptr);
    return true;
}
