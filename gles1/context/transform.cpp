/*
 * Maintains the matrix stacks, the matrix palette and the clip planes, and marks what the vertex
 * stage has to pick up again. The matrix mode selects a stack, or the palette if there is none,
 * and edits of the current matrix go through CurrentEntry. EditMatrix marks the inverse as stale
 * instead of computing it; RefreshInverse does that work when the inverse is needed, as for a clip
 * plane. InitTransformState has to succeed before any matrix is touched, since the stacks and the
 * palette are allocated there. Fixed-point entry points convert to float first and then share the
 * code of the float ones.
 */
#include "gles1/context/transform.h"

#include "common/services/host_memory.h"
#include "gles1/context/convert.h"
#include "gles1/context/entry_point.h"

#include <algorithm>
#include <cmath>

namespace {

// The six planes of glOrtho and glFrustum.
struct ViewVolume {
    // The order is that of the GL arguments, because the entry points fill the struct by position.
    float fLeft, fRight, fBottom, fTop, fNear, fFar;

    float Width() const { return fRight - fLeft; }
    float Height() const { return fTop - fBottom; }
    float Depth() const { return fFar - fNear; }
    // Guards the divisions in Ortho and Frustum. Reversed planes are not empty: they give a
    // negative extent and so a mirrored axis.
    bool IsEmpty() const { return Width() == 0.0f || Height() == 0.0f || Depth() == 0.0f; }
};

// Replaces the whole stack, so its other members return to their defaults. False if the memory
// could not be had.
bool AllocateStack(MatrixStack& sStack, uint32_t uCapacity)
{
    sStack = {.asEntries = TryNewArray<MatrixEntry>(uCapacity), .uCapacity = uCapacity};
    return sStack.asEntries != nullptr;
}

// Null for the palette, which is no stack.
MatrixStack* CurrentStack(GLES1Context& gc)
{
    TransformState& sTransform = gc.sTransform;
    switch (sTransform.eMatrixMode) {
    case GL_MODELVIEW: return &sTransform.sModelView;
    case GL_PROJECTION: return &sTransform.sProjection;
    // Each texture unit has a stack of its own, so the active unit is part of the selection.
    case GL_TEXTURE: return &sTransform.asTexture[gc.uActiveTexture];
    default: return nullptr;
    }
}

MatrixEntry& CurrentPaletteEntry(GLES1Context& gc)
{
    return gc.sTransform.asPalette[gc.sTransform.uCurrentPaletteIndex];
}

// The matrix that GL calls current: the top of the selected stack or, in palette mode, the
// selected palette entry.
MatrixEntry& CurrentEntry(GLES1Context& gc)
{
    MatrixStack* psStack = CurrentStack(gc);
    return psStack ? psStack->Top() : CurrentPaletteEntry(gc);
}

// The vertex program leaves out a texture matrix that is the identity, so those reach its key.
void MarkMatrixDirty(GLES1Context& gc)
{
    gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
    if (gc.sTransform.eMatrixMode == GL_TEXTURE)
        gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_PROGRAM;
}

// The current matrix, marked as changed.
Matrix4& EditMatrix(GLES1Context& gc)
{
    // The inverse is marked before the caller has written anything, so the returned reference is
    // meant for an immediate change. Reading through it would cost a needless inversion.
    MatrixEntry& sEntry = CurrentEntry(gc);
    sEntry.bInverseStale = true;
    MarkMatrixDirty(gc);
    return sEntry.sMatrix;
}

// The current matrix stands on the left, so the newest operand is the first to act on a vertex, as
// GL demands.
void MultiplyCurrent(GLES1Context& gc, const Matrix4& sOperand)
{
    Matrix4& sMatrix = EditMatrix(gc);
    sMatrix = MultiplyMatrices(sMatrix, sOperand);
}

// The elements are not examined, so even an identity loaded this way is classed as general.
Matrix4 GeneralMatrix(const GLfloat* pfElements)
{
    Matrix4 sMatrix{.eType = MATRIX_GENERAL};
    std::copy_n(pfElements, sMatrix.afElements.size(), sMatrix.afElements.begin());
    return sMatrix;
}

Matrix4 GeneralMatrix(const GLfixed* pxElements)
{
    return {.afElements = FixedToFloats<16>(pxElements), .eType = MATRIX_GENERAL};
}

// True if one unit is one pixel and z = 0 lies inside the volume. With a viewport of 800 by 480,
// the planes 0, 800, 0, 480, -1, 1 qualify. Only the viewport's size is compared, not its
// position.
bool MapsViewportOneToOne(const ViewVolume& sVolume, const ViewportState& sViewport)
{
    return sVolume.fLeft == 0.0f && sVolume.fBottom == 0.0f && sVolume.fRight == float(sViewport.uWidth) &&
           sVolume.fTop == float(sViewport.uHeight) && sVolume.fNear <= 0.0f && sVolume.fFar >= 0.0f;
}

void Ortho(GLES1Context& gc, const ViewVolume& sVolume)
{
    if (sVolume.IsEmpty())
        return SetError(gc, GL_INVALID_VALUE);

    // Only the diagonal and the last column are set, which is what lets the matrix keep this
    // narrower type.
    Matrix4 sOrtho{.eType = MATRIX_SCALE_TRANSLATE};
    // With left 0 and right 800 the scale is 2 / 800 = 0.0025 and the offset below is -1, so x = 0
    // lands on -1 and x = 800 on 1.
    sOrtho.At(0, 0) = 2.0f / sVolume.Width();
    sOrtho.At(1, 1) = 2.0f / sVolume.Height();
    // Negative because the eye looks along -z, while near and far are given as distances.
    sOrtho.At(2, 2) = -2.0f / sVolume.Depth();
    sOrtho.At(0, 3) = -(sVolume.fRight + sVolume.fLeft) / sVolume.Width();
    sOrtho.At(1, 3) = -(sVolume.fTop + sVolume.fBottom) / sVolume.Height();
    sOrtho.At(2, 3) = -(sVolume.fFar + sVolume.fNear) / sVolume.Depth();
    if (MapsViewportOneToOne(sVolume, gc.sViewport)) {
        // This type holds only for the viewport of this moment, so its size is stored along with
        // it.
        sOrtho.eType = MATRIX_PIXEL_ORTHO;
        sOrtho.uViewportWidth = gc.sViewport.uWidth;
        sOrtho.uViewportHeight = gc.sViewport.uHeight;
    }
    MultiplyCurrent(gc, sOrtho);
}

void Frustum(GLES1Context& gc, const ViewVolume& sVolume)
{
    // Near and far have to be positive as well as different, since the projection divides by the
    // distance from the eye.
    if (sVolume.fNear <= 0.0f || sVolume.fFar <= 0.0f || sVolume.IsEmpty())
        return SetError(gc, GL_INVALID_VALUE);

    Matrix4 sFrustum{.eType = MATRIX_GENERAL};
    sFrustum.At(0, 0) = 2.0f * sVolume.fNear / sVolume.Width();
    sFrustum.At(1, 1) = 2.0f * sVolume.fNear / sVolume.Height();
    sFrustum.At(0, 2) = (sVolume.fRight + sVolume.fLeft) / sVolume.Width();
    sFrustum.At(1, 2) = (sVolume.fTop + sVolume.fBottom) / sVolume.Height();
    sFrustum.At(2, 2) = -(sVolume.fFar + sVolume.fNear) / sVolume.Depth();
    // Makes the resulting w equal to -z, the distance in front of the eye.
    sFrustum.At(3, 2) = -1.0f;
    // With near 1 and far 3 the z row is -2 and -3. At z = -1 that gives -1 with w = 1, so -1; at
    // z = -3 it gives 3 with w = 3, so 1.
    sFrustum.At(2, 3) = -2.0f * sVolume.fFar * sVolume.fNear / sVolume.Depth();
    // Clears the one that the default matrix has here, which would otherwise be added to w.
    sFrustum.At(3, 3) = 0.0f;
    MultiplyCurrent(gc, sFrustum);
}

// Keeps the order of the planes, which ViewVolume takes by position.
ViewVolume FixedViewVolume(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)
{
    return {FixedToFloat(l), FixedToFloat(r), FixedToFloat(b), FixedToFloat(t), FixedToFloat(n), FixedToFloat(f)};
}

Vector3 FixedVector(GLfixed x, GLfixed y, GLfixed z)
{
    return {FixedToFloat(x), FixedToFloat(y), FixedToFloat(z)};
}

void PushMatrix(GLES1Context& gc)
{
    MatrixStack* psStack = CurrentStack(gc);
    // In palette mode a push does nothing and records no error; PopMatrix does the same.
    if (!psStack)
        return;

    MarkMatrixDirty(gc);
    // uTop is the index of the top entry and not a count, so the stack is full when uTop is one
    // below the capacity. The matrices stay as they were.
    if (psStack->uTop + 1 == psStack->uCapacity)
        return SetError(gc, GL_STACK_OVERFLOW);

    // The old top is taken before the index moves. The array is not reallocated, so the reference
    // stays valid while Top() already means the new entry.
    const MatrixEntry& sBelow = psStack->asEntries[psStack->uTop++];
    // For the model-view the inverse, the rescale factor and the stale flag go along, so an
    // inverse already computed is not computed again. The other stacks copy the matrix only.
    if (gc.sTransform.eMatrixMode == GL_MODELVIEW)
        psStack->Top() = sBelow;
    else
        psStack->Top().sMatrix = sBelow.sMatrix;
}

void PopMatrix(GLES1Context& gc)
{
    MatrixStack* psStack = CurrentStack(gc);
    if (!psStack)
        return;
    // The bottom entry can never be popped, so a stack always has a current matrix.
    if (psStack->uTop == 0)
        return SetError(gc, GL_STACK_UNDERFLOW);
    // The entry below kept its own inverse and stale flag, so there is nothing to restore.
    psStack->uTop--;
    MarkMatrixDirty(gc);
}

// Null, after recording the error, for a token that is no clip plane.
Vector4* FindClipPlane(GLES1Context& gc, GLenum ePlane)
{
    // Unsigned, so a token below GL_CLIP_PLANE0 wraps to a huge index and fails the same
    // comparison.
    const uint32_t uIndex = ePlane - GL_CLIP_PLANE0;
    if (uIndex < kMaxClipPlanes)
        return &gc.sTransform.aafClipPlanes[uIndex];
    SetError(gc, GL_INVALID_ENUM);
    return nullptr;
}

// Stores the plane in eye space, using the model-view of this moment; later changes of the matrix
// do not move it. With a translation by -5 along z, the plane 0, 0, 1, 0 becomes 0, 0, 1, 5.
void StoreClipPlane(GLES1Context& gc, Vector4& afPlane, const Vector4& afEquation)
{
    MatrixEntry& sModelView = gc.sTransform.sModelView.Top();
    // Has to come before the transformation, since edits of the matrix only mark the inverse as
    // stale.
    RefreshInverse(sModelView);
    afPlane = TransformVector(sModelView.sInverseTranspose, afEquation);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
}

// Gives back the eye-space equation as stored, which differs from the one passed in unless the
// model-view was the identity.
void GetClipPlane(GLES1Context& gc, GLenum ePlane, GLESQueryType eType, void* pvEquation)
{
    if (const Vector4* pafPlane = FindClipPlane(gc, ePlane))
        ConvertData(GLESQueryType::Float, pafPlane->data(), eType, pvEquation, 4);
}

// Gives each element as a 16.16 mantissa and a power of two, and returns a mask in which bit i
// marks element i as not a number.
GLbitfield QueryMatrix(GLES1Context& gc, GLfixed* pxMantissas, GLint* piExponents)
{
    // The mantissa uses all 31 bits, which as a 16.16 value is 2^15 times too large.
    constexpr int kMantissaBits = 31;

    const MatrixStack* psStack = CurrentStack(gc);
    // In palette mode the model-view matrix is reported.
    const MatrixElements& afElements = (psStack ? *psStack : gc.sTransform.sModelView).Top().sMatrix.afElements;

    GLbitfield uNaNs = 0;
    for (size_t i = 0; i < afElements.size(); i++) {
        int iExponent = 0;
        // For 1.0 this yields 0.5 and exponent 1. The mantissa becomes 2^30, which reads as 16384
        // in 16.16, and the exponent becomes 1 - 15 = -14, so 16384 * 2^-14 = 1.
        const double dMantissa = std::frexp(afElements[i], &iExponent);
        // A finite mantissa is below 1 in magnitude and fits after scaling; the saturation matters
        // for infinities and the like.
        pxMantissas[i] = SaturateTo<GLfixed>(std::ldexp(dMantissa, kMantissaBits));
        piExponents[i] = iExponent - (kMantissaBits - kFixedFractionBits);
        uNaNs |= GLbitfield(std::isnan(afElements[i])) << i;
    }
    return uNaNs;
}

} // namespace

bool InitTransformState(GLES1Context& gc)
{
    TransformState& sTransform = gc.sTransform;
    sTransform.asPalette = TryNewArray<MatrixEntry>(kMaxPaletteMatrices);
    // Stops at the first allocation that fails. What was allocated before it is then given up
    // below, so a failed call leaves no partial state.
    if (sTransform.asPalette && AllocateStack(sTransform.sModelView, kMaxModelViewStackDepth) &&
        AllocateStack(sTransform.sProjection, kMaxProjectionStackDepth) &&
        std::ranges::all_of(sTransform.asTexture,
                            [](MatrixStack& sStack) { return AllocateStack(sStack, kMaxTextureStackDepth); }))
        return true;

    FreeTransformState(gc);
    return false;
}

void FreeTransformState(GLES1Context& gc)
{
    // Also returns the matrix mode and the palette indices to their defaults.
    gc.sTransform = {};
}

// Computes the inverse transpose and the rescale factor together, and only if the matrix changed
// since the last time. The one stale flag covers both.
void RefreshInverse(MatrixEntry& sEntry)
{
    if (!sEntry.bInverseStale)
        return;

    Matrix4& sInverse = sEntry.sInverseTranspose;
    InvertTransposeMatrix(sInverse, sEntry.sMatrix);

    // Computed whether or not rescaling is on, since turning it on does not make the entry stale.
    const float fLength = std::sqrt(sInverse.At(2, 0) * sInverse.At(2, 0) + sInverse.At(2, 1) * sInverse.At(2, 1) +
                                    sInverse.At(2, 2) * sInverse.At(2, 2));
    // A uniform scale by 2 leaves a row of length 0.5 in the inverse, so the factor is 2 and
    // undoes the shrinking of normals. A row of zeros gets 1, which avoids dividing by zero.
    sEntry.fRescaleFactor = fLength == 0.0f ? 1.0f : 1.0f / fLength;
    sEntry.bInverseStale = false;
}

NJ_EXPORT void glMatrixMode(GLenum mode)
{
    WithContext([&](GLES1Context& gc) {
        if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE && mode != GL_MATRIX_PALETTE_OES)
            return SetError(gc, GL_INVALID_ENUM);
        // Only selects a target for later calls, so nothing becomes dirty.
        gc.sTransform.eMatrixMode = mode;
    });
}

NJ_EXPORT void glPushMatrix()
{
    WithContext(PushMatrix);
}

NJ_EXPORT void glPopMatrix()
{
    WithContext(PopMatrix);
}

NJ_EXPORT void glLoadIdentity()
{
    WithContext([](GLES1Context& gc) {
        // Replaces the whole entry, inverse included. EditMatrix is bypassed because it would mark
        // the inverse as stale, so the dirty flags have to be set separately.
        CurrentEntry(gc) = {};
        MarkMatrixDirty(gc);
    });
}

NJ_EXPORT void glLoadMatrixf(const GLfloat* m)
{
    WithContext([&](GLES1Context& gc) { EditMatrix(gc) = GeneralMatrix(m); });
}

NJ_EXPORT void glLoadMatrixx(const GLfixed* m)
{
    WithContext([&](GLES1Context& gc) { EditMatrix(gc) = GeneralMatrix(m); });
}

NJ_EXPORT void glMultMatrixf(const GLfloat* m)
{
    WithContext([&](GLES1Context& gc) { MultiplyCurrent(gc, GeneralMatrix(m)); });
}

NJ_EXPORT void glMultMatrixx(const GLfixed* m)
{
    WithContext([&](GLES1Context& gc) { MultiplyCurrent(gc, GeneralMatrix(m)); });
}

NJ_EXPORT void glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    // Changes the matrix in place, without building a second one for MultiplyCurrent.
    WithContext([&](GLES1Context& gc) { TranslateMatrix(EditMatrix(gc), {x, y, z}); });
}

NJ_EXPORT void glTranslatex(GLfixed x, GLfixed y, GLfixed z)
{
    WithContext([&](GLES1Context& gc) { TranslateMatrix(EditMatrix(gc), FixedVector(x, y, z)); });
}

NJ_EXPORT void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    WithContext([&](GLES1Context& gc) { ScaleMatrix(EditMatrix(gc), {x, y, z}); });
}

NJ_EXPORT void glScalex(GLfixed x, GLfixed y, GLfixed z)
{
    WithContext([&](GLES1Context& gc) { ScaleMatrix(EditMatrix(gc), FixedVector(x, y, z)); });
}

NJ_EXPORT void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    WithContext([&](GLES1Context& gc) { MultiplyCurrent(gc, RotationMatrix(angle, {x, y, z})); });
}

NJ_EXPORT void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z)
{
    WithContext(
        [&](GLES1Context& gc) { MultiplyCurrent(gc, RotationMatrix(FixedToFloat(angle), FixedVector(x, y, z))); });
}

NJ_EXPORT void glOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f)
{
    WithContext([&](GLES1Context& gc) { Ortho(gc, {l, r, b, t, n, f}); });
}

NJ_EXPORT void glOrthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)
{
    WithContext([&](GLES1Context& gc) { Ortho(gc, FixedViewVolume(l, r, b, t, n, f)); });
}

NJ_EXPORT void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f)
{
    WithContext([&](GLES1Context& gc) { Frustum(gc, {l, r, b, t, n, f}); });
}

NJ_EXPORT void glFrustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f)
{
    WithContext([&](GLES1Context& gc) { Frustum(gc, FixedViewVolume(l, r, b, t, n, f)); });
}

void glLoadPaletteFromModelViewMatrixOES()
{
    WithContext([](GLES1Context& gc) {
        // Copies the model-view's entry with its inverse and stale flag, whatever the matrix mode
        // is.
        CurrentPaletteEntry(gc) = gc.sTransform.sModelView.Top();
        // Set directly, since MarkMatrixDirty goes by the matrix mode and would also mark the
        // vertex program if that were GL_TEXTURE.
        gc.uDirtyFlags |= GLES_DIRTYFLAG_VERTEX_CONSTANTS;
    });
}

void glCurrentPaletteMatrixOES(GLuint matrixpaletteindex)
{
    WithContext([&](GLES1Context& gc) {
        if (matrixpaletteindex >= kMaxPaletteMatrices)
            return SetError(gc, GL_INVALID_VALUE);
        gc.sTransform.uCurrentPaletteIndex = matrixpaletteindex;
        // The highest index only ever grows: selecting 5 and then 2 leaves it at 5. It grows when
        // an entry is selected, even if no matrix is written to it.
        UpdateState(gc, gc.sTransform.uHighestPaletteIndex,
                    std::max(gc.sTransform.uHighestPaletteIndex, matrixpaletteindex),
                    GLES_DIRTYFLAG_VERTEX_PROGRAM | GLES_DIRTYFLAG_VERTEX_CONSTANTS);
    });
}

GLbitfield glQueryMatrixxOES(GLfixed* mantissa, GLint* exponent)
{
    return WithContext([&](GLES1Context& gc) { return QueryMatrix(gc, mantissa, exponent); });
}

NJ_EXPORT void glClipPlanef(GLenum p, const GLfloat* eqn)
{
    WithContext([&](GLES1Context& gc) {
        // The equation is read only after the plane's token has been accepted.
        if (Vector4* pafPlane = FindClipPlane(gc, p))
            StoreClipPlane(gc, *pafPlane, LoadVector4(eqn));
    });
}

NJ_EXPORT void glClipPlanex(GLenum plane, const GLfixed* equation)
{
    WithContext([&](GLES1Context& gc) {
        if (Vector4* pafPlane = FindClipPlane(gc, plane))
            StoreClipPlane(gc, *pafPlane, FixedToFloats<4>(equation));
    });
}

NJ_EXPORT void glGetClipPlanef(GLenum plane, GLfloat* equation)
{
    WithContext([&](GLES1Context& gc) { GetClipPlane(gc, plane, GLESQueryType::Float, equation); });
}

NJ_EXPORT void glGetClipPlanex(GLenum plane, GLfixed* equation)
{
    WithContext([&](GLES1Context& gc) { GetClipPlane(gc, plane, GLESQueryType::Fixed, equation); });
}
