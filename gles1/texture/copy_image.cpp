// glCopyTexImage2D and glCopyTexSubImage2D: texels from the bound framebuffer.
#include <cstring>
#include <memory>

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/render_to_texture.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/compressed_formats.h"
#include "gles1/texture/copy_formats.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/level_update.h"
#include "gles1/texture/residency.h"
#include "gles1/texture/surface_read.h"
#include "gles1/texture/transfer_jobs.h"
#include "gles1/texture/validate.h"

namespace {

constexpr char kImageCaller[] = "glCopyTexImage2D";
constexpr char kSubImageCaller[] = "glCopyTexSubImage2D";

struct FramebufferCopy {
    const char* pszCaller;
    const char* pszLabel; // of a buffer that the copy allocates
    DrawableParams sSurface;
    int32_t iFromX;
    int32_t iFromY;
    TextureLevel& sLevel;
    LevelRect sTo;
    bool bReadSurfaceFinished; // before the texture lock was taken

    ReadRect From() const { return {iFromX, iFromY, sTo.sSize.uWidth, sTo.sSize.uHeight}; }
};

enum class QueuedCopy { Done, Refused, Abandoned };

Attachment* GetReadAttachment(const GLES1Context& gc)
{
    return gc.sFramebuffer.psBound->apsAttachments[kColourSlot];
}

bool IsReadFrom(const GLES1Context& gc, const TextureObject& sTexture)
{
    return AttachedTexture(GetReadAttachment(gc)) == &sTexture;
}

bool CheckFramebufferComplete(GLES1Context& gc)
{
    if (GetFrameBufferCompleteness(gc) == GL_FRAMEBUFFER_COMPLETE_OES)
        return true;
    SetError(gc, GL_INVALID_FRAMEBUFFER_OPERATION_OES);
    return false;
}

// Nothing, with a GL error raised, when there is no surface to read.
std::optional<DrawableParams> GetReadSurface(GLES1Context& gc)
{
    if (!CheckFramebufferComplete(gc))
        return std::nullopt;

    std::optional<DrawableParams> sSurface = GetReadDrawableParams(gc);
    if (sSurface && sSurface->psRenderSurface)
        return sSurface;
    SetError(gc, sSurface ? GL_INVALID_OPERATION : GL_INVALID_FRAMEBUFFER_OPERATION_OES);
    return std::nullopt;
}

// The flush of an EGL surface that the context does not draw into lets go of the texture lock while it takes the
// surface's mutex, and another context could change the level meanwhile, after the copy has looked at it. So the copy
// renders such a read surface, and waits for it, before it takes the lock; no other context can have the surface
// current, so there is nothing more to render there when the copy reads it. True when that is done.
bool FinishOtherReadSurfaceFirst(GLES1Context& gc)
{
    if (!gc.sFramebuffer.IsDefaultBound())
        return false;
    const std::optional<DrawableParams> sSurface = GetReadDrawableParams(gc);
    return sSurface && sSurface->psRenderSurface && FlushLetsGoOfSharedObjects(gc, *sSurface->psRenderSurface) &&
           FinishSurfaceWrites(gc, *sSurface);
}

bool KickReadSurface(GLES1Context& gc, const FramebufferCopy& sCopy)
{
    if (sCopy.bReadSurfaceFinished || FlushRenderSurface(gc, *sCopy.sSurface.psRenderSurface, ScheduleTAFlag::Render))
        return true;
    NJ_ERROR(sCopy.pszCaller == kImageCaller ? "%s: Can't flush HW" : "%s: Couldn't flush HW", sCopy.pszCaller);
    return false;
}

QueuedCopy QueueCopyIntoStorage(GLES1Context& gc, const FramebufferCopy& sCopy)
{
    TextureLevel& sLevel = sCopy.sLevel;
    TextureObject& sTexture = *sLevel.psTexture;
    if (!KickReadSurface(gc, sCopy))
        return QueuedCopy::Abandoned;

    const AttachmentChange eChange = GetChange(sCopy.sTo, sLevel);
    FlushAttachmentRenderSurface(gc, sLevel, ScheduleTAFlag::Render, eChange);

    // A ghost would carry off the very storage that the copy reads.
    if (IsReadFrom(gc, sTexture))
        FinishTextureJobs(gc, sTexture);
    if (!PrepareStorageForTransfer(gc, sLevel, eChange))
        return QueuedCopy::Abandoned;

    return TQCopyTextureDataFromSurface(gc, sCopy.sSurface, sCopy.From(), DescribeStoredLevel(sLevel), sCopy.sTo,
                                        {&GetReadColourResource(gc, sCopy.sSurface), &sTexture.sResource})
               ? QueuedCopy::Done
               : QueuedCopy::Refused;
}

QueuedCopy QueueCopyIntoHostCopy(GLES1Context& gc, const FramebufferCopy& sCopy)
{
    TextureLevel& sLevel = sCopy.sLevel;
    if (!KickReadSurface(gc, sCopy))
        return QueuedCopy::Abandoned;

    const TQSurface sDest = DescribeBuffer(*sLevel.psHostCopy, sLevel.ePixelFormat, SizeOf(sLevel));
    if (!TQCopyTextureDataFromSurface(gc, sCopy.sSurface, sCopy.From(), sDest, sCopy.sTo,
                                      {&GetReadColourResource(gc, sCopy.sSurface), &sLevel.sResource}))
        return QueuedCopy::Refused;

    // The CPU writes and frees host copies without waiting.
    WaitForTransfersOf(gc, sLevel.sResource);
    sLevel.bPending = true;
    RequestUpload(gc, sLevel);
    return QueuedCopy::Done;
}

// The part of the rectangle that lies on the surface.
class SurfaceTexels final : public RectWriter {
public:
    SurfaceTexels(const GLES1Context& gc, const FramebufferCopy& sCopy, const PixelSpan& sSpan,
                  PixelSpanFunc pfnConvert, const uint8_t* pSurface)
        : RectWriter(sCopy.pszCaller,
                     {sCopy.sTo.x + sSpan.uSkipX, sCopy.sTo.y + sSpan.uSkipY, {sSpan.uWidth, sSpan.uHeight}}),
          m_sSpan(sSpan), m_pfnConvert(pfnConvert), m_pSurface(pSurface),
          m_sTrace(TraceFor(gc, *sCopy.sLevel.psTexture))
    {}

    void Write(uint8_t* pRect, size_t uPitch) const override
    {
        ConvertReadRectangle(m_sSpan, m_pfnConvert, m_pSurface, {pRect, uPitch, m_sTrace});
    }

private:
    PixelSpan m_sSpan;
    PixelSpanFunc m_pfnConvert;
    const uint8_t* m_pSurface;
    CopyTrace m_sTrace;
};

PixelSpanFunc RequireSpanConverter(GLES1Context& gc, const FramebufferCopy& sCopy, PixelFormat eLevelFormat)
{
    const PixelSpanFunc pfnConvert = FindSpanConverter(sCopy.sSurface.ePixelFormat, eLevelFormat);
    if (!pfnConvert)
        SetError(gc, GL_INVALID_OPERATION);
    return pfnConvert;
}

// False when the level was not written.
bool CopyOnCPU(GLES1Context& gc, const FramebufferCopy& sCopy, PixelSpanFunc pfnConvert)
{
    const std::optional<PixelSpan> sSpan = SetupReadRectangle(sCopy.sSurface, sCopy.From());
    if (!sSpan)
        return false;
    if (!sCopy.bReadSurfaceFinished && !FinishSurfaceWrites(gc, sCopy.sSurface)) {
        NJ_ERROR("%s: Can't flush HW", sCopy.pszCaller);
        return false;
    }

    TextureLevel& sLevel = sCopy.sLevel;
    const StridedSurfaceData data(gc, sCopy.sSurface, GetTextureMemoryKind(*sLevel.psTexture));
    if (!data.Pixels()) {
        NJ_ERROR("%s: Failed to get strided data", sCopy.pszCaller);
        return false;
    }

    // A level that lies in a pbuffer or an EGL image may be the very memory that the copy reads, so that it would
    // read pixels that it has just written: it reads a copy of what it reads taken first.
    PixelSpan sRead = *sSpan;
    const uint8_t* pPixels = data.Pixels();
    std::unique_ptr<uint8_t[]> pBefore;
    if (IsImageLevel(sLevel) || sLevel.psTexture->psBoundSurface) {
        const auto [iFirst, iEnd] = ReadExtent(sRead, BytesPerTexel(sCopy.sSurface.ePixelFormat));
        pBefore = TryNewUninitialisedArray<uint8_t>(size_t(iEnd - iFirst));
        if (!pBefore) {
            SetError(gc, GL_OUT_OF_MEMORY);
            return false;
        }
        std::memcpy(pBefore.get(), pPixels + iFirst, size_t(iEnd - iFirst));
        sRead.iFirstPixel -= iFirst;
        pPixels = pBefore.get();
    }

    const SurfaceTexels texels(gc, sCopy, sRead, pfnConvert, pPixels);
    if (IsImageLevel(sLevel))
        return RewriteImageLevel(gc, sLevel, texels, sCopy.pszLabel);
    if (sLevel.psTexture->psBoundSurface)
        return WriteBoundSurface(gc, sLevel, texels);
    return WriteHostCopy(gc, sLevel, texels, sCopy.pszLabel);
}

// The first image of a 2D texture needs no host copy: the texture gets its storage as a render target would.
void CreateLevelInStorage(GLES1Context& gc, TextureLevel& sLevel, const LevelFormat& sFormat, TextureSize sSize)
{
    TextureObject& sTexture = *sLevel.psTexture;
    if (sTexture.IsCubeMap() || sTexture.psMemory || sSize.IsEmpty() || sLevel.MipLevel() != 0 ||
        sTexture.bGenerateMipmap)
        return;

    TextureCreateLevel(gc, sLevel, sFormat, sSize, HostCopyAllocation::None);
    InvalidateAttachedFBOs(gc, sLevel);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
    if (SetupTextureRenderTargetControlWords(gc, sTexture, sLevel.uIndex))
        MakeLevelGPUOnly(gc, sLevel);
    else
        NJ_ERROR("glCopyTexImage2D: SetupTextureRenderTargetControlWords() failed");
}

void CopyImage(GLES1Context& gc, const FramebufferCopy& sCopy, const LevelFormat& sFormat)
{
    TextureLevel& sLevel = sCopy.sLevel;
    const TextureSize sSize = sCopy.sTo.sSize;

    if (gc.sAppHints.uTQEnables & kTQEnableCopyTexImage) {
        CreateLevelInStorage(gc, sLevel, sFormat, sSize);
        if (CanOverwriteInStorage(sLevel, sFormat.ePixelFormat, sSize) && sLevel.eGLFormat == sFormat.eGLFormat &&
            QueueCopyIntoStorage(gc, sCopy) != QueuedCopy::Refused)
            return;
    }

    const PixelSpanFunc pfnConvert = RequireSpanConverter(gc, sCopy, sFormat.ePixelFormat);
    if (!pfnConvert)
        return;
    if (TextureCreateLevel(gc, sLevel, sFormat, sSize))
        CopyOnCPU(gc, sCopy, pfnConvert);
    RequestUpload(gc, sLevel);
    EndLevelUpdate(gc, sLevel);
}

bool CopySubImageOnCPU(GLES1Context& gc, const FramebufferCopy& sCopy)
{
    const PixelSpanFunc pfnConvert = RequireSpanConverter(gc, sCopy, sCopy.sLevel.ePixelFormat);
    return pfnConvert && CopyOnCPU(gc, sCopy, pfnConvert);
}

void CopySubImage(GLES1Context& gc, const FramebufferCopy& sCopy)
{
    TextureLevel& sLevel = sCopy.sLevel;
    if (IsImageLevel(sLevel) || sLevel.psTexture->psBoundSurface) {
        CopySubImageOnCPU(gc, sCopy);
        return;
    }
    if (!sLevel.psHostCopy && !sLevel.bGPUOnly)
        return SetError(gc, GL_OUT_OF_MEMORY);
    if (sCopy.sTo.sSize.IsEmpty())
        return;

    BeginLevelUpdate(gc, *sLevel.psTexture);
    QueuedCopy eQueued = QueuedCopy::Refused;
    if (gc.sAppHints.uTQEnables & kTQEnableCopyTexSubImage && !FeedsMipmapGeneration(sLevel))
        eQueued = sLevel.bGPUOnly ? QueueCopyIntoStorage(gc, sCopy) : QueueCopyIntoHostCopy(gc, sCopy);
    if (eQueued == QueuedCopy::Done || (eQueued == QueuedCopy::Refused && CopySubImageOnCPU(gc, sCopy)))
        EndLevelUpdate(gc, sLevel);
}

GLenum CheckLevelTakesCopies(const GLES1Context& gc, GLenum eGLFormat)
{
    if (const BlockFormat* psBlocks = FindBlockFormat(eGLFormat))
        return psBlocks->IsZOLTC() && !gc.sAppHints.bAllowZOLTC ? GL_INVALID_ENUM : GL_INVALID_OPERATION;
    if (FindPalettedFormat(eGLFormat))
        return GL_INVALID_OPERATION;
    return eGLFormat != 0 && GetCopyBaseFormat(eGLFormat) == eGLFormat ? GL_NO_ERROR : GL_INVALID_ENUM;
}

} // namespace

NJ_EXPORT void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                                GLsizei height, GLint border)
{
    WithContext([&](GLES1Context& gc) {
        const bool bReadSurfaceFinished = FinishOtherReadSurfaceFirst(gc);
        const SharedObjectsLock lock(gc);
        TextureLevel* const psLevel =
            ValidateTexImage(gc, target, level, LevelArgument::Ordinary, width, height, border);
        if (!psLevel)
            return;
        // Unlike glTexImage2D, which answers a value error, a copy names an internal format it does not take with an
        // enumerant error.
        const GLenum eBaseFormat = GetCopyBaseFormat(internalformat);
        if (eBaseFormat == 0)
            return SetError(gc, GL_INVALID_ENUM);

        std::optional<DrawableParams> sSurface = GetReadSurface(gc);
        if (!sSurface)
            return;
        const PixelFormat eFormat = GetCopyLevelFormat(sSurface->ePixelFormat, eBaseFormat);
        if (eFormat == PixelFormat::None)
            return SetError(gc, GL_INVALID_OPERATION);

        const TextureSize sSize = MakeTextureSize(width, height);
        if (!CheckLevelSize(gc, psLevel->MipLevel(), sSize) || !BeginRespecification(gc, *psLevel))
            return;

        // Leaving an image has moved the texture's storage.
        if (IsReadFrom(gc, *psLevel->psTexture) && !(sSurface = GetReadSurface(gc)))
            return;
        CopyImage(gc, {kImageCaller, kImageCaller, *sSurface, x, y, *psLevel, {0, 0, sSize}, bReadSurfaceFinished},
                  {eBaseFormat, eFormat, QAVPixFmtsGetDataType(eFormat)});
    });
}

NJ_EXPORT void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                   GLsizei width, GLsizei height)
{
    WithContext([&](GLES1Context& gc) {
        FlushRendersIntoTarget(gc, target);
        const bool bReadSurfaceFinished = FinishOtherReadSurfaceFirst(gc);
        const SharedObjectsLock lock(gc);
        if (!CheckFramebufferComplete(gc))
            return;
        const SubImageArguments sArgs{target, level, xoffset, yoffset, width, height};
        TextureLevel* const psLevel = ValidateTexSubImage(gc, sArgs);
        if (!psLevel)
            return;
        if (const GLenum eError = CheckLevelTakesCopies(gc, psLevel->eGLFormat))
            return SetError(gc, eError);

        const DrawableParams& sSurface = *gc.psReadParams;
        if (!sSurface.psRenderSurface)
            return SetError(gc, GL_INVALID_OPERATION);
        if (!CanCopyIntoLevel(sSurface.ePixelFormat, psLevel->ePixelFormat)) {
            // An RGBA level over a surface without alpha is an ordinary mistake of the application's.
            if (psLevel->ePixelFormat != PixelFormat::RGBA8)
                NJ_ERROR("glCopyTexSubImage2D: Unsupported HW format (%d)", ToUnderlying(psLevel->ePixelFormat));
            return SetError(gc, GL_INVALID_OPERATION);
        }
        WaitForImageRenders(gc, *psLevel->psTexture);
        CopySubImage(
            gc, {kSubImageCaller, "CopyTexSubImage2D", sSurface, x, y, *psLevel, sArgs.Rect(), bReadSurfaceFinished});
    });
}
