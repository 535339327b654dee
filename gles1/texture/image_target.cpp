// EGL images as the storage of textures and renderbuffers, and the ways in which a texture leaves an image.
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/renderbuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/egl_image.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/image_level.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/transfer_jobs.h"

namespace {

using enum PixelFormat;

// Null, with a GL error raised, for an image that cannot be used.
EGLImageSourceInfo* LookUpImage(GLES1Context& gc, GLeglImageOES hImage)
{
    EGLImageSourceInfo* psImage = nullptr;
    const ImageLookupResult eResult = KEGLGetImageSource(hImage, &psImage);
    if (eResult == ImageLookupResult::Found && psImage->uWidth <= kMaxTextureSize &&
        psImage->uHeight <= kMaxTextureSize)
        return psImage;
    SetError(gc, eResult == ImageLookupResult::BadImage ? GL_INVALID_VALUE : GL_INVALID_OPERATION);
    return nullptr;
}

// The label under which an image's texels stay with a texture; they follow the pixel format whatever it says. 0 for a
// format that cannot stay.
GLenum GetKeptGLFormat(PixelFormat eFormat)
{
    switch (eFormat) {
    case RGBX8:
    case B5G5R5A1:
    case BGRA8:
    case B4G4R4A4: return GL_RGBA;
    case B5G6R5:
    case RGB8:
    case BGR8: return GL_RGB;
    case RGBA8: return GL_BGRA_EXT;
    default: return 0;
    }
}

// 0 for a format that renderbuffers cannot have.
GLenum GetRenderBufferFormat(PixelFormat eFormat)
{
    switch (eFormat) {
    case RGBA8: return GL_RGBA8_OES;
    case RGBX8:
    case RGB8:
    case BGR8: return GL_RGB8_OES;
    case B5G6R5: return GL_RGB565_OES;
    case B5G5R5A1: return GL_RGB5_A1_OES;
    case B4G4R4A4: return GL_RGBA4_OES;
    default: return 0;
    }
}

// The level is left as it was on failure.
bool CopyImageIntoLevel(GLES1Context& gc, TextureLevel& sLevel)
{
    const GLenum eGLFormat = GetKeptGLFormat(sLevel.ePixelFormat);
    if (eGLFormat == 0) {
        NJ_ERROR("ReleaseImageFromTexture: Unsupported pixel format");
        return false;
    }

    TextureObject& sTexture = *sLevel.psTexture;
    LevelBuffer buffer =
        AllocLevelBuffer(gc, sTexture, sLevel.uSize, MakeLevelLabel("TextureCreateLevel", sLevel, SizeOf(sLevel)));
    if (!buffer) {
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }

    FlushAttachmentRenderSurface(gc, sLevel, kRenderAndWait, AttachmentChange::Partial);
    if (!(sTexture.sFBC.uMode != kFBCModeNone ? ReadBackTextureData(gc, sLevel, *buffer)
                                              : ReadLevelOnCPU(gc, sLevel, *buffer, "ReleaseImageFromTexture")))
        return false;
    AdoptHostCopy(sLevel, std::move(buffer));
    sLevel.eGLFormat = eGLFormat;
    return true;
}

// The image keeps the old storage. The ghost holds the texture's use of the image for as long as the copy reads it.
bool DetachImageSource(GLES1Context& gc, TextureObject& sTexture, OldContents eContents)
{
    if (sTexture.bHasMipChain || sTexture.IsCubeMap())
        eContents = OldContents::Keep;

    FlushRenderSurfacesUsingTexture(gc, sTexture);
    const bool bBusy = RM_IsResourceBusy3D(gc, sTexture.sResource);
    if (!ReplaceTextureStorage(gc, sTexture, eContents))
        return false;

    if (!bBusy) {
        WaitForTransferQueue(gc);
        RM_ProcessDeferredDestroys(gc);
    }
    return true;
}

void AttachImage(GLES1Context& gc, TextureObject& sTexture, EGLImageSourceInfo& sImage)
{
    KickTextureJobs(gc, sTexture);
    InvalidateAttachedFBOs(gc, sTexture.Level(0, 0));
    if (sTexture.HasStorage() && !TryDropTextureStorage(gc, sTexture, BusyTest::AnyQueue))
        return NJ_ERROR("glEGLImageTargetTexture2DOES: Can't ghost the texture");

    sTexture.psImageTarget = &sImage;
    if (!TextureCreateImageLevel(gc, sTexture)) {
        sTexture.psImageTarget = nullptr;
        return SetError(gc, GL_INVALID_OPERATION);
    }
    KEGLBindImage(sImage.hImage);
    RecountBoundImageTargets(gc);
}

void AttachImage(GLES1Context& gc, RenderBufferObject& sRenderBuffer, EGLImageSourceInfo& sImage,
                 const RenderBufferFormat& sFormat)
{
    // The renderbuffer is shared: other contexts' completeness checks and frames read it.
    const RenderBufferStorageRelease release(gc, sRenderBuffer);
    if (!release.Released())
        return SetError(gc, GL_OUT_OF_MEMORY);
    InvalidateAttachedFBOs(gc, sRenderBuffer);

    const TextureSize sSize{sImage.uWidth, sImage.uHeight};
    const TextureSize sPadded = sImage.eLayout == MemoryLayout::Twiddled ? RoundToPowersOfTwo(sSize) : sSize;
    sRenderBuffer.psStorageImage = &sImage;
    sRenderBuffer.eInternalFormat = sFormat.eInternalFormat;
    sRenderBuffer.sBits = sFormat.sBits;
    sRenderBuffer.uFBCMode = sImage.uFBCMode;
    sRenderBuffer.uWidth = sSize.uWidth;
    sRenderBuffer.uHeight = sSize.uHeight;
    sRenderBuffer.uPaddedWidth = sPadded.uWidth;
    sRenderBuffer.uPaddedHeight = sPadded.uHeight;
    sRenderBuffer.uStorageSize = BytesPerTexel(sImage.ePixelFormat) * sPadded.uWidth * sPadded.uHeight;
    KEGLBindImage(sImage.hImage);
}

} // namespace

void ReleaseImageFromTexture(GLES1Context& gc, TextureObject& sTexture, OldContents eContents)
{
    TextureLevel& sLevel = sTexture.Level(0, 0);
    if (eContents == OldContents::Keep && !CopyImageIntoLevel(gc, sLevel))
        return;

    // What was drawn into the texture belongs to the image.
    FlushRenderSurfacesUsingTexture(gc, sTexture);
    DropTextureStorage(gc, sTexture, BusyTest::AnyQueue);
    ForgetGPUOnlyLevels(gc, sTexture);
    RequestUpload(gc, sLevel);
}

bool DetachTextureFromEGLImage(GLES1Context& gc, TextureObject& sTexture, OldContents eContents)
{
    if (sTexture.psImageSource)
        return DetachImageSource(gc, sTexture, eContents);
    if (sTexture.psImageTarget)
        ReleaseImageFromTexture(gc, sTexture, eContents);
    return !sTexture.psImageTarget;
}

void glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image)
{
    WithContext([&](GLES1Context& gc) {
        if (target != GL_TEXTURE_2D && target != GL_TEXTURE_EXTERNAL_OES)
            return SetError(gc, GL_INVALID_ENUM);

        const auto eTarget = target == GL_TEXTURE_2D ? TextureTargetIndex::Texture2D : TextureTargetIndex::External;
        const SharedObjectsLock lock(gc);
        if (EGLImageSourceInfo* const psImage = LookUpImage(gc, image))
            AttachImage(gc, GetActiveUnitTexture(gc, eTarget), *psImage);
    });
}

void glEGLImageTargetRenderbufferStorageOES(GLenum target, GLeglImageOES image)
{
    WithContext([&](GLES1Context& gc) {
        if (target != GL_RENDERBUFFER_OES)
            return SetError(gc, GL_INVALID_ENUM);
        EGLImageSourceInfo* const psImage = LookUpImage(gc, image);
        if (!psImage)
            return;

        RenderBufferObject* const psRenderBuffer = gc.sFramebuffer.psBoundRenderBuffer;
        const RenderBufferFormat* const psFormat = FindRenderBufferFormat(GetRenderBufferFormat(psImage->ePixelFormat));
        if (!psRenderBuffer || !psFormat)
            return SetError(gc, GL_INVALID_OPERATION);
        AttachImage(gc, *psRenderBuffer, *psImage, *psFormat);
    });
}
