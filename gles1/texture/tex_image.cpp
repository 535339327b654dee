// glTexImage2D and glTexSubImage2D: texels from client memory.
#include <algorithm>

#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "gles1/context/entry_point.h"
#include "gles1/texture/egl_image.h"
#include "gles1/texture/level_mapping.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/level_update.h"
#include "gles1/texture/storage_layout.h"
#include "gles1/texture/transfer_jobs.h"
#include "gles1/texture/validate.h"

namespace {

struct ClientFormat {
    GLenum eFormat;
    GLenum eType;
    PixelFormat eLayout;                  // of the client's texels
    PixelFormat eLevelFormat;             // in which a new level stores them
    std::array<GLenum, 3> aeSizedFormats; // the internal formats accepted besides eFormat
};

using enum PixelFormat;
constexpr ClientFormat kClientFormats[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, RGBA8, RGBA8, {GL_RGBA4_OES, GL_RGB5_A1_OES, GL_RGBA8_OES}},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, A4B4G4R4, B4G4R4A4, {GL_RGBA4_OES}},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, A1B5G5R5, B5G5R5A1, {GL_RGB5_A1_OES}},
    {GL_BGRA_EXT, GL_UNSIGNED_BYTE, BGRA8, BGRA8, {}},
    {GL_RGB, GL_UNSIGNED_BYTE, RGB8, RGB8, {GL_RGB8_OES, GL_RGB565_OES}},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B5G6R5, B5G6R5, {GL_RGB565_OES}},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, LA8, LA8, {GL_LUMINANCE4_ALPHA4_OES, GL_LUMINANCE8_ALPHA8_OES}},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, L8, L8, {GL_LUMINANCE8_OES}},
    {GL_ALPHA, GL_UNSIGNED_BYTE, A8, A8, {GL_ALPHA8_OES}},
};

bool IsKnown(GLenum ClientFormat::*peField, GLenum eValue)
{
    return std::ranges::find(kClientFormats, eValue, peField) != std::end(kClientFormats);
}

// Null, with a GL error raised, for a pair that is not in the table: a value that is no format or type at all is an
// enum error, a format and a type that do not go together an operation error.
const ClientFormat* FindClientFormat(GLES1Context& gc, GLenum eFormat, GLenum eType)
{
    for (const ClientFormat& sRow : kClientFormats) {
        if (sRow.eFormat == eFormat && sRow.eType == eType)
            return &sRow;
    }
    const bool bBothKnown = IsKnown(&ClientFormat::eFormat, eFormat) && IsKnown(&ClientFormat::eType, eType);
    SetError(gc, bBothKnown ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
    return nullptr;
}

bool AcceptsInternalFormat(const ClientFormat& sClient, GLenum eInternalFormat)
{
    return eInternalFormat == sClient.eFormat ||
           (eInternalFormat != 0 && std::ranges::count(sClient.aeSizedFormats, eInternalFormat) != 0);
}

// An internal format that no row accepts is a value error, whatever the format and type; the compressed and paletted
// formats are among those, since they are specified only through glCompressedTexImage2D.
bool IsAcceptedInternalFormat(GLenum eInternalFormat)
{
    return std::ranges::any_of(kClientFormats,
                               [&](const ClientFormat& sRow) { return AcceptsInternalFormat(sRow, eInternalFormat); });
}

class ClientTexels final : public RectWriter {
public:
    ClientTexels(const GLES1Context& gc, const char* pszName, const TextureLevel& sLevel, const LevelRect& sWhere,
                 const ClientFormat& sClient, const void* pvPixels)
        : RectWriter(pszName, sWhere), m_pfnKernel(FindTexelKernel(sClient.eLayout, sLevel.ePixelFormat)),
          m_pPixels(static_cast<const uint8_t*>(pvPixels)),
          m_uStride(AlignUp(sWhere.sSize.uWidth * BytesPerTexel(sClient.eLayout), gc.sPixelStore.uUnpackAlignment)),
          m_sTrace(TraceFor(gc, *sLevel.psTexture))
    {}

    bool CanConvert() const { return m_pfnKernel != nullptr; }

    void Write(uint8_t* pRect, size_t uPitch) const override
    {
        m_pfnKernel({pRect, uPitch, m_pPixels, m_uStride, sRect.sSize.uWidth, sRect.sSize.uHeight, m_sTrace});
    }

    // Into tightly packed rows of the rectangle alone.
    bool WriteBuffer(GLES1Context& gc, ZOLSRVMemInfo& sBuffer, PixelFormat eFormat) const
    {
        const CPUMapping mapping = MapTextureMemory(gc, sBuffer, pszCaller);
        if (mapping)
            Write(mapping.Get(), size_t{sRect.sSize.uWidth} * BytesPerTexel(eFormat));
        return static_cast<bool>(mapping);
    }

private:
    TexelConvertFunc m_pfnKernel;
    const uint8_t* m_pPixels;
    size_t m_uStride;
    CopyTrace m_sTrace;
};

// The level keeps its size and format, so attachments and image words stay valid.
bool RespecifyInStorage(GLES1Context& gc, TextureLevel& sLevel)
{
    FlushAttachmentRenderSurface(gc, sLevel, kGeometryOnly, AttachmentChange::Whole);
    // A frame that was open into the level let go of the texture lock while it was flushed, and another context may
    // have taken the storage away meanwhile. The host copy is then uploaded later, as for any other level.
    if (!sLevel.psTexture->psMemory || !sLevel.psHostCopy || !LevelFitsStorage(sLevel))
        return false;
    return PrepareStorageForTransfer(gc, sLevel, AttachmentChange::Whole) && QueueHostCopyUpload(gc, sLevel);
}

void SpecifyLevel(GLES1Context& gc, TextureLevel& sLevel, const ClientFormat& sClient, TextureSize sSize,
                  const void* pvPixels)
{
    const PixelFormat eFormat = sClient.eLevelFormat;
    const bool bDirect = gc.sAppHints.uTQEnables & kTQEnableTexImage && CanOverwriteInStorage(sLevel, eFormat, sSize);

    if (TextureCreateLevel(gc, sLevel, {sClient.eFormat, eFormat, QAVPixFmtsGetDataType(eFormat)}, sSize) &&
        sLevel.psHostCopy && pvPixels) {
        const ClientTexels texels(gc, "glTexImage2D", sLevel, {0, 0, sSize}, sClient, pvPixels);
        sLevel.bPending = texels.WriteBuffer(gc, *sLevel.psHostCopy, eFormat);
        if (sLevel.bPending && bDirect && RespecifyInStorage(gc, sLevel))
            return;
    }
    RequestUpload(gc, sLevel);
    EndLevelUpdate(gc, sLevel);
}

enum class StagedUpload { Queued, Refused, OutOfMemory };

StagedUpload UploadThroughStaging(GLES1Context& gc, TextureLevel& sLevel, const ClientTexels& texels)
{
    const TextureSize sSize = texels.sRect.sSize;
    const uint64_t uBytes = uint64_t{sSize.uWidth} * sSize.uHeight * BytesPerTexel(sLevel.ePixelFormat);
    LevelBuffer staging =
        AllocLevelBuffer(gc, *sLevel.psTexture, uBytes, MakeLevelLabel(texels.pszCaller, sLevel, sSize));
    if (!staging || !texels.WriteBuffer(gc, *staging, sLevel.ePixelFormat)) {
        SetError(gc, GL_OUT_OF_MEMORY);
        return StagedUpload::OutOfMemory;
    }

    if (!TQTextureUpload(gc, *staging, sLevel, texels.sRect))
        return StagedUpload::Refused;
    std::ignore = staging.release();
    return StagedUpload::Queued;
}

void UpdateImageLevel(GLES1Context& gc, TextureLevel& sLevel, const ClientTexels& texels)
{
    const EGLImageSourceInfo& sImage = *sLevel.psTexture->psImageTarget;
    if (!CheckImageLayout(sImage, texels.pszCaller))
        return;

    if (sImage.eLayout == MemoryLayout::Linear && sImage.uFBCMode == kFBCModeNone) {
        if (const StoredLevelMapping image(gc, sLevel, texels.pszCaller); image)
            texels.WriteIntoLevel(sLevel, image.Texels(), image.Pitch());
    } else if (gc.sAppHints.uTQEnables & kTQEnableTexSubImage &&
               UploadThroughStaging(gc, sLevel, texels) != StagedUpload::Refused) {
        PublishImageWrites(gc, *sLevel.psTexture);
    } else {
        RewriteImageLevel(gc, sLevel, texels, texels.pszCaller);
    }
}

bool UpdateOwnLevel(GLES1Context& gc, TextureLevel& sLevel, const ClientTexels& texels)
{
    if (sLevel.bGPUOnly && gc.sAppHints.uTQEnables & kTQEnableTexSubImage && !FeedsMipmapGeneration(sLevel)) {
        const AttachmentChange eChange = GetChange(texels.sRect, sLevel);
        FlushAttachmentRenderSurface(gc, sLevel, ScheduleTAFlag::Render, eChange);
        if (!PrepareStorageForTransfer(gc, sLevel, eChange))
            return false;
        if (const StagedUpload eResult = UploadThroughStaging(gc, sLevel, texels); eResult != StagedUpload::Refused)
            return eResult == StagedUpload::Queued;
    }
    return WriteHostCopy(gc, sLevel, texels, texels.pszCaller);
}

void UpdateLevel(GLES1Context& gc, TextureLevel& sLevel, const ClientTexels& texels, bool bHasPixels)
{
    TextureObject& sTexture = *sLevel.psTexture;
    if (bHasPixels)
        WaitForImageRenders(gc, sTexture);
    if (IsImageLevel(sLevel)) {
        if (bHasPixels)
            UpdateImageLevel(gc, sLevel, texels);
    } else if (sTexture.psBoundSurface) {
        if (bHasPixels)
            WriteBoundSurface(gc, sLevel, texels);
    } else if (!sLevel.psHostCopy && !sLevel.bGPUOnly) {
        SetError(gc, GL_OUT_OF_MEMORY);
    } else {
        BeginLevelUpdate(gc, sTexture);
        if (!bHasPixels && sLevel.bGPUOnly)
            RequestUpload(gc, sLevel);
        if (!bHasPixels || UpdateOwnLevel(gc, sLevel, texels))
            EndLevelUpdate(gc, sLevel);
    }
}

} // namespace

NJ_EXPORT void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const void* pixels)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        TextureLevel* const psLevel =
            ValidateTexImage(gc, target, level, LevelArgument::Ordinary, width, height, border);
        if (!psLevel)
            return;
        if (!IsAcceptedInternalFormat(static_cast<GLenum>(internalformat)))
            return SetError(gc, GL_INVALID_VALUE);
        if (!IsKnown(&ClientFormat::eType, type))
            return SetError(gc, GL_INVALID_ENUM);
        const ClientFormat* const psClient = FindClientFormat(gc, format, type);
        if (!psClient)
            return;
        if (!AcceptsInternalFormat(*psClient, static_cast<GLenum>(internalformat)))
            return SetError(gc, GL_INVALID_OPERATION);

        const TextureSize sSize = MakeTextureSize(width, height);
        if (CheckLevelSize(gc, psLevel->MipLevel(), sSize) && BeginRespecification(gc, *psLevel))
            SpecifyLevel(gc, *psLevel, *psClient, sSize, pixels);
    });
}

NJ_EXPORT void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                               GLenum format, GLenum type, const void* pixels)
{
    WithContext([&](GLES1Context& gc) {
        FlushRendersIntoTarget(gc, target);
        const SharedObjectsLock lock(gc);
        const ClientFormat* const psClient = FindClientFormat(gc, format, type);
        if (!psClient)
            return;
        const SubImageArguments sArgs{target, level, xoffset, yoffset, width, height};
        TextureLevel* const psLevel =
            ValidateTexSubImage(gc, sArgs, psClient->eLevelFormat, QAVPixFmtsGetDataType(psClient->eLevelFormat));
        if (!psLevel)
            return;

        const ClientTexels texels(gc, "glTexSubImage2D", *psLevel, sArgs.Rect(), *psClient, pixels);
        if (!texels.CanConvert()) {
            NJ_ERROR("glTexSubImage2D: Missing/Unsupported format conversion");
            return SetError(gc, GL_INVALID_OPERATION);
        }
        if (!texels.sRect.sSize.IsEmpty())
            UpdateLevel(gc, *psLevel, texels, pixels != nullptr);
    });
}
