/*
 * Turns the viewport, depth range and scissor box that the application sets into the scale and
 * offset values that the hardware takes, and tracks whether each box covers the current drawable.
 * The entry points check their arguments and pass changed boxes to the Store functions, which save
 * them and then recompute what depends on them. Viewport and depth range meet in one
 * ViewportTransform, each rewriting its own part. The transform and both coverage flags also
 * depend on gc.psDrawParams, which must be set before any of this runs.
 */
#include "gles1/context/viewport.h"

#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxOffsetScissorSize = 24575;

// The box comes in as 64-bit values so that iX + iWidth can't overflow, as 2147483647 + 1 would in
// 32 bits.
bool CoversDrawable(const DrawableParams& sParams, int64_t iX, int64_t iY, int64_t iWidth, int64_t iHeight)
{
    return iX <= sParams.uOriginX && iY <= sParams.uOriginY && iX + iWidth >= sParams.uOriginX + sParams.uWidth &&
           iY + iHeight >= sParams.uOriginY + sParams.uHeight;
}

void UpdateViewportCoverage(GLES1Context& gc)
{
    const ViewportState& sBox = gc.sViewport;
    gc.bViewportCoversDrawable = CoversDrawable(*gc.psDrawParams, sBox.iX, sBox.iY, sBox.uWidth, sBox.uHeight);
    gc.bScissorChanged = true;
}

void UpdateScissorCoverage(GLES1Context& gc)
{
    const ScissorState& sBox = gc.sScissor;
    gc.bScissorCoversDrawable = CoversDrawable(*gc.psDrawParams, sBox.iX, sBox.iY, sBox.iWidth, sBox.iHeight);
    gc.bScissorChanged = true;
}

void StoreTransform(GLES1Context& gc, const ViewportTransform& sTransform)
{
    // An unchanged transform raises no emit flag, so setting the same values again costs no new
    // hardware state.
    if (gc.sViewport.sTransform == sTransform)
        return;
    gc.sViewport.sTransform = sTransform;
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_VIEWPORT;
}

void StoreViewport(GLES1Context& gc, GLint iX, GLint iY, uint32_t uWidth, uint32_t uHeight)
{
    ViewportState& sViewport = gc.sViewport;
    sViewport.iX = iX;
    sViewport.iY = iY;
    sViewport.uWidth = uWidth;
    sViewport.uHeight = uHeight;
    // Both updates read the fields just stored, so they have to follow the assignments.
    UpdateViewportTransform(gc);
    UpdateViewportCoverage(gc);
}

// The limit holds only for a box that starts above zero: a size of 30000 stays 30000 at origin 0
// but becomes 24575 at origin 1. iSize must not be negative, or the cast would make it huge.
uint32_t LimitScissorSize(GLint iOrigin, GLsizei iSize)
{
    const auto uSize = static_cast<uint32_t>(iSize);
    return iOrigin > 0 ? std::min(uSize, kMaxOffsetScissorSize) : uSize;
}

void StoreScissor(GLES1Context& gc, GLint iX, GLint iY, GLsizei iWidth, GLsizei iHeight)
{
    // Keeps the sizes as passed beside the limited ones; glScissor compares new calls with the
    // former.
    gc.sScissor = {iX, iY, iWidth, iHeight, LimitScissorSize(iX, iWidth), LimitScissorSize(iY, iHeight)};
    UpdateScissorCoverage(gc);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_RENDERSTATE;
}

void SetDepthRange(GLES1Context& gc, float fNear, float fFar)
{
    ViewportState& sViewport = gc.sViewport;
    sViewport.fNear = ClampToUnit(fNear);
    sViewport.fFar = ClampToUnit(fFar);

    // Works on a copy, which keeps the X and Y terms and lets StoreTransform compare old with new.
    // A range of 0.25 to 0.75 gives offset 0.5 and scale 0.25, so depths -1 and 1 land on 0.25 and
    // 0.75. A reversed range gives a negative scale.
    ViewportTransform sTransform = sViewport.sTransform;
    sTransform.fZOffset = (sViewport.fFar + sViewport.fNear) / 2;
    sTransform.fZScale = (sViewport.fFar - sViewport.fNear) / 2;
    StoreTransform(gc, sTransform);
}

} // namespace

void UpdateViewportTransform(GLES1Context& gc)
{
    const ViewportState& sViewport = gc.sViewport;
    const DrawableParams& sParams = *gc.psDrawParams;
    const float fHalfWidth = float(sViewport.uWidth) / 2;
    const float fHalfHeight = float(sViewport.uHeight) / 2;
    const float fCentreY = float(sViewport.iY) + fHalfHeight;
    const bool bInvertY = gc.sFramebuffer.bInvertY;

    ViewportTransform sTransform = sViewport.sTransform;
    sTransform.fXScale = fHalfWidth;
    sTransform.fXOffset = float(sViewport.iX) + fHalfWidth + float(sParams.uOriginX);
    // Inverting negates the scale and measures the centre from the drawable's far edge. With
    // origin 0, drawable height 480, iY 10 and height 100, the centre is 60, the offset 420 and
    // the scale -50, so the viewport's lower edge lands on 470.
    sTransform.fYScale = bInvertY ? -fHalfHeight : fHalfHeight;
    sTransform.fYOffset =
        bInvertY ? float(sParams.uOriginY + sParams.uHeight) - fCentreY : float(sParams.uOriginY) + fCentreY;
    StoreTransform(gc, sTransform);
}

void UpdateDrawableCoverage(GLES1Context& gc)
{
    // The transform isn't touched here, though it reads the same draw parameters;
    // UpdateViewportTransform does that.
    UpdateViewportCoverage(gc);
    UpdateScissorCoverage(gc);
}

void InitViewportAndScissor(GLES1Context& gc, uint32_t uWidth, uint32_t uHeight)
{
    StoreViewport(gc, 0, 0, uWidth, uHeight);
    StoreScissor(gc, 0, 0, static_cast<GLsizei>(uWidth), static_cast<GLsizei>(uHeight));
    SetDepthRange(gc, 0.0f, 1.0f);
}

NJ_EXPORT void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    WithContext([&](GLES1Context& gc) {
        if (width < 0 || height < 0)
            return SetError(gc, GL_INVALID_VALUE);

        // Capping comes before the comparison, so repeating an oversized call counts as no change.
        // The casts rely on the sign check above.
        const uint32_t uWidth = std::min(static_cast<uint32_t>(width), kMaxViewportSize);
        const uint32_t uHeight = std::min(static_cast<uint32_t>(height), kMaxViewportSize);
        const ViewportState& sOld = gc.sViewport;
        if (x != sOld.iX || y != sOld.iY || uWidth != sOld.uWidth || uHeight != sOld.uHeight)
            StoreViewport(gc, x, y, uWidth, uHeight);
    });
}

NJ_EXPORT void glScissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    WithContext([&](GLES1Context& gc) {
        if (width < 0 || height < 0)
            return SetError(gc, GL_INVALID_VALUE);

        const ScissorState& sOld = gc.sScissor;
        if (x != sOld.iX || y != sOld.iY || width != sOld.iWidth || height != sOld.iHeight)
            StoreScissor(gc, x, y, width, height);
    });
}

NJ_EXPORT void glDepthRangef(GLfloat n, GLfloat f)
{
    WithContext([&](GLES1Context& gc) { SetDepthRange(gc, n, f); });
}

NJ_EXPORT void glDepthRangex(GLfixed n, GLfixed f)
{
    // GLfixed is 16.16, so 32768 becomes 0.5; clamping follows in SetDepthRange.
    WithContext([&](GLES1Context& gc) { SetDepthRange(gc, FixedToFloat(n), FixedToFloat(f)); });
}
