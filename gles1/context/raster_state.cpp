/*
 * Validates and stores the fixed-function state for shading, culling, polygon offset, lines,
 * points, fog, pixel alignment and hints. Each entry point runs a lambda on the context through
 * WithContext, and the float and fixed-point forms of a call meet in one helper after conversion.
 * A rejected argument goes to SetError and leaves the state as it was. Changes that affect drawing
 * raise dirty flags for the programs, constants or render state that depend on them, while hints
 * and pixel alignment raise none. Some values, such as the rounded point sizes and the fog scale,
 * are derived at the time of the call and must be kept in step with their sources.
 */
#include "gles1/context/raster_state.h"

#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

#include <cmath>

namespace {

// Constant, linear and quadratic factors. With 1, 0, 0 the divisor is 1 at every distance, so the
// point size does not change.
constexpr Vector3 kNoAttenuation{1.0f, 0.0f, 0.0f};

// Raises its flag in uEmitDirtyFlags, not in uDirtyFlags like the other setters here, and only
// when at least one of the two values differs.
void SetPolygonOffset(GLES1Context& gc, float fFactor, float fUnits)
{
    PolygonState& sPolygon = gc.sPolygon;
    if (sPolygon.fOffsetFactor == fFactor && sPolygon.fOffsetUnits == fUnits)
        return;
    sPolygon.fOffsetFactor = fFactor;
    sPolygon.fOffsetUnits = fUnits;
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_DEPTHBIAS;
}

void SetLineWidth(GLES1Context& gc, float fWidth)
{
    // Written as a negated test so that NaN is refused along with zero and negative widths.
    if (!(fWidth > 0.0f))
        return SetError(gc, GL_INVALID_VALUE);
    // A positive width below 1 is no error: 0.5 is stored as 1.
    UpdateState(gc, gc.sLine.fAliasedWidth, Clamp(fWidth, 1.0f, kMaxAliasedLineWidth), GLES_DIRTYFLAG_RENDERSTATE);
}

// The vertex constants hold the requested size and its bounds as well as the rounded size.
void StorePointSizeValue(GLES1Context& gc, float& fState, float fValue)
{
    // fState is one of fRequestedSize, fMin and fMax in gc.sPoint. When it does not change, the
    // sizes derived from it cannot change either.
    if (fState == fValue)
        return;
    // Has to be stored before the sizes are worked out, because they are read back through sPoint.
    fState = fValue;

    PointState& sPoint = gc.sPoint;
    PointSizes& sAliased = sPoint.sAliased;
    // The bounds are clamped first, since the size is then clamped to them. The default fMin of 0
    // becomes 1 here, while sPoint.fMin keeps what the application passed.
    sAliased.fMin = Clamp(sPoint.fMin, 1.0f, kMaxAliasedPointSize);
    sAliased.fMax = Clamp(sPoint.fMax, 1.0f, kMaxAliasedPointSize);
    // Adding a half and truncating rounds to the nearest whole size: within the bounds, 2.6
    // becomes 3.1 and then 3, and 2.4 becomes 2.9 and then 2.
    sAliased.fSize = std::trunc(Clamp(sPoint.fRequestedSize, sAliased.fMin, sAliased.fMax) + 0.5f);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
}

void SetPointSize(GLES1Context& gc, float fSize)
{
    if (!(fSize > 0.0f))
        return SetError(gc, GL_INVALID_VALUE);
    StorePointSizeValue(gc, gc.sPoint.fRequestedSize, fSize);
}

void SetPointAttenuation(GLES1Context& gc, const Vector3& afAttenuation)
{
    // The factors are constants, but whether they have any effect can alter the vertex program
    // too, so both flags are given.
    UpdateState(gc, gc.sPoint.afAttenuation, afAttenuation,
                GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_VERTEX_CONSTANTS);
    // Derived from the factors, so it must be set again whenever they are.
    gc.sPoint.bAttenuated = afAttenuation != kNoAttenuation;
}

void SetPointValue(GLES1Context& gc, GLenum ePName, float fValue)
{
    // Tested before the name, so a vector call with both a negative value and an unknown name
    // reports GL_INVALID_VALUE.
    if (fValue < 0.0f)
        return SetError(gc, GL_INVALID_VALUE);

    switch (ePName) {
    // Either bound can move the clamped size, so both take the same path as the size itself.
    case GL_POINT_SIZE_MIN: return StorePointSizeValue(gc, gc.sPoint.fMin, fValue);
    case GL_POINT_SIZE_MAX: return StorePointSizeValue(gc, gc.sPoint.fMax, fValue);
    case GL_POINT_FADE_THRESHOLD_SIZE:
        return UpdateState(gc, gc.sPoint.fFadeThreshold, fValue, GLES_DIRTYFLAG_VERTEX_CONSTANTS);
    default: return SetError(gc, GL_INVALID_ENUM);
    }
}

// Unlike the vector forms, the scalar ones look at the name before the value.
void SetScalarPointParameter(GLES1Context& gc, GLenum ePName, float fValue)
{
    // Relies on the minimum, maximum and fade threshold tokens being consecutive.
    // GL_POINT_DISTANCE_ATTENUATION is the next one up, so the scalar forms refuse it.
    if (ePName < GL_POINT_SIZE_MIN || ePName > GL_POINT_FADE_THRESHOLD_SIZE)
        return SetError(gc, GL_INVALID_ENUM);
    SetPointValue(gc, ePName, fValue);
}

// fState is the start or the end of the fog range and is written first, as the scale needs both. A
// start of 10 and an end of 60 give 1 / 50 = 0.02; equal ends give 0 instead of a division by
// zero.
void SetFogDistance(GLES1Context& gc, float& fState, float fValue)
{
    fState = fValue;
    FogState& sFog = gc.sFog;
    sFog.fRangeScale = sFog.fEnd != sFog.fStart ? 1.0f / (sFog.fEnd - sFog.fStart) : 0.0f;
    gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
}

void SetFogValue(GLES1Context& gc, GLenum ePName, float fValue)
{
    switch (ePName) {
    case GL_FOG_DENSITY:
        if (fValue < 0.0f)
            return SetError(gc, GL_INVALID_VALUE);
        gc.sFog.fDensity = fValue;
        gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
        return;
    case GL_FOG_START: return SetFogDistance(gc, gc.sFog.fStart, fValue);
    case GL_FOG_END: return SetFogDistance(gc, gc.sFog.fEnd, fValue);
    case GL_FOG_MODE: {
        // The token arrives as a float, which holds small integers such as GL_LINEAR (9729)
        // exactly, so the comparison is reliable.
        const auto eMode = SaturateTo<GLenum>(fValue);
        if (eMode != GL_EXP && eMode != GL_EXP2 && eMode != GL_LINEAR)
            return SetError(gc, GL_INVALID_ENUM);
        return UpdateState(gc, gc.sFog.eMode, eMode, GLES_DIRTYFLAG_VERTEX_PROGRAM);
    }
    default: return SetError(gc, GL_INVALID_ENUM);
    }
}

void SetFixedFogValue(GLES1Context& gc, GLenum ePName, GLfixed xValue)
{
    // A mode is passed as a plain integer, not as 16.16. Scaled like the other values, GL_LINEAR
    // would become 9729 / 65536, about 0.15, and match no mode.
    SetFogValue(gc, ePName, ePName == GL_FOG_MODE ? static_cast<float>(xValue) : FixedToFloat(xValue));
}

void SetFogColour(GLES1Context& gc, const Vector4& afColour)
{
    UpdateState(gc, gc.sFog.afColour, ClampToUnit(afColour), GLES_DIRTYFLAG_FRAGMENT_CONSTANTS);
}

} // namespace

// Returns a pointer into sHints, so one lookup serves for writing as well as reading; it is valid
// as long as sHints is.
GLenum* FindHint(HintState& sHints, GLenum eTarget)
{
    switch (eTarget) {
    case GL_PERSPECTIVE_CORRECTION_HINT: return &sHints.ePerspectiveCorrection;
    case GL_POINT_SMOOTH_HINT: return &sHints.ePointSmooth;
    case GL_LINE_SMOOTH_HINT: return &sHints.eLineSmooth;
    case GL_FOG_HINT: return &sHints.eFog;
    case GL_GENERATE_MIPMAP_HINT: return &sHints.eGenerateMipmap;
    default: return nullptr;
    }
}

NJ_EXPORT void glShadeModel(GLenum mode)
{
    WithContext([&](GLES1Context& gc) {
        if (mode != GL_FLAT && mode != GL_SMOOTH)
            return SetError(gc, GL_INVALID_ENUM);
        UpdateState(gc, gc.sPolygon.eShadeModel, mode, GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_FRAGMENT_PROGRAM);
    });
}

NJ_EXPORT void glFrontFace(GLenum mode)
{
    WithContext([&](GLES1Context& gc) {
        if (mode != GL_CW && mode != GL_CCW)
            return SetError(gc, GL_INVALID_ENUM);
        UpdateState(gc, gc.sPolygon.eFrontFace, mode, GLES_DIRTYFLAG_RENDERSTATE);
    });
}

NJ_EXPORT void glCullFace(GLenum mode)
{
    WithContext([&](GLES1Context& gc) {
        if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK)
            return SetError(gc, GL_INVALID_ENUM);
        UpdateState(gc, gc.sPolygon.eCullFace, mode, GLES_DIRTYFLAG_RENDERSTATE);
    });
}

NJ_EXPORT void glPolygonOffset(GLfloat factor, GLfloat units)
{
    WithContext([&](GLES1Context& gc) { SetPolygonOffset(gc, factor, units); });
}

NJ_EXPORT void glPolygonOffsetx(GLfixed factor, GLfixed units)
{
    WithContext([&](GLES1Context& gc) { SetPolygonOffset(gc, FixedToFloat(factor), FixedToFloat(units)); });
}

NJ_EXPORT void glLineWidth(GLfloat width)
{
    WithContext([&](GLES1Context& gc) { SetLineWidth(gc, width); });
}

// Applications rely on this form dropping the fraction.
NJ_EXPORT void glLineWidthx(GLfixed width)
{
    // With 16 fraction bits, 1.5 becomes 1, and 0.5 becomes 0, which SetLineWidth refuses although
    // glLineWidth accepts 0.5.
    WithContext([&](GLES1Context& gc) { SetLineWidth(gc, static_cast<float>(width >> kFixedFractionBits)); });
}

NJ_EXPORT void glPointSize(GLfloat size)
{
    WithContext([&](GLES1Context& gc) { SetPointSize(gc, size); });
}

NJ_EXPORT void glPointSizex(GLfixed size)
{
    WithContext([&](GLES1Context& gc) { SetPointSize(gc, FixedToFloat(size)); });
}

NJ_EXPORT void glPointParameterf(GLenum pname, GLfloat param)
{
    WithContext([&](GLES1Context& gc) { SetScalarPointParameter(gc, pname, param); });
}

NJ_EXPORT void glPointParameterx(GLenum pname, GLfixed param)
{
    WithContext([&](GLES1Context& gc) { SetScalarPointParameter(gc, pname, FixedToFloat(param)); });
}

// Reads three values for the attenuation and one for any other name, even a name that is then
// refused.
NJ_EXPORT void glPointParameterfv(GLenum pname, const GLfloat* params)
{
    WithContext([&](GLES1Context& gc) {
        if (pname == GL_POINT_DISTANCE_ATTENUATION)
            SetPointAttenuation(gc, {params[0], params[1], params[2]});
        else
            SetPointValue(gc, pname, *params);
    });
}

NJ_EXPORT void glPointParameterxv(GLenum pname, const GLfixed* params)
{
    WithContext([&](GLES1Context& gc) {
        if (pname == GL_POINT_DISTANCE_ATTENUATION)
            SetPointAttenuation(gc, FixedToFloats<3>(params));
        else
            SetPointValue(gc, pname, FixedToFloat(*params));
    });
}

// GL_FOG_COLOR needs four values, so this scalar form answers it with GL_INVALID_ENUM.
NJ_EXPORT void glFogf(GLenum pname, GLfloat param)
{
    WithContext([&](GLES1Context& gc) { SetFogValue(gc, pname, param); });
}

NJ_EXPORT void glFogx(GLenum pname, GLfixed param)
{
    WithContext([&](GLES1Context& gc) { SetFixedFogValue(gc, pname, param); });
}

NJ_EXPORT void glFogfv(GLenum pname, const GLfloat* params)
{
    WithContext([&](GLES1Context& gc) {
        if (pname == GL_FOG_COLOR)
            SetFogColour(gc, LoadVector4(params));
        else
            SetFogValue(gc, pname, *params);
    });
}

NJ_EXPORT void glFogxv(GLenum pname, const GLfixed* param)
{
    WithContext([&](GLES1Context& gc) {
        // The colour is four 16.16 values; the rest go through SetFixedFogValue, which leaves the
        // mode unscaled.
        if (pname == GL_FOG_COLOR)
            SetFogColour(gc, FixedToFloats<4>(param));
        else
            SetFixedFogValue(gc, pname, *param);
    });
}

NJ_EXPORT void glPixelStorei(GLenum pname, GLint param)
{
    WithContext([&](GLES1Context& gc) {
        if (pname != GL_PACK_ALIGNMENT && pname != GL_UNPACK_ALIGNMENT)
            return SetError(gc, GL_INVALID_ENUM);
        // Zero and negative values are ruled out here, so the cast to unsigned below keeps the
        // value.
        if (param != 1 && param != 2 && param != 4 && param != 8)
            return SetError(gc, GL_INVALID_VALUE);
        PixelStoreState& sStore = gc.sPixelStore;
        (pname == GL_PACK_ALIGNMENT ? sStore.uPackAlignment : sStore.uUnpackAlignment) = static_cast<uint32_t>(param);
    });
}

NJ_EXPORT void glHint(GLenum target, GLenum mode)
{
    WithContext([&](GLES1Context& gc) {
        GLenum* peHint = FindHint(gc.sHints, target);
        // The target is tested first, and the pointer is written through only when both arguments
        // are valid.
        if (!peHint || (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST))
            return SetError(gc, GL_INVALID_ENUM);
        *peHint = mode;
    });
}
