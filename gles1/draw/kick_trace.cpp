/*
 * Fills the event record kept on a surface and writes it to the client event stream around a kick.
 * Colour and attachment surfaces are added as they are set up and stay in the record until it is
 * reset, while the depth and stencil part is worked out afresh for each traced begin. The begin
 * and end events test separate filter bits, so the stream may hold one without the other.
 */
#include "gles1/draw/kick_trace.h"

#include "gles1/context/context.h"
#include "gles1/draw/framebuffer_state.h"
#include "gles1/draw/pbe_words.h"
#include "gles1/texture/texture_object.h"

using namespace hw::ZLSControl;

namespace {

void RecordSurface(RenderSurface& sSurface, const HWPerfSurfaceDesc& sDesc, HWPerfAttachment eKind,
                   SurfaceOrientation eTag)
{
    KickEventInfo& sInfo = sSurface.sKickEventInfo;
    HWPerfSetSurfaceInfo(sInfo.uNumSurfaces, sInfo.asSurfaces, sDesc, eKind, static_cast<uint8_t>(eTag));
}

std::optional<HWPerfSurfaceDesc> Describe(const RenderBufferObject& sRenderBuffer)
{
    // Without memory there is no address to report, and the caller then adds no entry at all. A
    // renderbuffer's format and layout stay zero in the description.
    if (!sRenderBuffer.psMemory)
        return std::nullopt;
    HWPerfSurfaceDesc sDesc{};
    sDesc.uAddress = sRenderBuffer.psMemory->uDevVAddr;
    sDesc.uWidth = sRenderBuffer.uWidth;
    sDesc.uHeight = sRenderBuffer.uHeight;
    sDesc.uCompressionMode = sRenderBuffer.uFBCMode;
    return sDesc;
}

std::optional<HWPerfSurfaceDesc> Describe(const TextureLevel& sLevel)
{
    const TextureObject& sTexture = *sLevel.psTexture;
    if (!sLevel.bGPUOnly || !sTexture.psMemory)
        return std::nullopt;
    HWPerfSurfaceDesc sDesc{};
    sDesc.uFormat = ToUnderlying(sTexture.ePixelFormat);
    // This is the address of the texture's memory, with no offset to the level, whereas the size
    // below is the level's own.
    sDesc.uAddress = sTexture.psMemory->uDevVAddr;
    // A texture without an image target is reported as twiddled.
    sDesc.uMemoryLayout =
        ToUnderlying(sTexture.psImageTarget ? sTexture.psImageTarget->eLayout : MemoryLayout::Twiddled);
    sDesc.uWidth = sLevel.uWidth;
    sDesc.uHeight = sLevel.uHeight;
    sDesc.uCompressionMode = sTexture.sFBC.uMode;
    return sDesc;
}

uint32_t KickFlagsFromSurfaceFlags(uint32_t uControl)
{
    using namespace KickEventZLS;
    // The control word has one format field, so the same value is reported for loading and
    // storing, even when only one of them happens.
    return LoadDepth((uControl & kLoadDepth) != 0) | StoreDepth((uControl & kStoreDepth) != 0) |
           LoadStencil((uControl & kLoadStencil) != 0) | StoreStencil((uControl & kStoreStencil) != 0) |
           LoadFormat(Format.Get(uControl)) | StoreFormat(Format.Get(uControl));
}

uint32_t PackSize(uint32_t uWidth, uint32_t uHeight)
{
    // 1920 by 1080 packs to 0x04380780. The width has to fit in 16 bits, or it would run into the
    // height.
    return uWidth | uHeight << 16;
}

void DescribeDepthStencil(RenderSurface& sSurface)
{
    KickEventInfo& sInfo = sSurface.sKickEventInfo;
    KickEventDepthStencil& sPlanes = sInfo.sDepthStencil;
    const hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
    const uint32_t uControl = sSurface.uZLSControl;

    // The record outlives the kick, so without this a kick that neither loads nor stores would
    // repeat the access flags and sizes of the one before.
    sInfo.uZLSAccess = 0;
    sPlanes = {};
    // The tools expect the depth address in both places.
    if (!sSurface.IsWindow())
        sPlanes.uDepthAddress = sPlanes.uStencilAddress = sRegisters.uDepthAddress;
    // A framebuffer object's addresses are already filled in here, so they are reported even when
    // nothing is loaded or stored.
    if (!(uControl & (kLoads | kStores)))
        return;

    sInfo.uZLSAccess = KickFlagsFromSurfaceFlags(uControl);
    if (sSurface.IsWindow()) {
        sPlanes.uDepthAddress = uControl & kLoads ? sSurface.uZSBufferAddr : 0;
        sPlanes.uStencilAddress = uControl & kStores ? sSurface.uZSBufferAddr : 0;
        sPlanes.uSize = PackSize(sSurface.uZSBufferWidth, sSurface.uZSBufferHeight);
    } else {
        const bool bPacked = hw::ZLSSize::StencilPackedWithDepth.Test(sRegisters.uZLSSize);
        sInfo.uZLSAccess |= KickEventZLS::LoadPacked(bPacked) | KickEventZLS::StorePacked(bPacked);
        // The register fields hold the base-2 logarithm less one: a field of 9 gives 2 << 9, or
        // 1024.
        sPlanes.uSize = PackSize(2u << hw::ZLSSize::WidthLog2.Get(sRegisters.uZLSSize),
                                 2u << hw::ZLSSize::HeightLog2.Get(sRegisters.uZLSSize));
    }
}

bool FilterAsksFor(const GLES1Context& gc, uint32_t uEvent)
{
    return (ZOLSRVGetClientEventFilter(gc.hConnection, EventClass::GLES) & uEvent) != 0;
}

} // namespace

void ResetKickEventSurfaces(RenderSurface& sSurface)
{
    // TraceKickBegin writes the whole record whatever the count says, so the addresses are cleared
    // too; otherwise those of an earlier frame would still appear in the event.
    sSurface.sKickEventInfo.uNumSurfaces = 0;
    for (HWPerfSurfaceEntry& sEntry : std::span(sSurface.sKickEventInfo.asSurfaces).first<kNumAttachmentSlots>())
        sEntry.uAddress = 0;
}

void HWPerfSetColourSurfaceInfo(RenderSurface& sSurface, const DrawableParams& sParams)
{
    HWPerfSurfaceDesc sDesc{};
    sDesc.uFormat = ToUnderlying(sParams.ePixelFormat);
    sDesc.uAddress = sParams.uDevAddr;
    sDesc.uMemoryLayout = ToUnderlying(sParams.eLayout);
    sDesc.uWidth = sParams.uWidth;
    sDesc.uHeight = sParams.uHeight;
    sDesc.uCompressionMode = sParams.uFBCMode;
    RecordSurface(sSurface, sDesc, HWPerfAttachment::Colour, RotationOf(sParams));
}

void HWPerfSetAttachmentSurfaceInfo(RenderSurface& sSurface, const Attachment& sAttachment, HWPerfAttachment eKind,
                                    SurfaceOrientation eTag)
{
    // The attachment's own answer decides which type it is cast to, so IsTextureLevel has to be
    // true for texture levels alone.
    const std::optional<HWPerfSurfaceDesc> sDesc = sAttachment.IsTextureLevel()
                                                       ? Describe(static_cast<const TextureLevel&>(sAttachment))
                                                       : Describe(static_cast<const RenderBufferObject&>(sAttachment));
    if (sDesc)
        RecordSurface(sSurface, *sDesc, eKind, eTag);
}

void TraceKickBegin(const GLES1Context& gc, RenderSurface& sSurface, const KickCommand& sCommand)
{
    if (!FilterAsksFor(gc, EventFilter::KickInfo))
        return;

    using namespace KickEventFlags;
    KickEventInfo& sInfo = sSurface.sKickEventInfo;
    sInfo.uWritten = 1;
    // A framebuffer object's surface may outlive the object and be held by other contexts, so only a window's
    // back-link is looked at.
    const bool bWindow = sSurface.IsWindow() && sSurface.psFrameBuffer == &gc.sFramebuffer.sDefault;
    sInfo.uFlags = WindowSurface(bWindow) | Discard(sCommand.uFlags.Any(KickFlag::Discard)) |
                   SurfaceFlag(sSurface.bKickEventFlag) | LastKick(sCommand.uFlags.Any(KickFlag::LastKick)) |
                   SampleCode(KickSampleMode::SampleCountLog2.Get(sCommand.uSampleMode));
    // Has to run before the write, since it fills fields of the same record.
    DescribeDepthStencil(sSurface);
    ZOLSRVWriteClientEvent(gc.hConnection, ToUnderlying(ClientEventId::KickInfo), &sInfo, sizeof(sInfo));
}

void TraceKickEnd(const GLES1Context& gc, const RenderSurface& sSurface)
{
    if (!FilterAsksFor(gc, EventFilter::KickEnd))
        return;
    // Both IDs are read from the surface at the time of the call, so they must still be those of
    // the kick that is ending.
    const uint32_t auData[] = {1, sSurface.FrameID(), sSurface.sKickEventInfo.uJobClientID};
    ZOLSRVWriteClientEvent(gc.hConnection, ToUnderlying(ClientEventId::KickEnd), auData, sizeof(auData));
}
