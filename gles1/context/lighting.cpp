/*
 * Keeps the fixed-function lighting state: the entry points turn fixed-point input into floats,
 * enter the context through WithContext and end in SetLight, SetMaterial or SetLightModel. Those
 * check the token and the value, write into gc.sLighting and raise dirty flags for the state that
 * depends on it. Queries run the other way: a lookup turns the token into a pointer to the stored
 * floats, and ReturnParameter converts them to the caller's type. InitLightingState has to succeed
 * before a light is set or queried, because the lights live in an array that it allocates.
 */
#include "gles1/context/lighting.h"

#include "common/services/host_memory.h"
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

namespace {

constexpr float kMaxExponent = 128.0f;
constexpr float kMaxSpotCutoff = 90.0f;

// Most colours and scalars raise only the constants flag. Specular colours, the light position and
// the spot cutoff raise the program flag as well.
constexpr DirtyFlags kConstants = GLES_DIRTYFLAG_VERTEX_CONSTANTS;
constexpr DirtyFlags kConstantsAndProgram = GLES_DIRTYFLAG_VERTEX_CONSTANTS | GLES_DIRTYFLAG_VERTEX_PROGRAM;

// How many values a light, material or light-model parameter takes.
uint32_t ParameterSize(GLenum ePName)
{
    switch (ePName) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_POSITION:
    case GL_LIGHT_MODEL_AMBIENT: return 4;
    case GL_SPOT_DIRECTION: return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
    case GL_SHININESS:
    case GL_LIGHT_MODEL_TWO_SIDE: return 1;
    // Zero stands for an unknown token: it fails the single-value test in SetScalarParameter and
    // gives FixedParameter a count of zero.
    default: return 0;
    }
}

// The count follows the token because the application's array need hold no more than that:
// GL_SPOT_DIRECTION asks for three values, GL_SHININESS for one.
Vector4 FixedParameter(GLenum ePName, const GLfixed* pxParams)
{
    return FixedToFloats<4>(pxParams, ParameterSize(ePName));
}

// The ranges are written as rejections, so a NaN is accepted.
bool IsBadExponent(float fValue)
{
    return fValue < 0.0f || fValue > kMaxExponent;
}

bool IsBadCutoff(float fValue)
{
    // 180 is let through as an exact value outside the normal range, so 90 and 180 are accepted
    // while 120 is rejected.
    return fValue != kNoSpotCutoff && (fValue < 0.0f || fValue > kMaxSpotCutoff);
}

void StoreColour(GLES1Context& gc, Vector4& afColour, const GLfloat* pfParams, DirtyFlags uDirty)
{
    afColour = LoadVector4(pfParams);
    gc.uDirtyFlags |= uDirty;
}

// A rejected value records the error and leaves both the state and the dirty flags as they were.
void StoreScalar(GLES1Context& gc, float& fState, float fValue, bool bRejected, DirtyFlags uDirty)
{
    if (bRejected)
        return SetError(gc, GL_INVALID_VALUE);
    fState = fValue;
    gc.uDirtyFlags |= uDirty;
}

void SetLightPosition(GLES1Context& gc, LightSource& sLight, const GLfloat* pfParams)
{
    sLight.afPosition = LoadVector4(pfParams);
    // The model-view matrix is applied as it stands at this call, so later matrix changes do not
    // move the light. With a translation of (0, 0, -5) on top, the position (1, 0, 0, 1) is stored
    // as (1, 0, -5, 1) in eye space.
    sLight.afEyePosition = TransformVector(gc.sTransform.sModelView.Top().sMatrix, sLight.afPosition);
    gc.uDirtyFlags |= kConstantsAndProgram;
}

void SetSpotDirection(GLES1Context& gc, LightSource& sLight, const GLfloat* pfParams)
{
    // The direction goes through the upper 3 x 3 part of the matrix only, so a translation does
    // not affect it. This unnormalised result is kept because glGetLight returns it.
    sLight.afEyeSpotDirection =
        TransformDirection(gc.sTransform.sModelView.Top().sMatrix, {pfParams[0], pfParams[1], pfParams[2]});
    // With an identity matrix, (0, 0, -2) stays (0, 0, -2) for queries and gives (0, 0, -1) here.
    // A zero direction stays zero, since Normalise does not divide by a zero length.
    const auto [x, y, z] = Normalise(sLight.afEyeSpotDirection);
    sLight.afUnitSpotDirection = {x, y, z, 1.0f};
    gc.uDirtyFlags |= kConstants;
}

// Null, after recording the error, for a token that is no light.
LightSource* FindLight(GLES1Context& gc, GLenum eLight)
{
    // The subtraction is unsigned, so a token below GL_LIGHT0 wraps to a huge index and the single
    // comparison rejects it along with tokens that are too high.
    const uint32_t uIndex = eLight - GL_LIGHT0;
    if (uIndex < kMaxLights)
        return &gc.sLighting.asLights[uIndex];
    SetError(gc, GL_INVALID_ENUM);
    return nullptr;
}

void SetMaterial(GLES1Context& gc, GLenum eFace, GLenum ePName, const GLfloat* pfParams)
{
    // Both faces share one material, so setting a single face is an error, whereas GetMaterial
    // requires a single face.
    if (eFace != GL_FRONT_AND_BACK)
        return SetError(gc, GL_INVALID_ENUM);

    Material& sMaterial = gc.sLighting.sMaterial;
    switch (ePName) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_AMBIENT_AND_DIFFUSE:
        // While colour material is enabled these colours follow the current colour, so an explicit
        // value is dropped without an error.
        if (gc.uTnLEnables.Any(TnLEnable::ColourMaterial))
            return;
        // GL_AMBIENT passes only this test, GL_DIFFUSE only the next one, and
        // GL_AMBIENT_AND_DIFFUSE passes both.
        if (ePName != GL_DIFFUSE)
            StoreColour(gc, sMaterial.afAmbient, pfParams, kConstants);
        if (ePName != GL_AMBIENT)
            StoreColour(gc, sMaterial.afDiffuse, pfParams, kConstants);
        return;
    case GL_SPECULAR: return StoreColour(gc, sMaterial.afSpecular, pfParams, kConstantsAndProgram);
    case GL_EMISSION: return StoreColour(gc, sMaterial.afEmission, pfParams, kConstants);
    case GL_SHININESS: return StoreScalar(gc, sMaterial.fShininess, *pfParams, IsBadExponent(*pfParams), kConstants);
    default: return SetError(gc, GL_INVALID_ENUM);
    }
}

void SetLightModel(GLES1Context& gc, GLenum ePName, const GLfloat* pfParams)
{
    switch (ePName) {
    case GL_LIGHT_MODEL_TWO_SIDE:
        // Any value other than zero turns two-sided lighting on, negative ones included.
        return UpdateState(gc, gc.sLighting.bTwoSide, *pfParams != 0.0f,
                           GLES_DIRTYFLAG_RENDERSTATE | GLES_DIRTYFLAG_VERTEX_PROGRAM |
                               GLES_DIRTYFLAG_FRAGMENT_PROGRAM);
    case GL_LIGHT_MODEL_AMBIENT: return StoreColour(gc, gc.sLighting.afModelAmbient, pfParams, kConstants);
    default: return SetError(gc, GL_INVALID_ENUM);
    }
}

// The scalar entry points hand their value on as a vector, once the parameter is known to take only one.
template <typename Set>
void SetScalarParameter(GLenum ePName, float fValue, Set set)
{
    WithContext([&](GLES1Context& gc) {
        // Refusing the token here keeps a call such as glLightf with GL_AMBIENT from storing a
        // colour padded out from one number. Passing the test does not make the token valid for
        // the target: GL_SHININESS has size one, yet SetLight still rejects it.
        if (ParameterSize(ePName) != 1)
            return SetError(gc, GL_INVALID_ENUM);
        set(gc, Vector4{fValue}.data());
    });
}

void SetLightScalar(GLenum eLight, GLenum ePName, float fValue)
{
    SetScalarParameter(ePName, fValue, [&](GLES1Context& gc, const GLfloat* pf) { SetLight(gc, eLight, ePName, pf); });
}

void SetMaterialScalar(GLenum eFace, GLenum ePName, float fValue)
{
    SetScalarParameter(ePName, fValue,
                       [&](GLES1Context& gc, const GLfloat* pf) { SetMaterial(gc, eFace, ePName, pf); });
}

void SetLightModelScalar(GLenum ePName, float fValue)
{
    SetScalarParameter(ePName, fValue, [&](GLES1Context& gc, const GLfloat* pf) { SetLightModel(gc, ePName, pf); });
}

// Position and spot direction come from the eye-space copies, so a query returns the transformed
// values and not the ones that the application passed.
const float* LightValues(const LightSource& sLight, GLenum ePName)
{
    switch (ePName) {
    case GL_AMBIENT: return sLight.afAmbient.data();
    case GL_DIFFUSE: return sLight.afDiffuse.data();
    case GL_SPECULAR: return sLight.afSpecular.data();
    case GL_POSITION: return sLight.afEyePosition.data();
    case GL_SPOT_DIRECTION: return sLight.afEyeSpotDirection.data();
    case GL_SPOT_EXPONENT: return &sLight.fSpotExponent;
    case GL_SPOT_CUTOFF: return &sLight.fSpotCutoff;
    case GL_CONSTANT_ATTENUATION: return &sLight.fConstantAttenuation;
    case GL_LINEAR_ATTENUATION: return &sLight.fLinearAttenuation;
    case GL_QUADRATIC_ATTENUATION: return &sLight.fQuadraticAttenuation;
    default: return nullptr;
    }
}

// GL_AMBIENT_AND_DIFFUSE can be set but not queried, as it names two separate colours; it yields
// null and so an error.
const float* MaterialValues(const Material& sMaterial, GLenum ePName)
{
    switch (ePName) {
    case GL_AMBIENT: return sMaterial.afAmbient.data();
    case GL_DIFFUSE: return sMaterial.afDiffuse.data();
    case GL_SPECULAR: return sMaterial.afSpecular.data();
    case GL_EMISSION: return sMaterial.afEmission.data();
    case GL_SHININESS: return &sMaterial.fShininess;
    default: return nullptr;
    }
}

// Only the float and fixed forms exist, for which a colour converts like any other float.
void ReturnParameter(GLES1Context& gc, GLenum ePName, const float* pfValues, GLESQueryType eType, void* pvParams)
{
    // This test has to come first, because ParameterSize also knows tokens of other targets:
    // GL_SHININESS asked of a light has size one but no values. On an error the caller's buffer is
    // not written.
    if (!pfValues)
        return SetError(gc, GL_INVALID_ENUM);
    ConvertData(GLESQueryType::Float, pfValues, eType, pvParams, ParameterSize(ePName));
}

void GetLight(GLES1Context& gc, GLenum eLight, GLenum ePName, GLESQueryType eType, void* pvParams)
{
    // For a bad light FindLight has already recorded the error, so nothing more is reported here.
    if (const LightSource* psLight = FindLight(gc, eLight))
        ReturnParameter(gc, ePName, LightValues(*psLight, ePName), eType, pvParams);
}

void GetMaterial(GLES1Context& gc, GLenum eFace, GLenum ePName, GLESQueryType eType, void* pvParams)
{
    // Either face gives the same answer, because there is only one material to read.
    if (eFace != GL_FRONT && eFace != GL_BACK)
        return SetError(gc, GL_INVALID_ENUM);
    ReturnParameter(gc, ePName, MaterialValues(gc.sLighting.sMaterial, ePName), eType, pvParams);
}

} // namespace

bool InitLightingState(GLES1Context& gc)
{
    // On failure the pointer stays null and the caller gets false; no light may be accessed then.
    gc.sLighting.asLights = TryNewArray<LightSource>(kMaxLights);
    if (!gc.sLighting.asLights)
        return false;

    // Light 0 differs from the others in starting with white diffuse and specular colours; the
    // rest keep the black defaults of LightSource.
    LightSource& sFirst = gc.sLighting.asLights[0];
    sFirst.afDiffuse = sFirst.afSpecular = {1, 1, 1, 1};
    return true;
}

void FreeLightingState(GLES1Context& gc)
{
    gc.sLighting.asLights.reset();
}

void SetLight(GLES1Context& gc, GLenum eLight, GLenum ePName, const GLfloat* pfParams)
{
    // The light is checked before the parameter, so a call with both tokens wrong records only the
    // error for the light.
    LightSource* psLight = FindLight(gc, eLight);
    if (!psLight)
        return;

    // The three attenuation factors share one rule: zero is accepted and a negative value is
    // GL_INVALID_VALUE.
    const auto storeAttenuation = [&](float& fState) {
        StoreScalar(gc, fState, *pfParams, *pfParams < 0.0f, kConstants);
    };
    switch (ePName) {
    case GL_AMBIENT: return StoreColour(gc, psLight->afAmbient, pfParams, kConstants);
    case GL_DIFFUSE: return StoreColour(gc, psLight->afDiffuse, pfParams, kConstants);
    case GL_SPECULAR: return StoreColour(gc, psLight->afSpecular, pfParams, kConstantsAndProgram);
    case GL_POSITION: return SetLightPosition(gc, *psLight, pfParams);
    case GL_SPOT_DIRECTION: return SetSpotDirection(gc, *psLight, pfParams);
    case GL_SPOT_EXPONENT:
        return StoreScalar(gc, psLight->fSpotExponent, *pfParams, IsBadExponent(*pfParams), kConstants);
    case GL_SPOT_CUTOFF:
        return StoreScalar(gc, psLight->fSpotCutoff, *pfParams, IsBadCutoff(*pfParams), kConstantsAndProgram);
    case GL_CONSTANT_ATTENUATION: return storeAttenuation(psLight->fConstantAttenuation);
    case GL_LINEAR_ATTENUATION: return storeAttenuation(psLight->fLinearAttenuation);
    case GL_QUADRATIC_ATTENUATION: return storeAttenuation(psLight->fQuadraticAttenuation);
    default: return SetError(gc, GL_INVALID_ENUM);
    }
}

// The enable is not tested here, so the caller decides when tracking applies. The whole colour is
// copied, alpha included.
void TrackColourMaterial(GLES1Context& gc)
{
    Material& sMaterial = gc.sLighting.sMaterial;
    sMaterial.afAmbient = sMaterial.afDiffuse = gc.sArrays.aafCurrent[kAttribColour];
    gc.uDirtyFlags |= kConstants;
}

NJ_EXPORT void glLightf(GLenum light, GLenum pname, GLfloat param)
{
    SetLightScalar(light, pname, param);
}

NJ_EXPORT void glLightx(GLenum light, GLenum pname, GLfixed param)
{
    // GLfixed has 16 fractional bits, so 0x8000 arrives in SetLight as 0.5 and meets the same
    // range checks as a float.
    SetLightScalar(light, pname, FixedToFloat(param));
}

NJ_EXPORT void glLightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    // The pointer is passed on unchanged, and SetLight reads one, three or four floats from it
    // depending on the token.
    WithContext([&](GLES1Context& gc) { SetLight(gc, light, pname, params); });
}

NJ_EXPORT void glLightxv(GLenum light, GLenum pname, const GLfixed* params)
{
    // The converted vector is a temporary that lives until the end of this full expression, so its
    // data pointer holds for the whole SetLight call. SetLight must not keep the pointer.
    WithContext([&](GLES1Context& gc) { SetLight(gc, light, pname, FixedParameter(pname, params).data()); });
}

NJ_EXPORT void glMaterialf(GLenum face, GLenum pname, GLfloat param)
{
    SetMaterialScalar(face, pname, param);
}

NJ_EXPORT void glMaterialx(GLenum face, GLenum pname, GLfixed param)
{
    SetMaterialScalar(face, pname, FixedToFloat(param));
}

NJ_EXPORT void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    WithContext([&](GLES1Context& gc) { SetMaterial(gc, face, pname, params); });
}

NJ_EXPORT void glMaterialxv(GLenum face, GLenum pname, const GLfixed* param)
{
    WithContext([&](GLES1Context& gc) { SetMaterial(gc, face, pname, FixedParameter(pname, param).data()); });
}

NJ_EXPORT void glLightModelf(GLenum pname, GLfloat param)
{
    SetLightModelScalar(pname, param);
}

NJ_EXPORT void glLightModelx(GLenum pname, GLfixed param)
{
    // Even the smallest fixed-point value, a raw 1 or 1/65536, is non-zero as a float and turns
    // two-sided lighting on.
    SetLightModelScalar(pname, FixedToFloat(param));
}

NJ_EXPORT void glLightModelfv(GLenum pname, const GLfloat* params)
{
    WithContext([&](GLES1Context& gc) { SetLightModel(gc, pname, params); });
}

NJ_EXPORT void glLightModelxv(GLenum pname, const GLfixed* param)
{
    WithContext([&](GLES1Context& gc) { SetLightModel(gc, pname, FixedParameter(pname, param).data()); });
}

NJ_EXPORT void glGetLightfv(GLenum light, GLenum pname, GLfloat* params)
{
    WithContext([&](GLES1Context& gc) { GetLight(gc, light, pname, GLESQueryType::Float, params); });
}

NJ_EXPORT void glGetLightxv(GLenum light, GLenum pname, GLfixed* params)
{
    WithContext([&](GLES1Context& gc) { GetLight(gc, light, pname, GLESQueryType::Fixed, params); });
}

NJ_EXPORT void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params)
{
    WithContext([&](GLES1Context& gc) { GetMaterial(gc, face, pname, GLESQueryType::Float, params); });
}

NJ_EXPORT void glGetMaterialxv(GLenum face, GLenum pname, GLfixed* params)
{
    WithContext([&](GLES1Context& gc) { GetMaterial(gc, face, pname, GLESQueryType::Fixed, params); });
}
