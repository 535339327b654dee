// The surfaces and rectangles of transfer-queue operations.

#include <algorithm>

#include "common/services/arithmetic.h"
#include "opencl/memory/mem_object.h"
#include "opencl/memory/transfer_queue.h"

namespace {

// A value that does not fit gives a rectangle which the transfer queue refuses.
int32_t Saturate(uint64_t uValue)
{
    // For example, 3000000000 becomes 2147483647, where a bare cast would turn it negative.
    return static_cast<int32_t>(std::min<uint64_t>(uValue, INT32_MAX));
}

TQRect MakeRect(uint64_t x, uint64_t y, const OCL_Extent& sExtent)
{
    // The last two values are end positions, not sizes: x = 10 with a width of 100 gives 10 and
    // 110. The sum is formed in 64 bits and limited afterwards.
    return {Saturate(x), Saturate(y), Saturate(x + sExtent.uWidth), Saturate(y + sExtent.uHeight)};
}

// Fills in address, memory and format; size, stride and layout are left for the caller.
TQSurface DescribeMemory(const OCL_MemObject& sObject, uint64_t uOffset, PixelFormat eFormat)
{
    return {.uDevAddr = OCL_GetMemObjectDevAddr(sObject) + uOffset,
            .hMemory = OCL_GetMemObjectAllocation(sObject)->hMemDesc,
            .ePixelFormat = eFormat};
}

void DescribeChromaPlanes(TQSurface& sSurface, uint64_t uLumaSize)
{
    sSurface.bMultiPlane = 1;
    // The chroma follows the luma directly. For YV12 with a luma plane of 2073600 bytes, the first
    // chroma plane starts at 2073600 and the second a quarter of that further, at 2592000. Other
    // planar formats get one chroma address.
    sSurface.auChromaDevAddr[0] = sSurface.uDevAddr + uLumaSize;
    sSurface.ahPlaneMemory[0] = sSurface.ahPlaneMemory[1] = sSurface.hMemory;
    if (sSurface.ePixelFormat == PixelFormat::YV12) {
        sSurface.auChromaDevAddr[1] = sSurface.auChromaDevAddr[0] + uLumaSize / 4;
        sSurface.ahPlaneMemory[2] = sSurface.hMemory;
    }
}

// One slice of one level.
TQSurface OCL_SetupTQImageSurface(const OCL_MemObject& sObject, uint64_t uSlice, uint64_t uLevel)
{
    const OCL_ImageData& sImage = *sObject.psImage;
    const bool bVolume = sImage.eLayout == MemoryLayout::Twiddled3D;
    const OCL_Extent sSize =
        bVolume ? OCL_GetTwiddledLevelExtent(sImage, uLevel) : OCL_GetImageLevelExtent(sImage, uLevel);
    const uint64_t uRowPitch = OCL_GetImageRowPitch(sImage, uLevel);
    // A slice of a volume is not found by address: the offset stays at slice 0, and the depth
    // position set below selects the slice. In other layouts the slice is part of the offset.
    const uint64_t uOffset = OCL_GetTexelOffset(sImage, PitchSide::Device, {0, 0, bVolume ? 0 : uSlice, uLevel});

    TQSurface sSurface = DescribeMemory(sObject, uOffset, sImage.ePixelFormat);
    sSurface.uWidth = Low32(sSize.uWidth);
    sSurface.uHeight = Low32(sSize.uHeight);
    // Array images are handled slice by slice, so each surface is one deep.
    sSurface.uDepth = sImage.uArraySize ? 1 : Low32(sSize.uSlices);
    sSurface.fDepthPosition = bVolume ? static_cast<float>(uSlice) : 0;
    // CanDescribe turns away region copies whose pitch would leave a remainder here.
    sSurface.uStrideInTexels = Low32(uRowPitch / sImage.uElementSize);
    sSurface.eLayout = sImage.eLayout;
    if (sImage.IsPlanarYUV())
        DescribeChromaPlanes(sSurface, uRowPitch * sSize.uHeight);
    return sSurface;
}

// Rows that follow each other without a gap.
TQSurface DescribePackedRows(const OCL_MemObject& sBuffer, uint64_t uOffset, const OCL_Extent& sExtent,
                             PixelFormat eFormat)
{
    TQSurface sSurface = DescribeMemory(sBuffer, uOffset, eFormat);
    // Stride and width are the same, which is what makes the rows packed.
    sSurface.uWidth = sSurface.uStrideInTexels = Saturate(sExtent.uWidth);
    sSurface.uHeight = Saturate(sExtent.uHeight);
    return sSurface;
}

// The part of a transfer that one operation covers, counted from the transfer's origin.
struct Tile {
    OCL_ImagePosition sAt;
    OCL_Extent sExtent;
};

// Describes one side of one tile in one of three ways: an image level, a buffer that faces an
// image, or a buffer that faces a buffer. Surface and rectangle must be read together, since the
// origin may sit in either of them.
void DescribeSide(const OCL_CopyRegion& sRegion, const OCL_TransferSide& sSide, const Tile& sTile, TQSurface& sSurface,
                  TQRect& sRect)
{
    const OCL_MemObject& sObject = *sSide.psObject;
    const OCL_ImagePosition& sOrigin = sSide.sPosition;
    const uint64_t uSlice = sOrigin.uSlice + sTile.sAt.uSlice;
    sRect = MakeRect(sOrigin.x + sTile.sAt.x, sOrigin.y + sTile.sAt.y, sTile.sExtent);

    if (sObject.psImage) {
        // The surface is the whole slice of the level, so the rectangle keeps the transfer's
        // origin.
        sSurface = OCL_SetupTQImageSurface(sObject, uSlice, sOrigin.uLevel);
    } else if (const OCL_ImageData* psImage = sRegion.Image()) {
        // The buffer's offset counts bytes, so it goes into the address and not into the rectangle.
        sSurface =
            DescribePackedRows(sObject, sOrigin.x + uSlice * sSide.uSlicePitch, sRegion.sExtent, psImage->ePixelFormat);
        // Replaces the rectangle made above. The surface spans the whole transfer, so a second
        // tile at x = 32768 is still reached through the rectangle.
        sRect = MakeRect(sTile.sAt.x, sTile.sAt.y, sTile.sExtent);
    } else {
        // Bytes serve as texels and the pitches give the surface its size. A row pitch of 256 and
        // a slice pitch of 4096 make it 256 by 16, and slice 2 starts 8192 bytes on. The origin
        // stays in the rectangle.
        sSurface = DescribePackedRows(sObject, uSlice * sSide.uSlicePitch,
                                      {sSide.uRowPitch, sSide.uSlicePitch / sSide.uRowPitch}, PixelFormat::R8);
    }
}

Flags<TQRequestFlag> GetProtection(const OCL_MemObject* psSource, const OCL_MemObject& sDest)
{
    // One protected object is enough to protect the operation. The source is null for fills.
    const cl_mem_flags uFlags = sDest.uFlags | (psSource ? psSource->uFlags : 0);
    return uFlags & CL_MEM_PROTECTED_QAV ? TQRequestFlag::Protected : Flags<TQRequestFlag>();
}

OCL_TQOperation OCL_SetupTQSurfaces(const OCL_CopyRegion& sRegion, const Tile& sTile, Flags<TQRequestFlag> uFlags)
{
    OCL_TQOperation sOperation{.uFlags = uFlags | GetProtection(sRegion.sSource.psObject, *sRegion.sDest.psObject)};
    DescribeSide(sRegion, sRegion.sDest, sTile, sOperation.sDest, sOperation.sRegion.sDest);
    // A fill has no source surface to describe, and its colour travels in the operation.
    // kFillColourSize bytes are taken whatever the pattern's own size.
    if (sRegion.IsFill()) {
        sOperation.uFlags |= TQRequestFlag::Fill;
        std::memcpy(sOperation.auFillColour.data(), sRegion.auPattern.data(), kFillColourSize);
    } else {
        DescribeSide(sRegion, sRegion.sSource, sTile, sOperation.sSource, sOperation.sRegion.sSource);
    }
    return sOperation;
}

// Cuts a run of bytes into blocks of whole rows, and a last short row.
template <typename AddBlock>
void CutIntoBlocks(uint64_t uSize, uint64_t uRowSize, AddBlock addBlock)
{
    // With 100000 bytes and rows of 32768, the first block is 32768 by 3 and covers 98304 bytes;
    // the second is 1696 by 1. A size of 0 adds no block. The row size must not be 0, as it is a
    // divisor.
    for (uint64_t uDone = 0; uDone < uSize;) {
        const uint64_t uLeft = uSize - uDone;
        // Limiting the height to kMaxTQSide splits long runs further: at the full row size one
        // block covers at most 1 GiB.
        const OCL_Extent sBlock{std::min(uLeft, uRowSize), std::clamp<uint64_t>(uLeft / uRowSize, 1, kMaxTQSide)};
        addBlock(uDone, sBlock);
        uDone += sBlock.uWidth * sBlock.uHeight;
    }
}

OCL_TQOperations OCL_SetupTQLinearCopy(const OCL_CopyRegion& sCopy, Flags<TQRequestFlag> uFlags)
{
    const OCL_MemObject& sSource = *sCopy.sSource.psObject;
    const OCL_MemObject& sDest = *sCopy.sDest.psObject;
    OCL_TQOperations operations;
    // Each block gets surfaces that start at its own address, which is why its rectangles start at
    // 0.
    CutIntoBlocks(sCopy.sExtent.uWidth, kMaxTQSide, [&](uint64_t uOffset, const OCL_Extent& sBlock) {
        operations.push_back({
            .uFlags = uFlags | GetProtection(&sSource, sDest),
            .sSource = DescribePackedRows(sSource, sCopy.sSource.ByteOffset() + uOffset, sBlock, PixelFormat::R8),
            .sDest = DescribePackedRows(sDest, sCopy.sDest.ByteOffset() + uOffset, sBlock, PixelFormat::R8),
            .sRegion = {.sSource = MakeRect(0, 0, sBlock), .sDest = MakeRect(0, 0, sBlock)},
        });
    });
    return operations;
}

// A surface has no way to describe rows that are not a whole number of texels apart, nor a buffer's missing chroma.
bool CanDescribe(const OCL_CopyRegion& sRegion)
{
    const OCL_ImageData* psOperand = sRegion.Image();
    return std::ranges::none_of(std::array{&sRegion.sSource, &sRegion.sDest}, [&](const OCL_TransferSide* psSide) {
        // The missing source of a fill cannot make the region indescribable.
        if (!psSide->psObject)
            return false;
        const OCL_ImageData* psImage = psSide->psObject->psImage.get();
        // A pitch of 100 bytes with 16-byte texels leaves 4 bytes over and is refused. A buffer is
        // refused when its pitch exceeds INT32_MAX or the image it faces is planar.
        return psImage ? OCL_GetImageRowPitch(*psImage, psSide->sPosition.uLevel) % psImage->uElementSize != 0
                       : psSide->uRowPitch > INT32_MAX || (psOperand && psOperand->IsPlanarYUV());
    });
}

} // namespace

OCL_TQOperations OCL_SetupTQRegionCopy(const OCL_CopyRegion& sRegion, Flags<TQRequestFlag> uFlags)
{
    const OCL_Extent& sExtent = sRegion.sExtent;
    // A single row between buffers needs no pitches, so it is cut as a plain run of bytes and
    // skips the test below.
    if (!sRegion.Image() && sExtent.uHeight == 1 && sExtent.uSlices == 1)
        return OCL_SetupTQLinearCopy(sRegion, uFlags);
    if (!CanDescribe(sRegion))
        return {};

    OCL_TQOperations operations;
    // A region 70000 wide, 10 high and 2 slices deep gives tiles at x = 0, 32768 and 65536, the
    // last 4464 wide, and so 6 operations. The slices of one tile follow each other before the
    // next tile begins.
    for (uint64_t x = 0; x < sExtent.uWidth; x += kMaxTQSide) {
        for (uint64_t y = 0; y < sExtent.uHeight; y += kMaxTQSide) {
            const OCL_Extent sTile{std::min(sExtent.uWidth - x, kMaxTQSide), std::min(sExtent.uHeight - y, kMaxTQSide)};
            for (uint64_t uSlice = 0; uSlice < sExtent.uSlices; ++uSlice)
                operations.push_back(OCL_SetupTQSurfaces(sRegion, {{x, y, uSlice}, sTile}, uFlags));
        }
    }
    return operations;
}

bool OCL_TransferQueueAccepts(const OCL_CopyRegion& sRegion)
{
    // Emptiness is tested first, so no surface is built for an empty region. The validated
    // operation is a single tile of full width and height at the first slice, and nothing is
    // submitted.
    return !sRegion.sExtent.IsEmpty() && CanDescribe(sRegion) &&
           OCL_ValidateTQOperation(OCL_SetupTQSurfaces(sRegion, {{}, sRegion.sExtent}, kTQPrepared));
}

// The pattern is a source of one row, which the copy stretches over every row of the destination.
OCL_TQOperations OCL_SetupTQPatternFill(const OCL_CopyRegion& sFill, const OCL_DeviceMemInfo& sPattern)
{
    const OCL_MemObject& sDest = *sFill.sDest.psObject;
    // The pattern size becomes both the source width and the row size, so each destination row
    // holds the pattern once.
    const auto uPatternSize = static_cast<uint32_t>(sFill.uPatternSize);
    const TQSurface sSource{.uDevAddr = sPattern.DevAddr(),
                            .hMemory = sPattern.psAllocation->hMemDesc,
                            .uWidth = uPatternSize,
                            .uHeight = 1,
                            .uStrideInTexels = uPatternSize,
                            .ePixelFormat = PixelFormat::R8};
    OCL_TQOperations operations;
    // Filling 1 MiB with a 4-byte pattern takes 262144 rows, which the height limit turns into 8
    // blocks of 32768 rows.
    CutIntoBlocks(sFill.sExtent.uWidth, uPatternSize, [&](uint64_t uOffset, const OCL_Extent& sBlock) {
        // The source surface is the same for each block; just the destination address moves on.
        operations.push_back({
            .uFlags = kTQPrepared | GetProtection(nullptr, sDest),
            .sSource = sSource,
            .sDest = DescribePackedRows(sDest, sFill.sDest.ByteOffset() + uOffset, sBlock, PixelFormat::R8),
            .sRegion = {.sSource = MakeRect(0, 0, {uPatternSize}), .sDest = MakeRect(0, 0, sBlock)},
        });
    });
    return operations;
}

OCL_TQOperations OCL_SetupTQMipLevels(const OCL_MipmapRegion& sMipmap)
{
    const OCL_MemObject& sDest = *sMipmap.psDest;
    const OCL_ImageData& sImage = *sDest.psImage;
    OCL_TQOperations operations;

    // Halves one level into the next, or copies it into the same level of another image.
    const auto addLevel = [&](const OCL_MemObject& sFrom, uint64_t uFromLevel, uint64_t uLevel, TQFilter eFilter) {
        const OCL_Extent sFromSize = OCL_GetImageLevelExtent(*sFrom.psImage, uFromLevel);
        const OCL_Extent sSize = OCL_GetImageLevelExtent(sImage, uLevel);
        // Array images use the requested range of slices. Otherwise the end is the depth of this
        // level, which can shrink from level to level.
        const uint64_t uEndSlice = sImage.uArraySize ? sMipmap.uFirstSlice + sMipmap.uSliceCount : sSize.uSlices;
        for (uint64_t uSlice = sMipmap.uFirstSlice; uSlice < uEndSlice; ++uSlice) {
            // The source slice is scaled by the two depths: going from 8 slices to 4, slice 3
            // reads slice 6. With equal depths the number stays the same.
            operations.push_back({
                .uFlags = GetProtection(&sFrom, sDest) | TQRequestFlag::BuiltAtSubmission,
                .sSource = OCL_SetupTQImageSurface(sFrom, uSlice * sFromSize.uSlices / sSize.uSlices, uFromLevel),
                .sDest = OCL_SetupTQImageSurface(sDest, uSlice, uLevel),
                .sRegion = {.sSource = MakeRect(0, 0, sFromSize), .sDest = MakeRect(0, 0, sSize)},
                .eFilter = eFilter,
            });
        }
    };

    // Must be queued first, as level 1 is then made from the destination's own level 0. Sizes
    // match, so point sampling is enough.
    if (sMipmap.bCopyFirst)
        addLevel(*sMipmap.psSource, 0, 0, TQFilter::Point);
    // Starts at level 1 at the earliest, because each level is read from the one before it.
    for (uint64_t uLevel = std::max<uint64_t>(sMipmap.uFirstLevel, 1); uLevel <= sMipmap.uLastLevel; ++uLevel) {
        // If the source has one level and is not copied, level 1 is made from it and level 2 from
        // the destination's new level 1. The operations therefore have to run in the order in
        // which they are added.
        const bool bFromSource = !sMipmap.bCopyFirst && uLevel <= sMipmap.psSource->psImage->uMipLevels;
        addLevel(bFromSource ? *sMipmap.psSource : sDest, uLevel - 1, uLevel,
                 sMipmap.eFilter == CL_MIPMAP_FILTER_ANY_QAV ? TQFilter::HalveLinear : TQFilter::HalveCubic);
    }
    return operations;
}
