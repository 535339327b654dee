#include "gles1/texture/transfer_jobs.h"

#include <algorithm>

#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/texture/image_record.h"

namespace {

TextureSize RoundToBlocks(PixelFormat eFormat, TextureSize sSize)
{
    PixelFormatBlockInfo sBlock;
    if (!QAVPixFmtsGetBlockSizeInfo(eFormat, sBlock))
        return sSize;
    const TextureSize sBlocks = CountBlocks(eFormat, sSize);
    return {sBlocks.uWidth * sBlock.uBlockWidth, sBlocks.uHeight * sBlock.uBlockHeight};
}

TQSurface MakeSurface(DeviceAddress uDevAddr, ZOLSRV_MEMDESC hMemory, PixelFormat eFormat, TextureSize sSize,
                      MemoryLayout eLayout)
{
    const TextureSize sRounded = RoundToBlocks(eFormat, sSize);
    return {
        .uDevAddr = uDevAddr,
        .hMemory = hMemory,
        .uWidth = sRounded.uWidth,
        .uHeight = sRounded.uHeight,
        .uStrideInTexels = sRounded.uWidth,
        .ePixelFormat = eFormat,
        .eLayout = eLayout,
        .uSampleCount = 1,
    };
}

// A coordinate beyond the range of the record stays off every surface.
TQRect MakeRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const auto Clamp = [](int64_t i) { return static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX)); };
    return {Clamp(x0), Clamp(y0), Clamp(x1), Clamp(y1)};
}

TQRect MakeRect(const LevelRect& sRect)
{
    return MakeRect(sRect.x, sRect.y, sRect.x + sRect.sSize.uWidth, sRect.y + sRect.sSize.uHeight);
}

// The rectangle in the drawable's memory, upside down for every orientation of a window.
TQRect OrientRect(const DrawableParams& sDrawable, const ReadRect& sRect)
{
    const int64_t iLeft = sRect.x, iRight = iLeft + sRect.uWidth;
    const int64_t iBottom = sRect.y, iTop = iBottom + sRect.uHeight;
    const int64_t W = sDrawable.uWidth, H = sDrawable.uHeight;
    switch (sDrawable.eOrientation) {
    case SurfaceOrientation::TopDown: return MakeRect(iLeft, H - iBottom, iRight, H - iTop);
    case SurfaceOrientation::Rotated90: return MakeRect(iBottom, iRight, iTop, iLeft);
    case SurfaceOrientation::Rotated180: return MakeRect(W - iRight, iTop, W - iLeft, iBottom);
    case SurfaceOrientation::Rotated270: return MakeRect(H - iTop, W - iLeft, H - iBottom, W - iRight);
    default: return MakeRect(iLeft, iBottom, iRight, iTop);
    }
}

TQSurface RoundTwiddled(TQSurface sSurface)
{
    if (sSurface.eLayout == MemoryLayout::Twiddled) {
        sSurface.uStrideInTexels = sSurface.uWidth = RoundToPowerOfTwo(sSurface.uWidth);
        sSurface.uHeight = RoundToPowerOfTwo(sSurface.uHeight);
    }
    return sSurface;
}

TQCompletion MakeCompletion(TransferResources sResources)
{
    return {.apsRead = {sResources.psRead, sResources.psDescriptor}, .psWritten = sResources.psWritten};
}

bool QueueTransfer(GLES1Context& gc, const TQSurface& sFrom, const TQSurface& sTo, const TQRegion& sRegion,
                   TQCompletion sCompletion)
{
    const TQRegionBlock sBlock{.sRegion = sRegion};
    const TQSource sSource{.sSurface = sFrom, .psRegions = &sBlock.sRegion};
    sCompletion.psRegionBlock = &sBlock;
    return TQMQueueTransfer(&gc, &sSource, &sTo, 1, kTQMTransferFlags, 0, &sCompletion) != 0;
}

bool QueueTextureWrite(GLES1Context& gc, const TQSurface& sFrom, const TQSurface& sTo, const TQRegion& sRegion,
                       const TQCompletion& sCompletion)
{
    if (QueueTransfer(gc, sFrom, sTo, sRegion, sCompletion))
        return true;
    NJ_ERROR("TQTextureUpload: TQMQueueTransfer failed");
    return false;
}

} // namespace

TQSurface DescribeBuffer(const ZOLSRVMemInfo& sBuffer, PixelFormat eFormat, TextureSize sSize)
{
    const bool bYFirst = GetPixelFormatFlags(eFormat).uFlags.Any(PixelFormatFlag::BlocksYFirst);
    return MakeSurface(sBuffer.uDevVAddr, sBuffer.hMemDesc, eFormat, sSize,
                       bYFirst ? MemoryLayout::BlocksYFirst : MemoryLayout::Linear);
}

TQSurface DescribeStoredLevel(const TextureLevel& sLevel)
{
    const TextureObject& sTexture = *sLevel.psTexture;
    TQSurface sSurface;
    if (const EGLImageSourceInfo* psImage = sTexture.psImageTarget) {
        const ImageStorage sStorage = ReadImageStorage(*psImage);
        sSurface = MakeSurface(sStorage.uDevAddr, sStorage.psMemory->hMemDesc, sTexture.ePixelFormat, SizeOf(sLevel),
                               psImage->eLayout);
        sSurface.uStrideInTexels = psImage->uStrideInBytes / BytesPerTexel(psImage->ePixelFormat);
        sSurface.uFlags.Assign(TQSurfaceFlag::Compressed, psImage->uFlags.Any(EGLImageFlag::Compressed));
    } else {
        sSurface =
            MakeSurface(sTexture.psMemory->uDevVAddr + GetLevelOffset(sTexture, sLevel.Face(), sLevel.MipLevel()),
                        sTexture.psMemory->hMemDesc, sTexture.ePixelFormat, SizeOf(sLevel), MemoryLayout::Twiddled);
    }
    sSurface.uFBCMode = sTexture.sFBC.uMode;
    return sSurface;
}

DrawableSource DescribeDrawable(GLES1Context& gc, const DrawableParams& sDrawable)
{
    DrawableSource sSource{};
    TQSurface& sSurface = sSource.sSurface = MakeSurface(sDrawable.uDevAddr, sDrawable.hMemory, sDrawable.ePixelFormat,
                                                         {sDrawable.uWidth, sDrawable.uHeight}, sDrawable.eLayout);
    if (SwapsAxes(sDrawable.eOrientation))
        std::swap(sSurface.uWidth, sSurface.uHeight);
    sSurface.uStrideInTexels = sDrawable.uStrideInBytes / BytesPerTexel(sDrawable.ePixelFormat);
    sSurface.uFBCMode = sDrawable.uFBCMode;
    sSurface.uFlags.Assign(TQSurfaceFlag::Compressed, sDrawable.uFlags.Any(DrawableFlag::Compressed));

    if (gc.sFramebuffer.IsDefaultBound() && sDrawable.uFBCMode != kFBCModeNone) {
        FBCDescriptor& sDescriptor = GetFBCDescriptor(gc, sDrawable.asFBCClearValues[0]);
        sSurface.uDevAddr = sDescriptor.uStateWord;
        sSource.psDescriptor = &sDescriptor.sResource;
    }
    return sSource;
}

bool TQTextureUpload(GLES1Context& gc, ZOLSRVMemInfo& sBuffer, TextureLevel& sLevel, const LevelRect& sRect)
{
    RMResource* const psLevelResource = &sBuffer == sLevel.psHostCopy ? &sLevel.sResource : nullptr;
    const TQCompletion sCompletion{
        .psSourceToFree = &sBuffer,
        .apsRead = {psLevelResource, psLevelResource},
        .psWritten = &sLevel.psTexture->sResource,
    };

    const TextureSize sSize = RoundToBlocks(sLevel.ePixelFormat, sRect.sSize);
    const TQRegion sRegion{.sSource = MakeRect({0, 0, sSize}), .sDest = MakeRect({sRect.x, sRect.y, sSize})};
    return QueueTextureWrite(gc, DescribeBuffer(sBuffer, sLevel.ePixelFormat, sSize), DescribeStoredLevel(sLevel),
                             sRegion, sCompletion);
}

bool TQMBlitSurface(GLES1Context& gc, TextureSize sSize, const TQSurface& sSource, const TQSurface& sDest,
                    TransferResources sResources)
{
    const TQRect sRect = MakeRect({0, 0, sSize});
    if (QueueTransfer(gc, RoundTwiddled(sSource), RoundTwiddled(sDest), {.sSource = sRect, .sDest = sRect},
                      MakeCompletion(sResources)))
        return true;
    NJ_ERROR("TQMBlitSurface: Transfer queue function failed");
    return false;
}

bool TQCopyTextureDataFromSurface(GLES1Context& gc, const DrawableParams& sDrawable, const ReadRect& sFrom,
                                  const TQSurface& sDest, const LevelRect& sTo, TransferResources sResources)
{
    const TQRegion sRegion{
        .uQuarterTurns = sDrawable.IsFramebufferObject() ? 0 : ToUnderlying(sDrawable.eOrientation),
        .sSource = OrientRect(sDrawable, sFrom),
        .sDest = MakeRect(sTo),
    };
    const DrawableSource sSource = DescribeDrawable(gc, sDrawable);
    sResources.psDescriptor = sSource.psDescriptor;
    return QueueTextureWrite(gc, sSource.sSurface, RoundTwiddled(sDest), sRegion, MakeCompletion(sResources));
}

bool WaitForTransferQueue(GLES1Context& gc)
{
    return WaitForSingleHWQueue(gc, *gc.psScreen->psTransferQueue);
}

bool WaitForTransfersOf(GLES1Context& gc, const RMResource& sResource)
{
    return ResourceNotNeededBy(gc, sResource, *gc.psScreen->psTransferQueue);
}
