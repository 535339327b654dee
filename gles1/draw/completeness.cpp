#include "gles1/draw/completeness.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_queue.h"
#include "common/services/rm_resource.h"
#include "common/services/rm_wait.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/current_drawable.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/framebuffer_state.h"
#include "gles1/draw/render_to_texture.h"
#include "gles1/draw/renderbuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/image_record.h"
#include "gles1/texture/storage_layout.h"
#include "platform/hw/texture_state.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <vector>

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
    // Storage that could not be allocated has no address for the surface's words.
    if (!sRenderBuffer.psMemory)
        return kIncompleteAttachment;
    if (!FindRenderBufferFormat(sRenderBuffer.eInternalFormat))
        return ReportUnknownFormat();

    sTarget.sBits.*puBits = sRenderBuffer.sBits.*puBits;
    return sTarget.sBits.*puBits != 0 ? kComplete : kIncompleteAttachment;
}

// Each slot is read as it is checked: a check that kicks this context's renders into a window lets go of the texture
// lock meanwhile, and another context may empty a slot then. The caller looks again when the attachments have changed.
GLenum CheckAttachments(GLES1Context& gc, FrameBufferObject& sFramebuffer, Target& sTarget)
{
    const auto& apsSlots = sFramebuffer.apsAttachments;
    if (std::ranges::all_of(apsSlots, [](const Attachment* psAttachment) { return !psAttachment; }))
        return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES;
    Attachment* psColour = apsSlots[kColourSlot];
    if (!psColour)
        return kUnsupported;

    GLenum eStatus = psColour->IsTextureLevel()
                         ? CheckColourTexture(gc, static_cast<TextureLevel&>(*psColour), sTarget)
                         : CheckColourRenderBuffer(gc, static_cast<RenderBufferObject&>(*psColour), sTarget);
    if (eStatus == kComplete)
        eStatus = CheckPlane(gc, apsSlots[kDepthSlot], &ChannelBits::uDepth, sTarget);
    if (eStatus == kComplete)
        eStatus = CheckPlane(gc, apsSlots[kStencilSlot], &ChannelBits::uStencil, sTarget);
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

// The surface is the context's own, and has no open frame.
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
    psSurface->sDescription = sFramebuffer.sDrawParams;
    return psSurface.release();
}

// Takes the surface out of the object and out of the list of its context, under the texture lock.
void UnlinkSurface(FrameBufferObject& sFramebuffer, std::vector<ContextSurface>::iterator entry)
{
    std::erase(entry->psContext->sFramebuffer.apsSurfaceObjects, &sFramebuffer);
    entry->psRenderSurface->bDetached.store(true, std::memory_order_release);
    sFramebuffer.asRenderSurfaces.erase(entry);
}

// Renders the frame that the context has open on its surface, which no object holds any more, and drops the object's
// hold of it.
void LetGoOfOwnSurface(GLES1Context& gc, FramebufferSurface& sSurface)
{
    if (sSurface.bFrameStarted)
        FlushRenderSurface(gc, sSurface, ScheduleTAFlag::Render | ScheduleTAFlag::WaitForSurface);
    sSurface.psFrameBuffer = nullptr;
    if (gc.psRenderSurface == &sSurface)
        SetCurrentSurface(gc, nullptr);
    ReleaseFBORenderSurface(gc, sSurface);
}

// Gives the context a new surface of the object, of the size in the object's drawable parameters, in place of the one
// that it has, whose frame is rendered first.
FramebufferSurface* ReplaceOwnSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    std::vector<ContextSurface>& asSurfaces = sFramebuffer.asRenderSurfaces;
    if (const auto entry = std::ranges::find(asSurfaces, &gc, &ContextSurface::psContext); entry != asSurfaces.end()) {
        FramebufferSurface& sOld = *entry->psRenderSurface;
        UnlinkSurface(sFramebuffer, entry);
        LetGoOfOwnSurface(gc, sOld);
    }
    std::vector<FrameBufferObject*>& apsObjects = gc.sFramebuffer.apsSurfaceObjects;
    if (!TryAllocating([&] {
            asSurfaces.reserve(asSurfaces.size() + 1);
            apsObjects.reserve(apsObjects.size() + 1);
        }))
        return nullptr;
    FramebufferSurface* psSurface = MakeRenderSurface(gc, sFramebuffer);
    if (!psSurface)
        return nullptr;
    asSurfaces.push_back({&gc, psSurface});
    apsObjects.push_back(&sFramebuffer);
    return psSurface;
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

// The context's surface of the framebuffer, of the size in the object's drawable parameters and without an open frame.
// Other contexts' surfaces keep what their frames were opened with.
FramebufferSurface* PrepareOwnSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    FramebufferSurface* psSurface = sFramebuffer.SurfaceOf(gc);
    const DrawableParams& sParams = sFramebuffer.sDrawParams;
    if (!psSurface || psSurface->sDescription.uWidth != sParams.uWidth ||
        psSurface->sDescription.uHeight != sParams.uHeight)
        return ReplaceOwnSurface(gc, sFramebuffer);
    if (psSurface->bFrameStarted)
        FlushRenderSurface(gc, *psSurface, ScheduleTAFlag::Render);
    return psSurface;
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
// Each context's copy names its own surface, so the object's names none.
void BuildDrawableParams(FrameBufferObject& sFramebuffer, const Target& sTarget)
{
    DrawableParams& sParams = sFramebuffer.sDrawParams;
    sParams.eOrientation = SurfaceOrientation::BottomUp;
    sParams.uWidth = sTarget.uWidth;
    sParams.uHeight = sTarget.uHeight;
    sParams = DescribeColour(sFramebuffer, sTarget.ePixelFormat);
    sParams.psRenderSurface = nullptr;

    sParams.uPrevStrideInBytes = sParams.uStrideInBytes;
    sParams.uPrevDevAddr = sParams.uDevAddr;
    sParams.hPrevMemory = sParams.hMemory;
    sParams.ePrevPixelFormat = sParams.ePixelFormat;
    sParams.uPrevFBCMode = sParams.uFBCMode;
    sFramebuffer.sReadParams = sParams;
}

// Whether the depth and stencil renderbuffers still have the size and the storage that the surface's words give.
bool IsDepthStencilDescriptionCurrent(const FrameBufferObject& sFramebuffer, const RenderSurface& sSurface)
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

    const hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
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

// Each pass after the first follows a change that another context made while a check let go of the texture lock.
constexpr int kMostPasses = 4;

// The attachments as one hold of the texture lock finds them, with what they are found to be.
GLenum CheckSettledAttachments(GLES1Context& gc, FrameBufferObject& sFramebuffer, Target& sTarget)
{
    for (int iPass = 1;; iPass++) {
        const StorageSnapshot sBefore = TakeSnapshot(sFramebuffer);
        const GLenum eStatus = CheckAttachments(gc, sFramebuffer, sTarget);
        for (Attachment* psAttachment : sFramebuffer.apsAttachments) {
            if (psAttachment)
                psAttachment->bAttachmentChanged = false;
        }
        if (TakeSnapshot(sFramebuffer) == sBefore)
            return eStatus;
        // Storage that another context keeps moving is as good as missing.
        if (iPass == kMostPasses)
            return kIncompleteAttachment;
    }
}

// From here on nothing lets go of the texture lock: the surface is this context's own, and its flush takes no mutex.
[[gnu::noinline]] GLenum ComputeFrameBufferCompleteness(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    Target sTarget;
    const GLenum eStatus = CheckSettledAttachments(gc, sFramebuffer, sTarget);
    // An incomplete framebuffer has no bits to report, whatever its attachments had before.
    sFramebuffer.sConfig = eStatus == kComplete ? MakeConfig(sTarget.sBits) : FramebufferConfig{};
    if (eStatus != kComplete)
        return eStatus;
    const Attachment& sColour = *sFramebuffer.apsAttachments[kColourSlot];
    if (!HasColourStorage(sColour))
        return kIncompleteAttachment;
    if (!CanRenderIntoImage(sColour))
        return kUnsupported;

    BuildDrawableParams(sFramebuffer, sTarget);
    FramebufferSurface* psSurface = PrepareOwnSurface(gc, sFramebuffer);
    if (!psSurface)
        return kUnsupported;
    SetupFBODepthStencilWords(gc, sFramebuffer, *psSurface);
    psSurface->sDescription = sFramebuffer.sDrawParams;
    psSurface->sDescription.psRenderSurface = psSurface;
    sFramebuffer.uStatus = kComplete;
    SetCurrentDrawableParams(gc, psSurface->sDescription, psSurface->sDescription);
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
    // before the check.
    const SharedObjectsLock lock(gc);
    const ContextSharedState& sShared = *gc.psSharedState;
    const CompletenessCheck sNow{&sFramebuffer, sShared.uFramebufferGeneration.load(std::memory_order_relaxed),
                                 sShared.uTextureGeneration.load(std::memory_order_relaxed)};
    const auto hasMoved = [](const Attachment* psAttachment) {
        return psAttachment && psAttachment->bAttachmentChanged;
    };
    GLenum eStatus = sFramebuffer.uStatus;
    if (eStatus == kFramebufferStatusStale || std::ranges::any_of(sFramebuffer.apsAttachments, hasMoved) ||
        (eStatus == kComplete && !IsFramebufferDescriptionCurrent(gc))) [[unlikely]] {
        eStatus = ComputeFrameBufferCompleteness(gc, sFramebuffer);
        // A check that let go of the lock leaves a change that was made meanwhile its mark.
        const bool bChangedMeanwhile =
            sShared.uFramebufferGeneration.load(std::memory_order_relaxed) != sNow.uFramebufferGeneration;
        if (eStatus != kComplete)
            sFramebuffer.uStatus = bChangedMeanwhile ? kFramebufferStatusStale : eStatus;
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
    const FramebufferSurface* psSurface = sFramebuffer.SurfaceOf(gc);
    if (sFramebuffer.uStatus != kComplete || !psColour || !psSurface || gc.psRenderSurface != psSurface)
        return false;
    const DrawableParams& sThen = sFramebuffer.sDrawParams;
    if (!DescribesSameStorage(psSurface->sDescription, sThen) ||
        !IsDepthStencilDescriptionCurrent(sFramebuffer, *psSurface))
        return false;
    if (StorageImageOf(*psColour))
        return true;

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
           sNow.uStrideInBytes == sThen.uStrideInBytes;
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
    const SharedObjectsLock lock(gc);
    std::vector<ContextSurface>& asSurfaces = sFramebuffer.asRenderSurfaces;
    while (!asSurfaces.empty()) {
        const auto entry = std::prev(asSurfaces.end());
        GLES1Context& sOwner = *entry->psContext;
        FramebufferSurface& sSurface = *entry->psRenderSurface;
        UnlinkSurface(sFramebuffer, entry);
        // Another context's frame is its own to render, when it lets go of the surface.
        if (&sOwner == &gc)
            LetGoOfOwnSurface(gc, sSurface);
        else
            ReleaseFBORenderSurface(gc, sSurface);
    }
    sFramebuffer.sDrawParams.psRenderSurface = nullptr;
    sFramebuffer.sReadParams.psRenderSurface = nullptr;
}

void DropContextSurfaces(GLES1Context& gc)
{
    const SharedObjectsLock lock(gc);
    while (!gc.sFramebuffer.apsSurfaceObjects.empty()) {
        FrameBufferObject& sFramebuffer = *gc.sFramebuffer.apsSurfaceObjects.back();
        std::vector<ContextSurface>& asSurfaces = sFramebuffer.asRenderSurfaces;
        const auto entry = std::ranges::find(asSurfaces, &gc, &ContextSurface::psContext);
        if (entry == asSurfaces.end()) {
            gc.sFramebuffer.apsSurfaceObjects.pop_back();
            continue;
        }
        FramebufferSurface& sSurface = *entry->psRenderSurface;
        UnlinkSurface(sFramebuffer, entry);
        LetGoOfOwnSurface(gc, sSurface);
    }
}
