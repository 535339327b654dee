// The calls that say where each vertex attribute comes from: an array, or the current value.
#include "gles1/context/buffer_object.h"
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

namespace {

// What one of the pointer calls accepts.
struct ArrayRules {
    GLint iMinSize;
    GLint iMaxSize;
    std::span<const GLenum> aeTypes;
    bool bNormaliseIntegers;
};

constexpr GLenum kSignedTypes[] = {GL_FLOAT, GL_SHORT, GL_FIXED, GL_BYTE};
constexpr GLenum kColourTypes[] = {GL_UNSIGNED_BYTE, GL_FLOAT, GL_FIXED};
constexpr GLenum kRealTypes[] = {GL_FLOAT, GL_FIXED};
constexpr GLenum kIndexTypes[] = {GL_UNSIGNED_BYTE};

constexpr ArrayRules kCoordinateRules{2, 4, kSignedTypes, false};
constexpr ArrayRules kNormalRules{3, 3, kSignedTypes, true};
constexpr ArrayRules kColourRules{4, 4, kColourTypes, true};
constexpr ArrayRules kPointSizeRules{1, 1, kRealTypes, false};
constexpr ArrayRules kWeightRules{1, kMaxVertexUnits, kRealTypes, false};
constexpr ArrayRules kMatrixIndexRules{1, kMaxVertexUnits, kIndexTypes, false};

struct ArrayDesc {
    GLint iSize;
    GLenum eType;
    GLsizei iStride;
    const void* pvPointer;
};

[[gnu::always_inline]] inline uint32_t PackFormat(const ArrayRules& sRules, const ArrayDesc& sArray)
{
    const bool bInteger = sArray.eType != GL_FLOAT && sArray.eType != GL_FIXED;
    return AttribFormat::Type(*EncodeEnum(kAttribTypeEnums, sArray.eType)) |
           AttribFormat::Normalised(bInteger && sRules.bNormaliseIntegers) | AttribFormat::Components(sArray.iSize);
}

// Inlined, so that each entry point tests its own rules as constants.
[[gnu::always_inline]] inline void SetArray(GLES1Context& gc, uint32_t uAttrib, const ArrayRules& sRules,
                                            const ArrayDesc& sArray)
{
    VertexArrayState& sArrays = gc.sArrays;
    if (sArray.iStride < 0 || sArray.iSize < sRules.iMinSize || sArray.iSize > sRules.iMaxSize)
        return SetError(gc, GL_INVALID_VALUE);
    if (!EncodeEnum(sRules.aeTypes, sArray.eType))
        return SetError(gc, GL_INVALID_ENUM);
    if (sArrays.psBound != &sArrays.sDefault && !sArrays.psArrayBuffer && sArray.pvPointer)
        return SetError(gc, GL_INVALID_OPERATION);

    VertexArrayObject& sObject = *sArrays.psBound;
    AttribSlot& sSlot = sObject.asSlots[uAttrib];
    const uint32_t uFormat = PackFormat(sRules, sArray);
    const auto uStride = static_cast<uint32_t>(sArray.iStride);
    if (sSlot.uFormat != uFormat || sSlot.uStride != uStride) {
        sSlot.uFormat = uFormat;
        sSlot.uStride = uStride;
        sObject.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_FORMAT;
        if (uAttrib - kAttribTexCoord0 < kMaxTextureUnits)
            gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
    }
    if (sSlot.pvPointer != sArray.pvPointer) {
        sSlot.pvPointer = sArray.pvPointer;
        sObject.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER;
    }
    if (sSlot.psBuffer != sArrays.psArrayBuffer) {
        SetBufferReference(gc, sSlot.psBuffer, sArrays.psArrayBuffer);
        sObject.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_FORMAT;
    }
}

void SetClientState(GLES1Context& gc, GLenum eArray, bool bEnabled)
{
    const std::optional<uint32_t> uAttrib = ClientArraySlot(gc, eArray);
    if (!uAttrib)
        return SetError(gc, GL_INVALID_ENUM);

    VertexArrayObject& sObject = *gc.sArrays.psBound;
    if (bool(sObject.uEnabledMask & AttribBit(*uAttrib)) == bEnabled)
        return;
    sObject.uEnabledMask ^= AttribBit(*uAttrib);
    sObject.uDirtyFlags |= GLES_DIRTYFLAG_CLIENT_ENABLES;
}

void SetCurrentColour(const Vector4& afColour)
{
    WithContext([&](GLES1Context& gc) {
        gc.sArrays.aafCurrent[kAttribColour] = afColour;
        if (gc.uTnLEnables.Any(TnLEnable::ColourMaterial))
            TrackColourMaterial(gc);
    });
}

void SetCurrentNormal(float x, float y, float z)
{
    WithContext([&](GLES1Context& gc) { gc.sArrays.aafCurrent[kAttribNormal] = {x, y, z, 0.0f}; });
}

void SetCurrentTexCoord(GLenum eTexture, const Vector4& afCoord)
{
    WithContext([&](GLES1Context& gc) {
        const uint32_t uUnit = eTexture - GL_TEXTURE0;
        if (uUnit >= kMaxTextureUnits)
            return SetError(gc, GL_INVALID_ENUM);
        gc.sArrays.aafCurrent[kAttribTexCoord0 + uUnit] = afCoord;
    });
}

} // namespace

std::optional<uint32_t> ClientArraySlot(const GLES1Context& gc, GLenum eArray)
{
    switch (eArray) {
    case GL_VERTEX_ARRAY: return kAttribPosition;
    case GL_NORMAL_ARRAY: return kAttribNormal;
    case GL_COLOR_ARRAY: return kAttribColour;
    case GL_TEXTURE_COORD_ARRAY: return kAttribTexCoord0 + gc.sArrays.uClientActiveTexture;
    case GL_POINT_SIZE_ARRAY_OES: return kAttribPointSize;
    case GL_WEIGHT_ARRAY_OES: return kAttribWeight;
    case GL_MATRIX_INDEX_ARRAY_OES: return kAttribMatrixIndex;
    default: return std::nullopt;
    }
}

NJ_EXPORT void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) {
        SetArray(gc, kAttribPosition, kCoordinateRules, {size, type, stride, pointer});
    });
}

NJ_EXPORT void glNormalPointer(GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) { SetArray(gc, kAttribNormal, kNormalRules, {3, type, stride, pointer}); });
}

NJ_EXPORT void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) { SetArray(gc, kAttribColour, kColourRules, {size, type, stride, pointer}); });
}

NJ_EXPORT void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) {
        SetArray(gc, kAttribTexCoord0 + gc.sArrays.uClientActiveTexture, kCoordinateRules,
                 {size, type, stride, pointer});
    });
}

NJ_EXPORT void glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) { SetArray(gc, kAttribPointSize, kPointSizeRules, {1, type, stride, pointer}); });
}

void glWeightPointerOES(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) { SetArray(gc, kAttribWeight, kWeightRules, {size, type, stride, pointer}); });
}

void glMatrixIndexPointerOES(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    WithContext([&](GLES1Context& gc) {
        SetArray(gc, kAttribMatrixIndex, kMatrixIndexRules, {size, type, stride, pointer});
    });
}

NJ_EXPORT void glEnableClientState(GLenum array)
{
    WithContext([&](GLES1Context& gc) { SetClientState(gc, array, true); });
}

NJ_EXPORT void glDisableClientState(GLenum array)
{
    WithContext([&](GLES1Context& gc) { SetClientState(gc, array, false); });
}

NJ_EXPORT void glClientActiveTexture(GLenum texture)
{
    WithContext([&](GLES1Context& gc) {
        if (texture - GL_TEXTURE0 >= kMaxTextureUnits)
            return SetError(gc, GL_INVALID_ENUM);
        gc.sArrays.uClientActiveTexture = texture - GL_TEXTURE0;
    });
}

NJ_EXPORT void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz)
{
    SetCurrentNormal(nx, ny, nz);
}

NJ_EXPORT void glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz)
{
    SetCurrentNormal(FixedToFloat(nx), FixedToFloat(ny), FixedToFloat(nz));
}

NJ_EXPORT void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q)
{
    SetCurrentTexCoord(target, {s, t, r, q});
}

NJ_EXPORT void glMultiTexCoord4x(GLenum texture, GLfixed s, GLfixed t, GLfixed r, GLfixed q)
{
    SetCurrentTexCoord(texture, {FixedToFloat(s), FixedToFloat(t), FixedToFloat(r), FixedToFloat(q)});
}

NJ_EXPORT void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    SetCurrentColour({red, green, blue, alpha});
}

NJ_EXPORT void glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha)
{
    SetCurrentColour({FixedToFloat(red), FixedToFloat(green), FixedToFloat(blue), FixedToFloat(alpha)});
}

NJ_EXPORT void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha)
{
    constexpr float kMax = UINT8_MAX;
    SetCurrentColour({red / kMax, green / kMax, blue / kMax, alpha / kMax});
}
