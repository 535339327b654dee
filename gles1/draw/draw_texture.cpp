// glDrawTex: a screen-aligned rectangle that shows the crop rectangle of each enabled unit's texture.
#include "common/services/log.h"
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/emit.h"
#include "gles1/draw/start_of_frame.h"
#include "gles1/draw/validate.h"
#include "gles1/draw/vertex_fetch.h"
#include "gles1/texture/texture_object.h"

#include <algorithm>

namespace {

struct Interval {
    float fFrom;
    float fTo;
};

// One axis of the rectangle, in window coordinates.
struct Axis {
    Axis(float fRectStart, float fRectSize, uint32_t uDrawableSize)
        : fStart(fRectStart),
          fSize(fRectSize), sVisible{std::max(fRectStart, 0.0f),
                                     std::min(fRectStart + fRectSize, static_cast<float>(uDrawableSize))}
    {}

    bool IsVisible() const { return sVisible.fFrom < sVisible.fTo; }

    Interval TextureCoordinates(int32_t iCropStart, int32_t iCropSize, uint32_t uTextureSize) const
    {
        const auto at = [&](float fWindow) {
            const float fTexel =
                static_cast<float>(iCropSize) / fSize * (fWindow - fStart) + static_cast<float>(iCropStart);
            return fTexel / static_cast<float>(uTextureSize);
        };
        return {at(sVisible.fFrom), at(sVisible.fTo)};
    }

    float fStart;
    float fSize;
    Interval sVisible;
};

DrawTextureVertices::Corners CornersOf(Interval sX, Interval sY, float fZ)
{
    return {
        {{sX.fFrom, sY.fFrom, fZ, 1}, {sX.fFrom, sY.fTo, fZ, 1}, {sX.fTo, sY.fFrom, fZ, 1}, {sX.fTo, sY.fTo, fZ, 1}}};
}

DrawTextureVertices::Corners Positions(const GLES1Context& gc, const Axis& sX, const Axis& sY, float fZ)
{
    const DrawableParams& sParams = *gc.psDrawParams;
    const auto column = [&](float fX) { return static_cast<float>(sParams.uOriginX) + fX; };
    const auto row = [&](float fY) {
        return static_cast<float>(sParams.uOriginY) +
               (gc.sFramebuffer.bInvertY ? static_cast<float>(sParams.uHeight) - fY : fY);
    };
    const float fDepth = gc.sViewport.fNear + (gc.sViewport.fFar - gc.sViewport.fNear) * ClampToUnit(fZ);
    return CornersOf({column(sX.sVisible.fFrom), column(sX.sVisible.fTo)},
                     {row(sY.sVisible.fFrom), row(sY.sVisible.fTo)}, fDepth);
}

DrawTextureVertices::Corners Coordinates(const TextureObject& sTexture, const Axis& sX, const Axis& sY)
{
    const auto [iU, iV, iWidth, iHeight] = sTexture.aiCropRect;
    const TextureLevel& sBase = sTexture.Level(0, 0);
    return CornersOf(sX.TextureCoordinates(iU, iWidth, sBase.uWidth), sY.TextureCoordinates(iV, iHeight, sBase.uHeight),
                     0);
}

bool WriteVertices(GLES1Context& gc, const Axis& sX, const Axis& sY, float fZ)
{
    const EnabledTextureUnits& sUnits = gc.sDraw.sUnits;
    DrawTextureVertices sVertices{gc.sArrays.aafCurrent[kAttribColour], Positions(gc, sX, sY, fZ), {}};
    for (uint32_t uSlot = 0; uSlot < sUnits.uEnabledUnitCount; uSlot++) {
        const uint32_t uUnit = sUnits.auEnabledUnit[uSlot];
        sVertices.aaafCoordinates[uSlot] = Coordinates(gc.sTexture.Bound(uUnit, sUnits.auUnitTarget[uUnit]), sX, sY);
    }

    const size_t uBytes = offsetof(DrawTextureVertices, aaafCoordinates) +
                          sUnits.uEnabledUnitCount * sizeof(DrawTextureVertices::Corners);
    const auto uDwords = static_cast<uint32_t>(uBytes / kDwordBytes);
    uint32_t* puSpace = CBUF_GetBufferSpace(gc.apsBuffers, uDwords, CBufKind::VERTEX_DATA);
    if (!puSpace) {
        NJ_ERROR("DrawTexture: Can't get vertex buffer space");
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    std::memcpy(puSpace, &sVertices, uBytes);
    CBUF_UpdateBufferPos(gc.apsBuffers, uDwords, CBufKind::VERTEX_DATA);
    gc.sDraw.uDrawTextureVertices = CBUF_GetBufferDeviceAddress(gc.apsBuffers, puSpace, CBufKind::VERTEX_DATA);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER;
    return true;
}

void DrawTexture(GLES1Context& gc, float fX, float fY, float fZ, float fWidth, float fHeight)
{
    if (fWidth <= 0.0f || fHeight <= 0.0f)
        return SetError(gc, GL_INVALID_VALUE);
    if (!RequireCompleteFramebuffer(gc))
        return;

    const DrawLocks lock = LockForDraw(gc);
    if (!lock.IsHeld()) {
        NJ_ERROR("DrawTexture: Can't prepare to draw");
        return;
    }
    const Axis sX(fX, fWidth, gc.psDrawParams->uWidth);
    const Axis sY(fY, fHeight, gc.psDrawParams->uHeight);
    if (!sX.IsVisible() || !sY.IsVisible())
        return;

    if (gc.sDraw.uPrimitiveType != PrimitiveType::DrawTexture)
        ChangePrimitiveType(gc, PrimitiveType::DrawTexture);
    if (ValidateState(gc) != DrawResult::Ok || gc.sDraw.sUnits.uEnabledUnitCount == 0 || !WriteVertices(gc, sX, sY, fZ))
        return;

    constexpr uint32_t kCornerCount = std::tuple_size_v<DrawTextureVertices::Corners>;
    WriteDCEDrawPrimitive(gc, hw::Topology::TriangleStrip, hw::DrawArguments{.uVertexCount = kCornerCount});
    CheckVertexIndexSpace(gc);
}

template <typename T>
float Plain(T value)
{
    return static_cast<float>(value);
}

// The values are x, y, z, width and height.
template <typename T>
void DrawTex(const T* pValues, float (*pfnConvert)(T) = Plain<T>)
{
    WithContext([&](GLES1Context& gc) {
        DrawTexture(gc, pfnConvert(pValues[0]), pfnConvert(pValues[1]), pfnConvert(pValues[2]), pfnConvert(pValues[3]),
                    pfnConvert(pValues[4]));
    });
}

} // namespace

void glDrawTexsOES(GLshort x, GLshort y, GLshort z, GLshort width, GLshort height)
{
    DrawTex(std::array{x, y, z, width, height}.data());
}

void glDrawTexiOES(GLint x, GLint y, GLint z, GLint width, GLint height)
{
    DrawTex(std::array{x, y, z, width, height}.data());
}

void glDrawTexfOES(GLfloat x, GLfloat y, GLfloat z, GLfloat width, GLfloat height)
{
    DrawTex(std::array{x, y, z, width, height}.data());
}

void glDrawTexxOES(GLfixed x, GLfixed y, GLfixed z, GLfixed width, GLfixed height)
{
    DrawTex(std::array{x, y, z, width, height}.data(), FixedToFloat);
}

void glDrawTexsvOES(const GLshort* coords)
{
    DrawTex(coords);
}

void glDrawTexivOES(const GLint* coords)
{
    DrawTex(coords);
}

void glDrawTexfvOES(const GLfloat* coords)
{
    DrawTex(coords);
}

void glDrawTexxvOES(const GLfixed* coords)
{
    DrawTex(coords, FixedToFloat);
}
