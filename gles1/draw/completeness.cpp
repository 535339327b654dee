#include "gles1/draw/completeness.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_queue.h"
#include "common/services/rm_resource.h"
#include "common/services/rm_wait.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/current_drawable.h"
#include "gles1/draw/flush_list.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/render_to_texture.h"
#include "gles1/draw/renderbuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/image_record.h"
#include "gles1/texture/storage_layout.h"
#include "platform/hw/texture_state.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

constexpr GLenum kComplete = GL_FRAMEBUFFER_COMPLETE_OES;
constexpr GLenum kIncompleteAttachment = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_OES;
constexpr GLenum kUnsupported = GL_FRAMEBUFFER_UNSUPPORTED_OES;

constexpr PixelFormat kRenderableTextureFormats[] = {
    PixelFormat::RGBA8, PixelFormat::BGRA8,  PixelFormat::ABGR8,    PixelFormat::ARGB8,    PixelFormat::RGBX8,
    PixelFormat::BGR8,  PixelFormat::B5G6R5, PixelFormat::B5G5R5A1, PixelFormat::B4G4R4A4,
};

// What the checks of the attachments have found.
struct Target {
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    PixelFormat ePixelFormat = PixelFormat::None;
    ChannelBits sBits;
};

GLenum CheckColourTexture(GLES1Context& gc, TextureLevel& sLevel, Target& sTarget)
{
    if (sLevel.ePixelFormat == PixelFormat::None || sLevel.uWidth == 0 || sLevel.uHeight == 0)
        return kIncompleteAttachment;
    const PixelFormat eFormat = GetStorageFormat(sLevel.ePixelFormat);
    if (std::ranges::count(kRenderableTextureFormats, eFormat) == 0) {
        NJ_ERROR("ComputeFrameBufferCompleteness: Unknown texture format");
        return kIncompleteAttachment;
    }

    TextureObject& sTexture = *sLevel.psTexture;
    if (!SetupTextureRenderTargetControlWords(gc, sTexture, sLevel.uIndex))
        return kIncompleteAttachment;
    // A cube face that differs from the first has no place in the storage.
    if (!sTexture.psImageTarget && !(sTexture.psMemory && LevelFitsStorage(sLevel)))
        return kIncompleteAttachment;

    const PixelFormatFlagsEntry& sFlags = GetPixelFormatFlags(eFormat);
    const bool bAlphaUnused = sFlags.uBitsPerPixel == 32 && sLevel.eDataClass != PixelFormatDataClass::RGBA;
    sTarget = {sLevel.uWidth,
               sLevel.uHeight,
               eFormat,
               {sFlags.uRedBits, sFlags.uGreenBits, sFlags.uBlueBits, bAlphaUnused ? uint8_t{0} : sFlags.uAlphaBits}};
    return kComplete;
}

GLenum ReportUnknownFormat()
{
    NJ_ERROR("GetFrameBufferCompleteness: format mismatch with RenderbufferStorage");
    return kUnsupported;
}

GLenum CheckColourRenderBuffer(GLES1Context& gc, const RenderBufferObject& sRenderBuffer, Target& sTarget)
{
    KickRenderBufferUsers(gc, sRenderBuffer);
    if (sRenderBuffer.uWidth == 0 || sRenderBuffer.uHeight == 0)
        return kIncompleteAttachment;
    const RenderBufferFormat* psFormat = FindRenderBufferFormat(sRenderBuffer.eInternalFormat);
    if (!psFormat)
        return ReportUnknownFormat();
    if (psFormat->ePixelFormat == PixelFormat::None)
        return kIncompleteAttachment;

    // An image knows the order of its channels, which its GL format does not tell.
    const EGLImageSourceInfo* psImage = sRenderBuffer.psStorageImage;
    sTarget = {sRenderBuffer.uWidth, sRenderBuffer.uHeight, psImage ? psImage->ePixelFormat : psFormat->ePixelFormat,
               sRenderBuffer.sBits};
    return kComplete;
}

bool HasUnkickedWrite(const GLES1Context& gc, const RenderBufferObject& sRenderBuffer)
{
    const ScopedLock lock(gc.psRMContext->hMutex);
    return RM_ResourceHasUnkickedUse(sRenderBuffer.sResource, ResourceAccess::Write);
}

// puBits selects the depth or the stencil plane.
GLenum CheckPlane(GLES1Context& gc, Attachment* psAttachment, uint8_t ChannelBits::*puBits, Target& sTarget)
{
    if (!psAttachment)
        return kComplete;
    if (psAttachment->IsTextureLevel())
        return kIncompleteAttachment;

    const auto& sRenderBuffer = static_cast<const RenderBufferObject&>(*psAttachment);
    if (HasUnkickedWrite(gc, sRenderBuffer))
        KickRenderBufferUsers(gc, sRenderBuffer);
    if (sRenderBuffer.uWidth != sTarget.uWidth || sRenderBuffer.uHeight != sTarget.uHeight)
        return GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_OES;
    if (!FindRenderBufferFormat(sRenderBuffer.eInternalFormat))
        return ReportUnknownFormat();

    sTarget.sBits.*puBits = sRenderBuffer.sBits.*puBits;
    return sTarget.sBits.*puBits != 0 ? kComplete : kIncompleteAttachment;
}

GLenum CheckAttachments(GLES1Context& gc, FrameBufferObject& sFramebuffer, Target& sTarget)
{
    const auto [psColour, psDepth, psStencil] = sFramebuffer.apsAttachments;
    if (!psColour && !psDepth && !psStencil)
        return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES;
    if (!psColour)
        return kUnsupported;

    GLenum eStatus = psColour->IsTextureLevel()
                         ? CheckColourTexture(gc, static_cast<TextureLevel&>(*psColour), sTarget)
                         : CheckColourRenderBuffer(gc, static_cast<RenderBufferObject&>(*psColour), sTarget);
    if (eStatus == kComplete)
        eStatus = CheckPlane(gc, psDepth, &ChannelBits::uDepth, sTarget);
    if (eStatus == kComplete)
        eStatus = CheckPlane(gc, psStencil, &ChannelBits::uStencil, sTarget);
    return eStatus;
}

FramebufferConfig MakeConfig(const ChannelBits& sBits)
{
    return {.uRedBits = sBits.uRed,
            .uGreenBits = sBits.uGreen,
            .uBlueBits = sBits.uBlue,
            .uAlphaBits = sBits.uAlpha,
            .uColourBits = static_cast<uint32_t>(sBits.uRed + sBits.uGreen + sBits.uBlue + sBits.uAlpha),
            .uDepthBits = sBits.uDepth,
            .uStencilBits = sBits.uStencil};
}

// The depth and stencil words of a framebuffer object's surface. Stencil without depth gets no buffer: it lives only
// as long as a frame.
struct DepthStencilWords {
    uint32_t uZLSBase = 0;
    uint64_t uDepthAddress = 0;
    uint64_t uStencilAddress = 0;
    uint64_t uZLSSize = 0;
    uint64_t uZLSExtent = 0;
    std::optional<uint64_t> uZLSStride; // left as it is without depth

    bool operator==(const DepthStencilWords&) const = default;

    static DepthStencilWords Of(const RenderSurface& sSurface)
    {
        const hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
        return {
            sSurface.uZLSBase,          sRegisters.uDepthAddress,
            sRegisters.uStencilAddress, sRegisters.uZLSSize,
            sRegisters.uZLSExtent,      sRegisters.uDepthAddress ? std::optional(sRegisters.uZLSStride) : std::nullopt};
    }
};

DepthStencilWords MakeDepthStencilWords(const GLES1Context& gc, const FrameBufferObject& sFramebuffer)
{
    using namespace hw::ZLSControl;
    const auto* psDepth = static_cast<const RenderBufferObject*>(sFramebuffer.apsAttachments[kDepthSlot]);
    const auto* psStencil = static_cast<const RenderBufferObject*>(sFramebuffer.apsAttachments[kStencilSlot]);
    if (!psDepth)
        return {};

    const uint32_t uWidth = psDepth->uPaddedWidth;
    const uint32_t uHeight = psDepth->uPaddedHeight;
    const uint32_t uAccess = psStencil ? kLoads | kStores : kLoadDepth | kStoreDepth;
    return {gc.sAppHints.bFBODepthDiscard ? 0 : uAccess,
            psDepth->psMemory->uDevVAddr,
            psStencil ? psStencil->psMemory->uDevVAddr : 0,
            hw::ZLSSize::WidthLog2(CeilLog2(uWidth)) | hw::ZLSSize::HeightLog2(CeilLog2(uHeight)),
            hw::ZLSExtent::WidthMinus1(uWidth - 1) | hw::ZLSExtent::HeightMinus1(uHeight - 1),
            hw::ZLSStride::PixelsMinus1(uWidth - 1)};
}

// Another context's open frame may be read by its kicks meanwhile, so words that are current are left alone.
void SetupFBODepthStencilWords(const GLES1Context& gc, const FrameBufferObject& sFramebuffer, RenderSurface& sSurface)
{
    const DepthStencilWords sWords = MakeDepthStencilWords(gc, sFramebuffer);
    if (sWords == DepthStencilWords::Of(sSurface))
        return;
    hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
    sSurface.uZLSBase = sWords.uZLSBase;
    sRegisters.uDepthAddress = sWords.uDepthAddress;
    sRegisters.uStencilAddress = sWords.uStencilAddress;
    sRegisters.uZLSSize = sWords.uZLSSize;
    sRegisters.uZLSExtent = sWords.uZLSExtent;
    if (sWords.uZLSStride)
        sRegisters.uZLSStride = *sWords.uZLSStride;
}

// A surface for the framebuffer, of the size in its drawable parameters, held once.
FramebufferSurface* MakeRenderSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    std::unique_ptr<FramebufferSurface> psSurface = TryNew<FramebufferSurface>();
    if (!psSurface ||
        !KEGLCreateRenderSurface(gc.psScreen, &sFramebuffer.sDrawParams, 1, 1, 0, 0, 0, psSurface.get())) {
        NJ_ERROR("ComputeFrameBufferCompleteness: Can't create render surface.");
        return nullptr;
    }
    psSurface->psFrameBuffer = &sFramebuffer;
    return psSurface.release();
}

void DescribeStorage(DrawableParams& sParams, const RenderBufferObject& sRenderBuffer)
{
    sParams.uByteOffset = 0;
    sParams.uDevAddr = sRenderBuffer.psMemory->uDevVAddr;
    sParams.hMemory = sRenderBuffer.psMemory->hMemDesc;
    sParams.eLayout = MemoryLayout::Linear;
    sParams.uStrideInBytes = GetPixelFormatFlags(sParams.ePixelFormat).uBytesPerPixel * sRenderBuffer.uPaddedWidth;
    sParams.uFBCMode = sRenderBuffer.uFBCMode;
}

void DescribeStorage(DrawableParams& sParams, const TextureLevel& sLevel)
{
    const TextureObject& sTexture = *sLevel.psTexture;
    const uint64_t uOffset = GetLevelOffset(sTexture, sLevel.Face(), sLevel.MipLevel());
    sParams.uByteOffset = Low32(uOffset);
    sParams.uDevAddr = hw::UnpackImageAddress(hw::ImageWord1::Address.Get(sTexture.auImageWords[1])) + uOffset;
    sParams.hMemory = sTexture.psMemory->hMemDesc;
    sParams.eLayout = MemoryLayout::Twiddled;
    sParams.uStrideInBytes = GetPixelFormatFlags(sParams.ePixelFormat).uBytesPerPixel * sLevel.uRoundedWidth;
    sParams.uFBCMode = sTexture.sFBC.uMode;
}

void DescribeStorage(DrawableParams& sParams, const EGLImageSourceInfo& sImage)
{
    const ImageStorage sStorage = ReadImageStorage(sImage);
    sParams.uByteOffset = sStorage.uByteOffset;
    sParams.uDevAddr = sStorage.uDevAddr;
    sParams.hMemory = sStorage.psMemory->hMemDesc;
    sParams.eLayout = sImage.eLayout;
    sParams.uStrideInBytes = sImage.uStrideInBytes;
    sParams.uFBCMode = sImage.uFBCMode;
}

// Whether two descriptions of a framebuffer object's colour describe the same storage.
bool DescribesSameStorage(const DrawableParams& sCopy, const DrawableParams& sObject)
{
    return sCopy.uWidth == sObject.uWidth && sCopy.uHeight == sObject.uHeight &&
           sCopy.ePixelFormat == sObject.ePixelFormat && sCopy.uByteOffset == sObject.uByteOffset &&
           sCopy.uDevAddr == sObject.uDevAddr && sCopy.hMemory == sObject.hMemory &&
           sCopy.uStrideInBytes == sObject.uStrideInBytes && sCopy.eLayout == sObject.eLayout &&
           sCopy.uFBCMode == sObject.uFBCMode;
}

// Whether the colour attachment has storage to describe.
bool HasColourStorage(const Attachment& sColour)
{
    if (const EGLImageSourceInfo* psImage = StorageImageOf(sColour))
        return ReadImageStorage(*psImage).psMemory;
    if (sColour.IsTextureLevel())
        return static_cast<const TextureLevel&>(sColour).psTexture->psMemory;
    return static_cast<const RenderBufferObject&>(sColour).psMemory;
}

// The framebuffer's drawable parameters with the colour storage that its attachment has now, in the given format.
// The attachment has storage.
DrawableParams DescribeColour(const FrameBufferObject& sFramebuffer, PixelFormat eFormat)
{
    DrawableParams sParams = sFramebuffer.sDrawParams;
    sParams.ePixelFormat = eFormat;
    const Attachment& sColour = *sFramebuffer.apsAttachments[kColourSlot];
    if (const EGLImageSourceInfo* psImage = StorageImageOf(sColour))
        DescribeStorage(sParams, *psImage);
    else if (sColour.IsTextureLevel())
        DescribeStorage(sParams, static_cast<const TextureLevel&>(sColour));
    else
        DescribeStorage(sParams, static_cast<const RenderBufferObject&>(sColour));
    return sParams;
}

// Leaves the framebuffer with a surface of the target's size that has no open frame.
bool PrepareRenderSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer, const Target& sTarget)
{
    DrawableParams& sParams = sFramebuffer.sDrawParams;
    // Freeing the old surface may let go of the texture lock, and another context give the object a surface meanwhile.
    // The flush list tells whose frames are open, which its lock guards: a frame's mutex is not to be taken here.
    while (RenderSurface* psSurface = sFramebuffer.psRenderSurface) {
        if (sParams.uWidth == sTarget.uWidth && sParams.uHeight == sTarget.uHeight) {
            if (HasOpenFrame(gc, *psSurface))
                FlushUnheldRenderSurface(gc, *psSurface, ScheduleTAFlag::Render);
            if (sFramebuffer.psRenderSurface != psSurface)
                continue;
            // Another context's open frame keeps the words that its kicks read and the colour storage that it was
            // opened with, which the object's description gives. When either would change, the object takes a new
            // surface: that context renders its frame when it moves to the new one, at its next draw or binding,
            // and its copy of the description never names the old surface with the new storage.
            if (!HasOtherContextsFrame(gc, *psSurface) ||
                (MakeDepthStencilWords(gc, sFramebuffer) == DepthStencilWords::Of(*psSurface) &&
                 HasColourStorage(*sFramebuffer.apsAttachments[kColourSlot]) &&
                 DescribesSameStorage(DescribeColour(sFramebuffer, sTarget.ePixelFormat), sParams)))
                return true;
        }
        DestroyFBORenderSurface(gc, sFramebuffer);
    }

    sParams.uWidth = sTarget.uWidth;
    sParams.uHeight = sTarget.uHeight;
    sFramebuffer.psRenderSurface = MakeRenderSurface(gc, sFramebuffer);
    if (!sFramebuffer.psRenderSurface)
        return false;
    sFramebuffer.psSurfaceContext = &gc;
    return true;
}

bool CanRenderIntoImage(const Attachment& sColour)
{
    const EGLImageSourceInfo* psImage = StorageImageOf(sColour);
    if (!psImage || psImage->eLayout == MemoryLayout::Linear || psImage->eLayout == MemoryLayout::Twiddled)
        return true;
    NJ_ERROR("%s: Unsupported memory layout(%d)",
             sColour.IsTextureLevel() ? "GetFrameBufferCompleteness" : "ComputeFrameBufferCompleteness",
             static_cast<int>(psImage->eLayout));
    return false;
}

// A framebuffer object has one buffer, which is also its previous one.
void BuildDrawableParams(FrameBufferObject& sFramebuffer, PixelFormat eFormat)
{
    DrawableParams& sParams = sFramebuffer.sDrawParams;
    sParams.eOrientation = SurfaceOrientation::BottomUp;
    sParams.ePixelFormat = eFormat;
    sParams = DescribeColour(sFramebuffer, eFormat);
    sParams.psRenderSurface = sFramebuffer.psRenderSurface;

    sParams.uPrevStrideInBytes = sParams.uStrideInBytes;
    sParams.uPrevDevAddr = sParams.uDevAddr;
    sParams.hPrevMemory = sParams.hMemory;
    sParams.ePrevPixelFormat = sParams.ePixelFormat;
    sParams.uPrevFBCMode = sParams.uFBCMode;
    sFramebuffer.sReadParams = sParams;
}

// Whether the depth and stencil renderbuffers still have the size and the storage that the surface's words give.
bool IsDepthStencilDescriptionCurrent(const FrameBufferObject& sFramebuffer)
{
    const DrawableParams& sThen = sFramebuffer.sDrawParams;
    const auto isCurrent = [&](const Attachment* psAttachment, uint8_t ChannelBits::*puBits, uint32_t uBits) {
        if (!psAttachment)
            return true;
        if (psAttachment->IsTextureLevel())
            return false;
        const auto& sRenderBuffer = static_cast<const RenderBufferObject&>(*psAttachment);
        return sRenderBuffer.psMemory && sRenderBuffer.uWidth == sThen.uWidth &&
               sRenderBuffer.uHeight == sThen.uHeight && sRenderBuffer.sBits.*puBits == uBits;
    };
    const auto* psDepth = static_cast<const RenderBufferObject*>(sFramebuffer.apsAttachments[kDepthSlot]);
    const auto* psStencil = static_cast<const RenderBufferObject*>(sFramebuffer.apsAttachments[kStencilSlot]);
    if (!isCurrent(psDepth, &ChannelBits::uDepth, sFramebuffer.sConfig.uDepthBits) ||
        !isCurrent(psStencil, &ChannelBits::uStencil, sFramebuffer.sConfig.uStencilBits))
        return false;
    if (!psDepth)
        return true;

    const hw::PixelRegisterBlock& sRegisters = sFramebuffer.psRenderSurface->sPixelRegisters;
    return sRegisters.uDepthAddress == psDepth->psMemory->uDevVAddr &&
           sRegisters.uStencilAddress == (psStencil ? psStencil->psMemory->uDevVAddr : 0) &&
           sRegisters.uZLSExtent == (hw::ZLSExtent::WidthMinus1(psDepth->uPaddedWidth - 1) |
                                     hw::ZLSExtent::HeightMinus1(psDepth->uPaddedHeight - 1));
}

// What a framebuffer's description rests on: the attachments, the storage that it describes and its size.
struct StorageSnapshot {
    struct Plane {
        const Attachment* psAttachment = nullptr;
        const void* pvStorage = nullptr;
        uint32_t uWidth = 0;
        uint32_t uHeight = 0;

        bool operator==(const Plane&) const = default;
    };
    std::array<Plane, kNumAttachmentSlots> asPlanes;

    bool operator==(const StorageSnapshot&) const = default;

    // The colour has storage of the size that the check found.
    bool Fits(const Target& sTarget) const
    {
        const Plane& sColour = asPlanes[kColourSlot];
        return sColour.pvStorage && sColour.uWidth == sTarget.uWidth && sColour.uHeight == sTarget.uHeight;
    }
};

StorageSnapshot TakeSnapshot(const FrameBufferObject& sFramebuffer)
{
    StorageSnapshot sSnapshot;
    for (size_t i = 0; i < kNumAttachmentSlots; i++) {
        const Attachment* psAttachment = sFramebuffer.apsAttachments[i];
        if (!psAttachment)
            continue;
        const EGLImageSourceInfo* psImage = StorageImageOf(*psAttachment);
        if (psAttachment->IsTextureLevel()) {
            const auto& sLevel = static_cast<const TextureLevel&>(*psAttachment);
            const void* pvStorage = psImage ? static_cast<const void*>(psImage) : sLevel.psTexture->psMemory;
            sSnapshot.asPlanes[i] = {psAttachment, pvStorage, sLevel.uWidth, sLevel.uHeight};
        } else {
            const auto& sRenderBuffer = static_cast<const RenderBufferObject&>(*psAttachment);
            const void* pvStorage = psImage ? static_cast<const void*>(psImage) : sRenderBuffer.psMemory;
            sSnapshot.asPlanes[i] = {psAttachment, pvStorage, sRenderBuffer.uWidth, sRenderBuffer.uHeight};
        }
    }
    return sSnapshot;
}

// Each pass after the first follows a change that another context made.
constexpr int kMostPasses = 4;

// Another context has given the framebuffer a new surface since this one took the old one as its current surface. What
// this context has drawn into the old one is rendered before it draws into the new one. Other contexts may still draw
// into the old one, so it is flushed under its mutex, which comes before the texture lock.
[[gnu::noinline]] void FollowReplacedSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    if (RenderSurface* psOld = gc.psRenderSurface) {
        const SharedObjectsUnlock unlock;
        const ScopedLock lock(psOld->hMutex);
        FlushHeldRenderSurface(gc, *psOld, ScheduleTAFlag::Render);
    }
    // The surface may have been taken away meanwhile; the old one serves until the next check.
    if (sFramebuffer.psRenderSurface)
        SetCurrentDrawableParams(gc, sFramebuffer.sReadParams, sFramebuffer.sDrawParams);
}

// The framebuffer's surface has a frame that another context opened, which only that context can kick. This context
// draws into a surface of its own with the same description, until its next check of the framebuffer moves it back to
// the object's. The contexts' draws into the two are not ordered, as those of unsynchronised contexts need not be. No
// other context finds this surface, so none can open a frame on it first.
[[gnu::noinline]] bool TakeOwnSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    if (!sFramebuffer.psRenderSurface || sFramebuffer.uStatus != kComplete)
        return false;
    FramebufferSurface* psSurface = MakeRenderSurface(gc, sFramebuffer);
    if (!psSurface)
        return false;
    psSurface->bDetached = true;
    SetupFBODepthStencilWords(gc, sFramebuffer, *psSurface);
    SetCurrentSurface(gc, psSurface);
    ReleaseFBORenderSurface(gc, *psSurface);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_RENDERSTATE;
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_REGION_CLIP;
    return true;
}

[[gnu::noinline]] GLenum ComputeFrameBufferCompleteness(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    Target sTarget;
    for (int iPass = 1;; iPass++) {
        gc.sFramebuffer.bCurrentSurfaceUnheld = true;
        const GLenum eStatus = CheckAttachments(gc, sFramebuffer, sTarget);
        gc.sFramebuffer.bCurrentSurfaceUnheld = false;
        for (Attachment* psAttachment : sFramebuffer.apsAttachments) {
            if (psAttachment)
                psAttachment->bAttachmentChanged = false;
        }
        // An incomplete framebuffer has no bits to report, whatever its attachments had before.
        sFramebuffer.sConfig = eStatus == kComplete ? MakeConfig(sTarget.sBits) : FramebufferConfig{};
        if (eStatus != kComplete)
            return eStatus;

        // Flushes of other surfaces, in the check and in readying this one, let go of the texture lock, and another
        // context may move or free the attached storage meanwhile. The check is made again then; the old frame has
        // been flushed by that time, so the next pass holds the lock through unless the attachments keep changing.
        const StorageSnapshot sChecked = TakeSnapshot(sFramebuffer);
        if (!PrepareRenderSurface(gc, sFramebuffer, sTarget) ||
            !CanRenderIntoImage(*sFramebuffer.apsAttachments[kColourSlot]))
            return kUnsupported;
        const bool bSettled = TakeSnapshot(sFramebuffer) == sChecked;
        if (bSettled && sChecked.Fits(sTarget))
            break;
        // Storage that cannot be described, or that another context keeps moving, is as good as missing.
        if (bSettled || iPass == kMostPasses)
            return kIncompleteAttachment;
    }

    BuildDrawableParams(sFramebuffer, sTarget.ePixelFormat);
    SetupFBODepthStencilWords(gc, sFramebuffer, *sFramebuffer.psRenderSurface);
    // Letting go of the surface that the context held may flush it, which lets go of the texture lock. A change that
    // another context makes meanwhile marks the status stale again and is not to be overwritten.
    sFramebuffer.uStatus = kComplete;
    SetCurrentDrawableParams(gc, sFramebuffer.sReadParams, sFramebuffer.sDrawParams);
    return kComplete;
}

} // namespace

GLenum GetFrameBufferCompleteness(GLES1Context& gc)
{
    if (IsKnownComplete(gc)) [[likely]]
        return kComplete;
    FrameBufferObject& sFramebuffer = *gc.sFramebuffer.psBound;

    // An unusable window keeps its mark, by which make-current knows to restore it.
    if (sFramebuffer.IsDefault())
        return sFramebuffer.uStatus == kFramebufferStatusStale ? kUnsupported : sFramebuffer.uStatus;

    // The attached levels belong to the share group: other contexts may specify them anew, mark the status stale or
    // move the storage that the drawable parameters describe. Each of those advances a generation, which is read
    // before the check, since a flush within it may let go of the lock.
    const SharedObjectsLock lock(gc);
    const ContextSharedState& sShared = *gc.psSharedState;
    const CompletenessCheck sNow{&sFramebuffer, sShared.uFramebufferGeneration.load(std::memory_order_relaxed),
                                 sShared.uTextureGeneration.load(std::memory_order_relaxed)};
    const auto hasMoved = [](const Attachment* psAttachment) {
        return psAttachment && psAttachment->bAttachmentChanged;
    };
    if (std::exchange(gc.sFramebuffer.bSurfaceHeldByOther, false) && IsFramebufferDescriptionCurrent(gc) &&
        TakeOwnSurface(gc, sFramebuffer)) [[unlikely]] {
        gc.sFramebuffer.sLastComplete = sNow;
        return kComplete;
    }
    GLenum eStatus = sFramebuffer.uStatus;
    if (eStatus == kFramebufferStatusStale || std::ranges::any_of(sFramebuffer.apsAttachments, hasMoved) ||
        (eStatus == kComplete && (!sFramebuffer.psRenderSurface || !IsFramebufferDescriptionCurrent(gc))))
        [[unlikely]] {
        eStatus = ComputeFrameBufferCompleteness(gc, sFramebuffer);
        // The computation may have let go of the lock, and a change that was made meanwhile keeps its mark.
        const bool bChangedMeanwhile =
            sShared.uFramebufferGeneration.load(std::memory_order_relaxed) != sNow.uFramebufferGeneration;
        if (eStatus != kComplete)
            sFramebuffer.uStatus = bChangedMeanwhile ? kFramebufferStatusStale : eStatus;
    } else if (eStatus == kComplete && gc.psRenderSurface != sFramebuffer.psRenderSurface) [[unlikely]] {
        FollowReplacedSurface(gc, sFramebuffer);
    }
    // Also an incomplete framebuffer object reports the bits that it has, none.
    gc.sFramebuffer.sObjectConfig = sFramebuffer.sConfig;
    // A change published meanwhile moved a generation, so the next call looks again.
    gc.sFramebuffer.sLastComplete = eStatus == kComplete ? sNow : CompletenessCheck{};
    return eStatus;
}

void ForgetFramebufferCompleteness(GLES1Context& gc)
{
    gc.sFramebuffer.sLastComplete = {};
}

bool IsFramebufferDescriptionCurrent(const GLES1Context& gc)
{
    const FrameBufferObject& sFramebuffer = *gc.sFramebuffer.psBound;
    if (sFramebuffer.IsDefault())
        return true;
    const Attachment* psColour = sFramebuffer.apsAttachments[kColourSlot];
    if (sFramebuffer.uStatus != kComplete || !psColour)
        return false;
    const DrawableParams& sThen = sFramebuffer.sDrawParams;
    if (StorageImageOf(*psColour))
        return DescribesSameStorage(gc.sFramebuffer.sObjectDrawParams, sThen);

    DrawableParams sNow = sThen;
    if (psColour->IsTextureLevel()) {
        const auto& sLevel = static_cast<const TextureLevel&>(*psColour);
        // A level that has been given a host copy again lies in the storage no more: a frame would record its writes
        // on the level, and the storage that it writes could be freed under it.
        if (!sLevel.psTexture->psMemory || !sLevel.bGPUOnly || !LevelFitsStorage(sLevel) ||
            sLevel.uWidth != sThen.uWidth || sLevel.uHeight != sThen.uHeight)
            return false;
        DescribeStorage(sNow, sLevel);
    } else {
        const auto& sRenderBuffer = static_cast<const RenderBufferObject&>(*psColour);
        if (!sRenderBuffer.psMemory || sRenderBuffer.uWidth != sThen.uWidth || sRenderBuffer.uHeight != sThen.uHeight)
            return false;
        DescribeStorage(sNow, sRenderBuffer);
    }
    return sNow.uDevAddr == sThen.uDevAddr && sNow.hMemory == sThen.hMemory &&
           sNow.uStrideInBytes == sThen.uStrideInBytes && IsDepthStencilDescriptionCurrent(sFramebuffer) &&
           DescribesSameStorage(gc.sFramebuffer.sObjectDrawParams, sThen);
}

bool CheckFramebufferForDrawing(GLES1Context& gc)
{
    if (GetFrameBufferCompleteness(gc) == kComplete)
        return true;
    SetError(gc, GL_INVALID_FRAMEBUFFER_OPERATION_OES);
    return false;
}

void DestroyFBORenderSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    // The object's hold passes to this call before the flush lets go of the lock, so that no other context that
    // replaces the surface meanwhile frees it.
    RenderSurface* psSurface = nullptr;
    {
        const SharedObjectsLock lock(gc);
        psSurface = std::exchange(sFramebuffer.psRenderSurface, nullptr);
        // Other contexts may hold the surface past the object's end, so it no longer leads back to the object.
        if (psSurface) {
            FramebufferSurface::Of(*psSurface).bDetached = true;
            psSurface->psFrameBuffer = nullptr;
        }
        sFramebuffer.psSurfaceContext = nullptr;
        sFramebuffer.sDrawParams.psRenderSurface = nullptr;
        sFramebuffer.sReadParams.psRenderSurface = nullptr;
    }
    if (!psSurface)
        return;
    FlushUnheldRenderSurface(gc, *psSurface, ScheduleTAFlag::Render | ScheduleTAFlag::WaitForSurface);
    if (gc.psRenderSurface == psSurface)
        SetCurrentSurface(gc, nullptr);
    ReleaseFBORenderSurface(gc, *psSurface);
}

void HoldFBORenderSurface(RenderSurface& sSurface)
{
    FramebufferSurface::Of(sSurface).uHolders.fetch_add(1, std::memory_order_relaxed);
}

void DropFBORenderSurfaceHold(RenderSurface& sSurface)
{
    FramebufferSurface::Of(sSurface).uHolders.fetch_sub(1, std::memory_order_acq_rel);
}

void ReleaseFBORenderSurface(GLES1Context& gc, RenderSurface& sSurface)
{
    if (FramebufferSurface::Of(sSurface).uHolders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const std::unique_ptr<FramebufferSurface> psSurface(&FramebufferSurface::Of(sSurface));
    // No one else reaches it: an open frame's entry on the flush list would hold it. Only kicked work may still use it,
    // which ends on its own.
    RM_WaitResourceKickedUses(gc, psSurface->sResource);
    RM_ProcessDeferredDestroys(gc);
    RM_CompleteJob(gc, psSurface->sJobs.psTAJob);
    RM_CompleteJob(gc, psSurface->sJobs.ps3DJob);
    RM_RemoveResource(gc, psSurface->sResource);
    psSurface->psFrameBuffer = nullptr;
    if (!KEGLDestroyRenderSurface(gc.psScreen, psSurface.get(), &gc))
        NJ_ERROR("DestroyFBORenderSurface: Couldn't destroy render surface");
}
