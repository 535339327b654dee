// Textures and renderbuffers as the sources of EGL images.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_wait.h"
#include "common/services/scope_guard.h"
#include "gles1/context/context.h"
#include "gles1/draw/renderbuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/egl_image.h"
#include "gles1/texture/image_record.h"
#include "gles1/texture/residency.h"
#include "gles1/texture/transfer_jobs.h"

namespace {

using enum PixelFormat;
constexpr PixelFormat kShareableFormats[] = {RGBA8, RGBX8, B5G6R5, B5G5R5A1, B4G4R4A4, RGB8, BGR8};

bool IsCubeFaceTarget(uint32_t eEGLTarget)
{
    return eEGLTarget - EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR < kCubeFaceCount;
}

bool CheckTargetFitsTexture(const TextureObject& sTexture, uint32_t eEGLTarget, const char* pszCaller)
{
    if (sTexture.IsCubeMap() || !IsCubeFaceTarget(eEGLTarget))
        return true;
    NJ_ERROR("%s: CEM source requested from non-CEM texture", pszCaller);
    return false;
}

void SetImageMemory(EGLImageSourceInfo& sImage, ZOLSRVMemInfo* psMemory, uint64_t uOffset)
{
    WriteImageStorage(sImage, {.psMemory = psMemory,
                               .uByteOffset = static_cast<uint32_t>(uOffset),
                               .uDevAddr = psMemory->uDevVAddr + uOffset,
                               .uChunkCount = 1,
                               .uChunkBytes = 0});
}

uint32_t FaceOf(uint32_t eEGLTarget)
{
    return IsCubeFaceTarget(eEGLTarget) ? eEGLTarget - EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR : 0;
}

void PointImageAtLevel(EGLImageSourceInfo& sImage, const TextureObject& sTexture, uint32_t eEGLTarget, uint32_t uLevel)
{
    SetImageMemory(sImage, sTexture.psMemory, GetLevelOffset(sTexture, FaceOf(eEGLTarget), uLevel));
}

// The table entry that an image's address names, held for as long as the image lives.
struct ImageFBCEntry {
    EGLScreenRecord* psScreen;
    FBCTableEntry sEntry;
};

void ReleaseImageFBCEntry(void* pvEntry)
{
    const std::unique_ptr<ImageFBCEntry> psEntry(static_cast<ImageFBCEntry*>(pvEntry));
    FreeFBCTableEntry(*psEntry->psScreen, psEntry->sEntry);
}

// The image's address names the texture's FBC table entry, which therefore goes to the image with the memory. The
// texture keeps its copy of the entry only to write clear values through it. False when the host is out of memory.
bool HandFBCEntryToImage(GLES1Context& gc, const TextureObject& sTexture, EGLImageSourceInfo& sImage)
{
    if (!sTexture.sFBC.sEntry.IsHeld())
        return true;
    std::unique_ptr<ImageFBCEntry> psEntry = TryNew<ImageFBCEntry>(gc.psScreen, sTexture.sFBC.sEntry);
    if (!psEntry)
        return false;
    sImage.pfnReleaseSource = ReleaseImageFBCEntry;
    sImage.pvSourceData = psEntry.release();
    return true;
}

ImageSourceResult DescribeRenderBuffer(GLES1Context& gc, RenderBufferObject& sRenderBuffer, EGLImageSourceInfo& sImage)
{
    // Another context of the group may be giving the renderbuffer new storage.
    const SharedObjectsLock lock(gc);
    if (sRenderBuffer.psSourceImage || sRenderBuffer.psStorageImage)
        return ImageSourceResult::BadAccess;

    const RenderBufferFormat* const psFormat = FindRenderBufferFormat(sRenderBuffer.eInternalFormat);
    if (!psFormat || psFormat->ePixelFormat == None) {
        NJ_ERROR("GLESGetImageSource: Format mismatch with RenderbufferStorage");
        return ImageSourceResult::BadFormat;
    }
    if (!sRenderBuffer.psMemory)
        return ImageSourceResult::BadParameter;

    sImage.uWidth = sRenderBuffer.uWidth;
    sImage.uHeight = sRenderBuffer.uHeight;
    sImage.ePixelFormat = psFormat->ePixelFormat;
    sImage.eGLFormat = sRenderBuffer.eInternalFormat;
    sImage.uStrideInBytes = sRenderBuffer.uPaddedWidth * psFormat->uBytesPerPixel;
    sImage.uFBCMode = sRenderBuffer.uFBCMode;
    sImage.eLayout = MemoryLayout::Linear;
    SetImageMemory(sImage, sRenderBuffer.psMemory, 0);
    sRenderBuffer.psSourceImage = &sImage;
    // As for a texture: what has been kicked into it is done before others see the image.
    RM_WaitResourceKickedUses(gc, GetAttachmentSurface(sRenderBuffer));
    return ImageSourceResult::Described;
}

ImageSourceResult DescribeTexture(GLES1Context& gc, TextureObject& sTexture, uint32_t eEGLTarget, uint32_t uLevel,
                                  EGLImageSourceInfo& sImage)
{
    // Before the texture is looked at: a flush lets go of the texture lock. Called from another thread than the one
    // that has the context current, it flushes nothing, and the image shows what that thread has flushed.
    FlushRenderSurfacesUsingTexture(gc, sTexture);
    const SharedObjectsLock lock(gc);
    if (sTexture.psBoundSurface || sTexture.psImageSource || sTexture.psImageTarget)
        return ImageSourceResult::BadAccess;
    if (CheckTextureConsistency(gc, sTexture) != TextureConsistency::Complete || sTexture.ePixelFormat == None)
        return ImageSourceResult::BadParameter;
    if (uLevel >= sTexture.uLevelCount || !LevelFitsStorage(sTexture.Level(0, uLevel)))
        return ImageSourceResult::BadLevel;
    if (!TextureMakeResident(gc, sTexture)) {
        NJ_ERROR("GLESGetImageSource: Can't make texture resident");
        return ImageSourceResult::OutOfMemory;
    }
    if (!CheckTargetFitsTexture(sTexture, eEGLTarget, "GLESGetImageSource"))
        return ImageSourceResult::BadParameter;
    if (std::ranges::count(kShareableFormats, sTexture.ePixelFormat) == 0) {
        NJ_ERROR("GLESGetImageSource: Format mismatch with texture");
        return ImageSourceResult::BadFormat;
    }
    if (!HandFBCEntryToImage(gc, sTexture, sImage))
        return ImageSourceResult::OutOfMemory;

    const TextureLevel& sLevel = sTexture.Level(0, uLevel);
    sImage.uWidth = sLevel.uWidth;
    sImage.uHeight = sLevel.uHeight;
    sImage.ePixelFormat = sTexture.ePixelFormat;
    sImage.eGLFormat = sLevel.eGLFormat;
    sImage.uStrideInBytes = sLevel.uRoundedWidth * BytesPerTexel(sTexture.ePixelFormat);
    sImage.uFBCMode = sTexture.sFBC.uMode;
    sImage.eLayout = MemoryLayout::Twiddled;
    PointImageAtLevel(sImage, sTexture, eEGLTarget, uLevel);
    sTexture.psImageSource = &sImage;
    PublishImageWrites(gc, sTexture);
    // The image's users record their uses on resources of their own, so the renders into the level that have been
    // kicked are waited for here. They end without help, also while the texture lock is held.
    RM_WaitResourceKickedUses(gc, GetAttachmentSurface(sTexture.Level(FaceOf(eEGLTarget), uLevel)));
    return ImageSourceResult::Described;
}

} // namespace

ImageSourceResult GLESGetImageSource(GLES1Context& gc, uint32_t eEGLTarget, GLuint uName, uint32_t uLevel,
                                     EGLImageSourceInfo& sSource)
{
    // EGL may make an image of a context that is current on another thread, even one that shares with nobody.
    const ShareGroupGuest guest(*gc.psSharedState);
    const bool bRenderBuffer = eEGLTarget == EGL_GL_RENDERBUFFER_KHR;
    if (uName == 0 || !(bRenderBuffer || eEGLTarget == EGL_GL_TEXTURE_2D_KHR || IsCubeFaceTarget(eEGLTarget)))
        return ImageSourceResult::BadParameter;

    NamesArray& sNames = SharedNames(gc, bRenderBuffer ? NameType::RenderBuffer : NameType::Texture);
    NamedItem* const psItem = LookupNamedItem(sNames, uName);
    if (!psItem)
        return ImageSourceResult::BadParameter;
    const ScopeGuard release([&] { NamedItemRelease(gc, sNames, *psItem); });

    return bRenderBuffer ? DescribeRenderBuffer(gc, static_cast<RenderBufferObject&>(*psItem), sSource)
                         : DescribeTexture(gc, static_cast<TextureObject&>(*psItem), eEGLTarget, uLevel, sSource);
}

void UpdateEGLImage(GLES1Context& gc, TextureObject& sTexture)
{
    if (!TextureMakeResident(gc, sTexture)) {
        NJ_ERROR("UpdateEGLImage: Can't make texture resident");
        return SetError(gc, GL_OUT_OF_MEMORY);
    }

    // The link is gone when another context has kept the storage busy, and it was ghosted.
    EGLImageSourceInfo* const psImage = sTexture.psImageSource;
    if (!psImage || !CheckTargetFitsTexture(sTexture, psImage->eEGLTarget, __func__))
        return;
    PointImageAtLevel(*psImage, sTexture, psImage->eEGLTarget, psImage->uLevel);
    PublishImageWrites(gc, sTexture);
}

void PublishImageWrites(GLES1Context& gc, const TextureObject& sTexture)
{
    WaitForTransfersOf(gc, sTexture.sResource);
}
