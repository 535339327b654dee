/*
 * Turns the viewport, the scissor box and the drawable into one rectangle of render target pixels,
 * then records it in two forms: a table entry exact to the pixel and clip words that count in
 * tiles. The surface remembers the rectangle last recorded, so an unchanged one costs no table
 * space. Draws and clears share that memory, and a flag on the context tells the next draw to work
 * out its rectangle again after a clear, a reset or a failed append.
 */
#include "gles1/draw/scissor_region.h"

#include "common/services/arithmetic.h"
#include "gles1/draw/buffer_writes.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"

#include <algorithm>

namespace {

// A half-open range of columns or rows, wide enough for any origin plus any size.
struct Range {
    int64_t iStart;
    int64_t iEnd;

    Range Within(Range sOther) const
    {
        const int64_t iFrom = std::max(iStart, sOther.iStart);
        // The end never falls before the start, so ranges that don't meet give an empty one: 0 to
        // 10 within 20 to 30 becomes 20 to 20, whose size is 0 instead of a wrapped difference.
        return {iFrom, std::max(iFrom, std::min(iEnd, sOther.iEnd))};
    }
    uint32_t Size() const { return static_cast<uint32_t>(iEnd - iStart); }
};

Range RangeAt(int64_t iStart, int64_t iSize)
{
    return {iStart, iStart + iSize};
}

Range ClampToDrawable(Range sRange, int64_t iSize)
{
    // A range wholly outside collapses onto the nearer edge: -20 to -5 becomes 0 to 0.
    return {std::clamp<int64_t>(sRange.iStart, 0, iSize), std::clamp<int64_t>(sRange.iEnd, 0, iSize)};
}

ScissorRect WholeDrawable(const DrawableParams& sParams)
{
    return {sParams.uOriginX, sParams.uOriginY, sParams.uWidth, sParams.uHeight};
}

// Cuts a rectangle of GL window coordinates to the scissor box and the drawable, and places it in the render target.
ScissorRect CalcScissorRegion(const GLES1Context& gc, Range sColumns, Range sRows)
{
    const DrawableParams& sParams = *gc.psDrawParams;
    if (gc.uEnables.Any(Enable::ScissorTest)) {
        if (gc.sScissor.iWidth == 0 || gc.sScissor.iHeight == 0)
            return {};
        sColumns = sColumns.Within(RangeAt(gc.sScissor.iX, gc.sScissor.uLimitedWidth));
        sRows = sRows.Within(RangeAt(gc.sScissor.iY, gc.sScissor.uLimitedHeight));
    }
    // Flipping swaps the two ends: with a height of 100, rows 10 to 30 become 70 to 90. It comes
    // before the clamp, while rows may still lie outside the drawable.
    if (gc.sFramebuffer.bInvertY)
        sRows = {sParams.uHeight - sRows.iEnd, sParams.uHeight - sRows.iStart};

    sColumns = ClampToDrawable(sColumns, sParams.uWidth);
    sRows = ClampToDrawable(sRows, sParams.uHeight);
    return {sParams.uOriginX + static_cast<uint32_t>(sColumns.iStart),
            sParams.uOriginY + static_cast<uint32_t>(sRows.iStart), sColumns.Size(), sRows.Size()};
}

uint32_t TileRange(uint32_t uStart, uint32_t uSize)
{
    using namespace hw::RegionClip;
    // The last tile is inclusive. With tiles of 16 pixels, start 10 and size 30 end at 40, which
    // gives tiles 0 to 2. An end of 0 would wrap, so callers keep empty rectangles away.
    return FirstTile(uStart / kTileSize) | LastTile(DivCeil(uStart + uSize, kTileSize) - 1);
}

void SetupRegionClipWords(RenderSurface& sSurface, const ScissorRect& sRect)
{
    const bool bEmpty = sRect.uWidth == 0 || sRect.uHeight == 0;
    sSurface.auRegionClip[0] = hw::RegionClip::Enable(true) | (bEmpty ? 0 : TileRange(sRect.uX, sRect.uWidth));
    sSurface.auRegionClip[1] = bEmpty ? 0 : TileRange(sRect.uY, sRect.uHeight);
}

uint32_t PixelRange(uint32_t uStart, uint32_t uSize)
{
    return hw::ScissorRange::Start(uStart) | hw::ScissorRange::End(uStart + uSize);
}

bool SetupScissorRegion(GLES1Context& gc, const ScissorRect& sRect)
{
    RenderSurface& sSurface = *gc.psRenderSurface;
    if (sRect == sSurface.auScissorRect)
        return true;

    const hw::ScissorEntry sEntry{PixelRange(sRect.uX, sRect.uWidth), PixelRange(sRect.uY, sRect.uHeight)};
    const std::optional<uint32_t> uIndex = AppendTableEntry(gc, CBufKind::SCISSOR, sEntry);
    if (!uIndex)
        return false;

    // The surface changes after the append has succeeded, so a failure leaves the old rectangle in
    // place and the next attempt isn't mistaken for a repeat.
    sSurface.uScissorIndex = *uIndex;
    sSurface.auScissorRect = sRect;
    sSurface.bScissorFull = sRect == WholeDrawable(*gc.psDrawParams);
    SetupRegionClipWords(sSurface, sRect);
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_REGION_CLIP;
    return true;
}

} // namespace

bool IsScissorLimiting(const GLES1Context& gc)
{
    return gc.uEnables.Any(Enable::ScissorTest) && !gc.bScissorCoversDrawable;
}

void ResetScissorRegion(GLES1Context& gc)
{
    // Differs from the all-zero rectangle of an empty scissor box, so even that one gets an entry
    // of its own after a reset.
    constexpr ScissorRect kNoRect{~0u, ~0u, 0, 0};
    const DrawableParams& sParams = *gc.psDrawParams;
    RenderSurface& sSurface = *gc.psRenderSurface;

    SetupRegionClipWords(sSurface, {0, 0, sParams.uOriginX + sParams.uWidth, sParams.uOriginY + sParams.uHeight});
    sSurface.auScissorRect = kNoRect;
    sSurface.bScissorFull = false;
    gc.bScissorChanged = true;
}

bool UpdateScissorRegion(GLES1Context& gc)
{
    if (!gc.bScissorChanged)
        return true;

    const ViewportState& sViewport = gc.sViewport;
    const ScissorRect sRect =
        gc.bViewportCoversDrawable && !IsScissorLimiting(gc)
            ? WholeDrawable(*gc.psDrawParams)
            : CalcScissorRegion(gc, RangeAt(sViewport.iX, sViewport.uWidth), RangeAt(sViewport.iY, sViewport.uHeight));
    gc.bScissorChanged = !SetupScissorRegion(gc, sRect);
    return !gc.bScissorChanged;
}

bool SetupScissorRegionForClear(GLES1Context& gc)
{
    const DrawableParams& sParams = *gc.psDrawParams;
    // The clear's rectangle leaves out the viewport, so the next draw can't rely on it.
    gc.bScissorChanged = true;
    return SetupScissorRegion(gc, IsScissorLimiting(gc)
                                      ? CalcScissorRegion(gc, {0, sParams.uWidth}, {0, sParams.uHeight})
                                      : WholeDrawable(sParams));
}
