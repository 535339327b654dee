/*
 * Carries out copies and fills with the CPU. OCL_SimulateTransfer locks the objects and hands the
 * region to Copy or Fill, which open an OCL_CPUView for each side they use and wrap it in an
 * Operand that turns coordinates into byte offsets. Linear copies go through OCL_StridedCopy in
 * pieces as long as the pitches allow, while a twiddled side leads to CopyTwiddled. The views must
 * close while the locks are held, since closing one records the write in its object.
 */
#include "opencl/memory/cpu_copy.h"

#include <algorithm>
#include <vector>

#include "common/services/arithmetic.h"
#include "common/texlayout/twiddle.h"
#include "common/texlayout/twiddle_address.h"
#include "opencl/memory/cpu_view.h"
#include "opencl/memory/dma.h"
#include "opencl/memory/fill_colour.h"

namespace {

// The index of a texel in a twiddled volume. Cubes of 4 x 4 x 4 follow each other in Morton order, in which a side
// takes part for as long as it has bits.
uint64_t OCL_Morton3DOffset(const OCL_ImagePosition& sAt, const OCL_Extent& sSize)
{
    constexpr uint32_t kCubeBits = 2;
    constexpr uint64_t kCubeMask = (1 << kCubeBits) - 1;
    uint64_t uIndex = TwiddleSquareIndex(sAt.x & kCubeMask, sAt.y & kCubeMask) | (sAt.uSlice & kCubeMask)
                                                                                     << 2 * kCubeBits;

    // In a volume of 8 x 8 x 8 the texels at x = 4, y = 4 and slice 4, with the other coordinates
    // 0, get the indices 64, 128 and 256. With a height of 4 the y axis has no bits left above the
    // cube, and slice 4 gets 128 instead.
    const std::pair<uint64_t, uint64_t> axes[] = {
        {sAt.x, sSize.uWidth}, {sAt.y, sSize.uHeight}, {sAt.uSlice, sSize.uSlices}};
    uint32_t uNextBit = 3 * kCubeBits;
    // The sides must be powers of two: one of 6 would count as having no bits left here, and texel
    // 4 would land on texel 0. The loop ends once no coordinate has higher bits, as these would
    // add only zeros.
    for (uint32_t uBit = kCubeBits; (sAt.x | sAt.y | sAt.uSlice) >> uBit != 0; ++uBit) {
        for (const auto& [uCoordinate, uSide] : axes) {
            if (uSide >> uBit > 1)
                uIndex |= (uCoordinate >> uBit & 1) << uNextBit++;
        }
    }
    return uIndex;
}

// Where the texels of one side of a transfer lie in its view. Coordinates count from the transfer's origin. In every
// layout the offset of a texel is that of its row plus that of its column.
class Operand {
public:
    // Keeps references to the view and the side, so both must outlive the operand. The slice pitch
    // is asked for the view's side, because the application's memory and the device copy of an
    // array can differ in it.
    Operand(const OCL_CPUView& sView, const OCL_TransferSide& sSide, uint64_t uElementSize)
        : view(sView), m_sSide(sSide), m_psImage(sSide.psObject ? sSide.psObject->psImage.get() : nullptr),
          m_uElementSize(uElementSize)
    {
        const uint64_t uLevel = sSide.sPosition.uLevel;
        m_uStart = m_psImage ? OCL_GetTexelOffset(*m_psImage, view.Pitches(), sSide.sPosition) : sSide.ByteOffset();
        uRowPitch = m_psImage ? OCL_GetImageRowPitch(*m_psImage, uLevel) : sSide.uRowPitch;
        uSlicePitch = m_psImage ? OCL_GetImageSlicePitch(*m_psImage, view.Pitches(), uLevel) : sSide.uSlicePitch;
    }

    const OCL_ImageData* Image() const { return m_psImage; }
    bool IsTwiddled() const { return m_psImage && m_psImage->eLayout != MemoryLayout::Linear; }

    // Equal width and height mean whole planes, which start at the origin in any region that lies
    // within the level. A layout that is neither Linear nor Twiddled fails here although
    // IsTwiddled accepts it, so it is copied texel by texel.
    bool CoversTwiddledPlanes(const OCL_Extent& sExtent) const
    {
        if (!m_psImage || m_psImage->eLayout != MemoryLayout::Twiddled)
            return false;
        const OCL_Extent sLevel = OCL_GetImageLevelExtent(*m_psImage, m_sSide.sPosition.uLevel);
        return sExtent.uWidth == sLevel.uWidth && sExtent.uHeight == sLevel.uHeight;
    }

    uint64_t RowOffset(uint64_t y, uint64_t uSlice) const
    {
        if (!IsTwiddled())
            return m_uStart + y * uRowPitch + uSlice * uSlicePitch;
        // m_uStart serves only the linear case. A twiddled row is worked out from the image's own
        // coordinates with x = 0, and the x of the origin comes in through ColumnOffsets.
        const OCL_ImagePosition& sOrigin = m_sSide.sPosition;
        return OCL_GetMipLevelOffset(*m_psImage, sOrigin.uLevel) +
               TwiddledOffset({0, sOrigin.y + y, sOrigin.uSlice + uSlice});
    }

    // The linear rows that follow uLumaRows rows, at a pitch of the row pitch / uPitchDivisor.
    Operand ChromaRows(uint64_t uLumaRows, uint64_t uPitchDivisor) const
    {
        // For 480 luma rows at a pitch of 640 and a divisor of 2, the result starts 307200 bytes
        // further on and has a pitch of 320.
        Operand chroma = *this;
        chroma.m_uStart += uLumaRows * uRowPitch;
        chroma.uRowPitch /= uPitchDivisor;
        return chroma;
    }

    // In a twiddled layout the bits of x and y take separate places in the index, so one table
    // fits every row. The linear table leaves out the origin's x because m_uStart already holds
    // it.
    std::vector<uint64_t> ColumnOffsets(uint64_t uWidth) const
    {
        std::vector<uint64_t> auOffsets(uWidth);
        for (uint64_t x = 0; x < uWidth; ++x)
            auOffsets[x] = IsTwiddled() ? TwiddledOffset({m_sSide.sPosition.x + x}) : x * m_uElementSize;
        return auOffsets;
    }

    const OCL_CPUView& view;
    uint64_t uRowPitch;
    uint64_t uSlicePitch;

private:
    uint64_t TwiddledOffset(const OCL_ImagePosition& sAt) const
    {
        const OCL_Extent sSize = OCL_GetTwiddledLevelExtent(*m_psImage, m_sSide.sPosition.uLevel);
        // A volume interleaves all three axes. Other images twiddle each slice by itself and place
        // the slices a pitch apart.
        if (m_psImage->eType == CL_MEM_OBJECT_IMAGE3D)
            return OCL_Morton3DOffset(sAt, sSize) * m_uElementSize;
        const uint32_t uIndex =
            TwiddleOffsetPow2(Low32(sAt.x), Low32(sAt.y), Low32(sSize.uWidth), Low32(sSize.uHeight));
        return uIndex * m_uElementSize + sAt.uSlice * uSlicePitch;
    }

    const OCL_TransferSide& m_sSide;
    const OCL_ImageData* m_psImage;
    uint64_t m_uElementSize;
    uint64_t m_uStart;
};

template <typename Action>
bool ForEachRow(const OCL_Extent& sExtent, Action action)
{
    for (uint64_t uSlice = 0; uSlice < sExtent.uSlices; ++uSlice) {
        for (uint64_t y = 0; y < sExtent.uHeight; ++y) {
            if (!action(y, uSlice))
                return false;
        }
    }
    return true;
}

// Large pieces between host memory and an image in video memory are worth a DMA transfer.
bool MovePieceByDMA(const Operand& sDest, uint64_t uDest, const Operand& sSource, uint64_t uSource, uint64_t uSize)
{
    const bool bToImage = sDest.Image() && !sSource.view.Object();
    if (!bToImage && !(sSource.Image() && !sDest.view.Object()))
        return false;

    const OCL_CPUView& sImageView = bToImage ? sDest.view : sSource.view;
    OCL_MemObject& sImage = *sImageView.Object();
    // False means that the CPU should move the piece, not that the transfer failed. Small pieces
    // are turned down, as are images whose bytes are staged, in the application's memory or in Gtt
    // memory.
    if (uSize <= OCL_GetSettings().uDMAMinRead || !sImage.psContext->psDevice->hDMAContext || sImageView.IsStaged() ||
        OCL_GetMemObjectUserHostPtr(sImage) || OCL_GetMemObjectDeviceMem(sImage).eMemoryType == OCL_MemoryType::Gtt)
        return false;

    if (bToImage ? OCL_PCIEDMATransfer(kPCIeToDevice.Raw(), sSource.view.Data(), &sImage, uSource, uDest, uSize)
                 : OCL_PCIEDMATransfer(kPCIeToHost.Raw(), sDest.view.Data(), &sImage, uDest, uSource, uSize))
        return true;
    // Only logged, because the caller then moves the same piece with the CPU.
    NJ_ERROR("[OCL PCIE DMA] Transfer failed in OCL_StridedCopy");
    return false;
}

// The extent's width is in bytes. Rows and slices that follow each other on both sides move as one piece.
bool OCL_StridedCopy(const Operand& sDest, const Operand& sSource, OCL_Extent sExtent)
{
    // With 16 rows of 256 bytes and a pitch of 256 on both sides, the rows become one piece of
    // 4096 bytes. If both slice pitches are 4096 too, 4 slices become one piece of 16384. A larger
    // pitch on either side means gaps between the rows, which a single piece would overwrite or
    // copy along, so nothing is merged.
    const auto merge = [&](uint64_t& uCount, uint64_t uDestPitch, uint64_t uSourcePitch) {
        if (uDestPitch == sExtent.uWidth && uSourcePitch == sExtent.uWidth)
            sExtent.uWidth *= std::exchange(uCount, 1);
    };
    merge(sExtent.uHeight, sDest.uRowPitch, sSource.uRowPitch);
    // Slices can join only when the width is by now that of a whole slice, so the rows must have
    // merged or there is just one.
    if (sExtent.uHeight == 1)
        merge(sExtent.uSlices, sDest.uSlicePitch, sSource.uSlicePitch);

    const uint64_t uSize = sExtent.uWidth;
    return ForEachRow(sExtent, [&](uint64_t y, uint64_t uSlice) {
        const uint64_t uDest = sDest.RowOffset(y, uSlice);
        const uint64_t uSource = sSource.RowOffset(y, uSlice);
        if (MovePieceByDMA(sDest, uDest, sSource, uSource, uSize))
            return true;
        if (!sDest.view.BeginWrite(uDest, uSize) || !sSource.view.BeginRead(uSource, uSize))
            return false;
        // Both sides may lie in the same buffer, and memmove lets the two ranges of a piece
        // overlap.
        std::memmove(sDest.view.Data() + uDest, sSource.view.Data() + uSource, uSize);
        return sDest.view.EndWrite(uDest, uSize);
    });
}

// Only a linear side can be staged, so the ranges that are announced here are right wherever they matter.
bool CopyTexelByTexel(const Operand& sDest, const Operand& sSource, const OCL_Extent& sExtent, uint64_t uElementSize)
{
    const std::vector<uint64_t> auDestColumns = sDest.ColumnOffsets(sExtent.uWidth);
    const std::vector<uint64_t> auSourceColumns = sSource.ColumnOffsets(sExtent.uWidth);
    const uint64_t uRowSize = sExtent.uWidth * uElementSize;
    return ForEachRow(sExtent, [&](uint64_t y, uint64_t uSlice) {
        const uint64_t uDest = sDest.RowOffset(y, uSlice);
        const uint64_t uSource = sSource.RowOffset(y, uSlice);
        if (!sDest.view.BeginWrite(uDest, uRowSize) || !sSource.view.BeginRead(uSource, uRowSize))
            return false;
        for (uint64_t x = 0; x < sExtent.uWidth; ++x) {
            std::memcpy(sDest.view.Data() + uDest + auDestColumns[x],
                        sSource.view.Data() + uSource + auSourceColumns[x], uElementSize);
        }
        return sDest.view.EndWrite(uDest, uRowSize);
    });
}

bool CopyTwiddled(const Operand& sDest, const Operand& sSource, const OCL_Extent& sExtent, uint64_t uElementSize)
{
    const Operand& sTwiddled = sDest.IsTwiddled() ? sDest : sSource;
    const Operand& sOther = sDest.IsTwiddled() ? sSource : sDest;
    // The library converts whole planes between a twiddled and a linear side and announces no
    // ranges, so it cannot serve a staged view. It takes the linear stride in texels as 32 bits: a
    // pitch of 256 with 4-byte texels gives 64, while a pitch of 100 with 16-byte texels leaves a
    // remainder of 4 and goes texel by texel.
    if (!sTwiddled.CoversTwiddledPlanes(sExtent) || sOther.IsTwiddled() || sOther.view.IsStaged() ||
        sOther.uRowPitch % uElementSize != 0 || sOther.uRowPitch > UINT32_MAX)
        return CopyTexelByTexel(sDest, sSource, sExtent, uElementSize);

    const auto convert = sDest.IsTwiddled() ? QAVTwiddleTexture : QAVUnTwiddleTexture;
    return ForEachRow({.uSlices = sExtent.uSlices}, [&](uint64_t, uint64_t uSlice) {
        return convert(sTwiddled.Image()->ePixelFormat, Low32(sExtent.uWidth), Low32(sExtent.uHeight),
                       Low32(sOther.uRowPitch / uElementSize), sDest.view.Data() + sDest.RowOffset(0, uSlice),
                       sSource.view.Data() + sSource.RowOffset(0, uSlice));
    });
}

// The chroma rows of a planar image follow its luma rows. A buffer need only hold the luma rows.
bool MovesChroma(const OCL_CopyRegion& sCopy, const OCL_ImageData* psImage)
{
    if (!psImage || !psImage->IsPlanarYUV())
        return false;

    // A height of 480 needs 720 rows, or 460800 bytes at a pitch of 640. A buffer of 307200 bytes
    // holds just the luma, and the chroma is then left out without an error. Host memory has no
    // known size and is not checked.
    const uint64_t uRows = sCopy.sExtent.uHeight + sCopy.sExtent.uHeight / 2;
    for (const OCL_TransferSide* psSide : {&sCopy.sSource, &sCopy.sDest}) {
        const OCL_MemObject* psObject = psSide->psObject;
        if (psObject && psObject->IsBuffer() &&
            !RangeFits(psSide->ByteOffset(), uRows * psSide->uRowPitch, psObject->uSize))
            return false;
    }
    return true;
}

bool CopyRows(const Operand& sDest, const Operand& sSource, const OCL_CopyRegion& sCopy, uint64_t uElementSize)
{
    const OCL_Extent& sExtent = sCopy.sExtent;
    if (!OCL_StridedCopy(sDest, sSource, {sExtent.uWidth * uElementSize, sExtent.uHeight, sExtent.uSlices}))
        return false;
    if (!MovesChroma(sCopy, sCopy.Image()))
        return true;
    const OCL_ChromaRows sChroma = OCL_GetChromaRows(*sCopy.Image(), sExtent);
    return OCL_StridedCopy(sDest.ChromaRows(sExtent.uHeight, sChroma.uPitchDivisor),
                           sSource.ChromaRows(sExtent.uHeight, sChroma.uPitchDivisor),
                           {sChroma.uBytes, sChroma.uCount, sExtent.uSlices});
}

bool Copy(const OCL_CommandQueue* psQueue, const OCL_CopyRegion& sCopy)
{
    OCL_CPUView sDestView;
    OCL_CPUView sSourceView;
    if (!sDestView.Open(psQueue, sCopy.sDest, OCL_CPUView::Access::Write) ||
        !sSourceView.Open(psQueue, sCopy.sSource, OCL_CPUView::Access::Read))
        return false;

    const OCL_ImageData* psImage = sCopy.Image();
    // Without an image the width counts bytes, so an element size of 1 lets buffers and images
    // share the code.
    const uint64_t uElementSize = psImage ? psImage->uElementSize : 1;
    const Operand sDest(sDestView, sCopy.sDest, uElementSize);
    const Operand sSource(sSourceView, sCopy.sSource, uElementSize);
    if (sDest.IsTwiddled() || sSource.IsTwiddled())
        return CopyTwiddled(sDest, sSource, sCopy.sExtent, uElementSize);

    if (CopyRows(sDest, sSource, sCopy, uElementSize))
        return true;
    // A failed copy between two images is reported as a write, because the destination is tested
    // first.
    if (!psImage)
        NJ_ERROR("[OCL AXI DMA] Transfer failed in OCL_SimulateCopyBufferRect");
    else if (sDest.Image())
        NJ_ERROR("%s: Could not simulate write image", "OCL_SimulateCopyBufferToImage");
    else
        NJ_ERROR("%s: Could not simulate read image", "OCL_SimulateCopyImageToBuffer");
    return false;
}

bool Fill(const OCL_CommandQueue* psQueue, const OCL_CopyRegion& sFill)
{
    OCL_CPUView sView;
    if (!sView.Open(psQueue, sFill.sDest, OCL_CPUView::Access::Write))
        return false;

    const OCL_ImageData* psImage = sFill.Image();
    const OCL_Texel texel = psImage ? OCL_PackFillColour(psImage->sFormat, sFill.Pattern()) : OCL_Texel{};
    const uint64_t uElementSize = psImage ? psImage->uElementSize : 1;
    // The span points into texel, which therefore has to live as long as the fill. An image uses
    // only the first element's worth of the packed colour; a buffer repeats the pattern as it was
    // given.
    const std::span<const uint8_t> pattern = psImage ? std::span(texel).first(uElementSize) : sFill.Pattern();

    const Operand sDest(sView, sFill.sDest, uElementSize);
    const std::vector<uint64_t> auColumns = sDest.ColumnOffsets(sDest.IsTwiddled() ? sFill.sExtent.uWidth : 0);
    const uint64_t uRowSize = sFill.sExtent.uWidth * uElementSize;
    return ForEachRow(sFill.sExtent, [&](uint64_t y, uint64_t uSlice) {
        const uint64_t uRow = sDest.RowOffset(y, uSlice);
        // A twiddled view is not staged, so its scattered texels are written without announcing a
        // range.
        if (sDest.IsTwiddled()) {
            for (const uint64_t uColumn : auColumns)
                std::ranges::copy(pattern, sView.Data() + uRow + uColumn);
            return true;
        }
        if (!sView.BeginWrite(uRow, uRowSize))
            return false;
        OCL_FillBytes(sView.Data() + uRow, uRowSize, pattern);
        return sView.EndWrite(uRow, uRowSize);
    });
}

// The CPU copies only whole rows from the start of a buffer into an image. The transfer queue serves the rest.
bool IsPartialBufferToImageCopy(const OCL_CopyRegion& sCopy)
{
    const OCL_MemObject* psSource = sCopy.sSource.psObject;
    const OCL_MemObject* psDest = sCopy.sDest.psObject;
    return psSource && psSource->IsBuffer() && psDest && psDest->IsImage() &&
           (sCopy.sSource.ByteOffset() != 0 ||
            sCopy.sExtent.uWidth != OCL_GetImageLevelExtent(*psDest->psImage, sCopy.sDest.sPosition.uLevel).uWidth);
}

} // namespace

void OCL_FillBytes(uint8_t* pvDest, uint64_t uSize, std::span<const uint8_t> pattern)
{
    // One repeated byte needs no block. The pattern must not be empty, as its first byte is read.
    if (std::ranges::all_of(pattern, [&](uint8_t uByte) { return uByte == pattern.front(); })) {
        std::memset(pvDest, pattern.front(), uSize);
        return;
    }

    // The destination may be uncached, so the repeats are gathered on the stack and never read back.
    uint8_t auBlock[3072];
    // The block holds whole patterns, so each copy of it starts in step. For 4096 bytes of a mixed
    // 16-byte pattern it is 3072 bytes long and is copied once in full and once for the last 1024
    // bytes.
    const uint64_t uBlockSize = std::min<uint64_t>(uSize, AlignDown(sizeof(auBlock), pattern.size()));
    for (uint64_t uOffset = 0; uOffset < uBlockSize; uOffset += pattern.size())
        std::ranges::copy(pattern, auBlock + uOffset);
    for (uint64_t uOffset = 0; uOffset < uSize; uOffset += uBlockSize)
        std::memcpy(pvDest + uOffset, auBlock, std::min(uBlockSize, uSize - uOffset));
}

cl_int OCL_SimulateTransfer(const OCL_CommandQueue* psQueue, const OCL_CopyRegion& sRegion)
{
    if (sRegion.sExtent.IsEmpty())
        return CL_SUCCESS;
    if (IsPartialBufferToImageCopy(sRegion))
        return CL_INVALID_VALUE;

    const OCL_MemObject* psDest = sRegion.sDest.psObject;
    const OCL_MemObject* psSource = sRegion.sSource.psObject;
    // At least one side must be an object; if the other is host memory, the same object is passed
    // twice. The lock outlives the views inside Copy and Fill, whose destructors still change the
    // object's state.
    const OCL_MemObjectPairLock lock(psDest ? *psDest : *psSource, psSource ? *psSource : *psDest);
    return (sRegion.IsFill() ? Fill(psQueue, sRegion) : Copy(psQueue, sRegion)) ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}
