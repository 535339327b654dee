/*
 * Does the arithmetic on column-ordered 4 x 4 matrices and keeps each result's type in step with
 * its elements. Translation and scaling change a matrix in place as if multiplied on its right,
 * while rotations are built separately for MultiplyMatrices. The type matters for correctness as
 * well as speed, because InvertTransposeMatrix picks its method from it. A type that claims too
 * much would therefore give a wrong inverse.
 */
#include "gles1/context/matrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kRadiansPerDegree = static_cast<float>(std::numbers::pi / 180);

Vector3 Column(const Matrix4& sMatrix, unsigned uColumn)
{
    return {sMatrix.At(0, uColumn), sMatrix.At(1, uColumn), sMatrix.At(2, uColumn)};
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// An identity factor passes on the other's type and viewport. Otherwise the lower, more general
// type wins, capped at MATRIX_SCALE_TRANSLATE: affine times scale-translate is affine, and two
// pixel-ortho matrices give only scale-translate, since their product need not map pixels one to
// one.
void ClassifyProduct(Matrix4& sProduct, const Matrix4& sLeft, const Matrix4& sRight)
{
    const Matrix4* psOnlyFactor = sRight.eType == MATRIX_IDENTITY  ? &sLeft
                                  : sLeft.eType == MATRIX_IDENTITY ? &sRight
                                                                   : nullptr;
    if (!psOnlyFactor) {
        sProduct.eType = std::min({sLeft.eType, sRight.eType, MATRIX_SCALE_TRANSLATE});
        return;
    }
    sProduct.eType = psOnlyFactor->eType;
    sProduct.uViewportWidth = psOnlyFactor->uViewportWidth;
    sProduct.uViewportHeight = psOnlyFactor->uViewportHeight;
}

// The inverse-transpose is the matrix of cofactors divided by the determinant.
void InvertTransposeGeneral(Matrix4& sDest, const Matrix4& sSource)
{
    // Row i lists the three indices that remain once i is struck out, which picks the elements of
    // a minor.
    constexpr unsigned kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

    Matrix4 sCofactors;
    for (unsigned uColumn = 0; uColumn < 4; uColumn++) {
        for (unsigned uRow = 0; uRow < 4; uRow++) {
            const auto minorColumn = [&](unsigned i) {
                const unsigned uFrom = kOthers[uColumn][i];
                return Vector3{sSource.At(kOthers[uRow][0], uFrom), sSource.At(kOthers[uRow][1], uFrom),
                               sSource.At(kOthers[uRow][2], uFrom)};
            };
            // The triple product of the three remaining columns is the determinant of the 3 x 3
            // minor.
            const float fMinor = Dot(minorColumn(0), Cross(minorColumn(1), minorColumn(2)));
            sCofactors.At(uRow, uColumn) = (uRow + uColumn) % 2 ? -fMinor : fMinor;
        }
    }

    float fDeterminant = 0.0f;
    // Expands along column 0, reusing the cofactors already worked out.
    for (unsigned uRow = 0; uRow < 4; uRow++)
        fDeterminant += sSource.At(uRow, 0) * sCofactors.At(uRow, 0);
    if (fDeterminant == 0.0f)
        return;
    for (size_t i = 0; i < sDest.afElements.size(); i++)
        sDest.afElements[i] = sCofactors.afElements[i] / fDeterminant;
}

void InvertTransposeAffine(Matrix4& sDest, const Matrix4& sSource)
{
    const Vector3 afX = Column(sSource, 0), afY = Column(sSource, 1), afZ = Column(sSource, 2);
    // The cross products of the axis columns are the cofactors of the upper 3 x 3 part, and one
    // dot product then gives its determinant.
    const Vector3 aafCofactors[3] = {Cross(afY, afZ), Cross(afZ, afX), Cross(afX, afY)};
    const float fDeterminant = Dot(afX, aafCofactors[0]);
    if (fDeterminant == 0.0f)
        return;

    // Copied before the loop, which clears the destination's fourth column and would otherwise
    // destroy the translation when source and destination are the same matrix.
    const Vector3 afTranslation = Column(sSource, 3);
    for (unsigned uColumn = 0; uColumn < 3; uColumn++) {
        for (unsigned uRow = 0; uRow < 3; uRow++)
            sDest.At(uRow, uColumn) = aafCofactors[uColumn][uRow] / fDeterminant;
        // Transposing moves the inverse translation into the bottom row. For a uniform scale of 2
        // with translation (6, 0, 0), the determinant is 8, the first diagonal element 4 / 8 = 0.5
        // and this element -3.
        sDest.At(3, uColumn) = -Dot(Column(sDest, uColumn), afTranslation);
        sDest.At(uColumn, 3) = 0.0f;
    }
    sDest.At(3, 3) = 1.0f;
}

} // namespace

Matrix4 MultiplyMatrices(const Matrix4& sLeft, const Matrix4& sRight)
{
    Matrix4 sProduct;
    for (unsigned uColumn = 0; uColumn < 4; uColumn++) {
        // Each column of the product is the left matrix applied to the matching column of the
        // right one.
        const Vector4 afColumn = TransformVector(sLeft, LoadVector4(&sRight.afElements[4 * uColumn]));
        std::ranges::copy(afColumn, &sProduct.At(0, uColumn));
    }
    ClassifyProduct(sProduct, sLeft, sRight);
    return sProduct;
}

void TranslateMatrix(Matrix4& sMatrix, const Vector3& afOffset)
{
    // Multiplying by a translation on the right changes only the fourth column. If the matrix
    // already scales by 2, an offset of 3 moves the origin by 6.
    std::ranges::copy(TransformVector(sMatrix, {afOffset[0], afOffset[1], afOffset[2], 1.0f}), &sMatrix.At(0, 3));
    sMatrix.eType = std::min(sMatrix.eType, MATRIX_SCALE_TRANSLATE);
}

void ScaleMatrix(Matrix4& sMatrix, const Vector3& afScale)
{
    // The fourth column is left out, so an existing translation is not scaled.
    for (unsigned uColumn = 0; uColumn < 3; uColumn++) {
        for (unsigned uRow = 0; uRow < 4; uRow++)
            sMatrix.At(uRow, uColumn) *= afScale[uColumn];
    }
    sMatrix.eType = std::min(sMatrix.eType, MATRIX_SCALE_TRANSLATE);
}

// The axis need not have unit length. Turning 90 degrees about (0, 0, 5) makes the first column
// (0, 1, 0), so x maps to y, and an axis without x and y parts gets the narrower type
// MATRIX_AFFINE_2D.
Matrix4 RotationMatrix(float fDegrees, const Vector3& afAxis)
{
    const auto [x, y, z] = Normalise(afAxis);
    const float s = std::sin(fDegrees * kRadiansPerDegree);
    const float c = std::cos(fDegrees * kRadiansPerDegree);
    const float xy = (1 - c) * x * y, xz = (1 - c) * x * z, yz = (1 - c) * y * z;

    // clang-format off
    return {.afElements = {x * x + (1 - x * x) * c, xy + z * s,              xz - y * s,              0,
                           xy - z * s,              y * y + (1 - y * y) * c, yz + x * s,              0,
                           xz + y * s,              yz - x * s,              z * z + (1 - z * z) * c, 0,
                           0,                       0,                       0,                       1},
            .eType = afAxis[0] == 0.0f && afAxis[1] == 0.0f ? MATRIX_AFFINE_2D : MATRIX_AFFINE};
    // clang-format on
}

void InvertTransposeMatrix(Matrix4& sDest, const Matrix4& sSource)
{
    sDest.eType = sSource.eType;
    // Every other type is taken to have the bottom row 0, 0, 0, 1, which the affine method relies
    // on without checking.
    if (sSource.eType == MATRIX_GENERAL)
        InvertTransposeGeneral(sDest, sSource);
    else
        InvertTransposeAffine(sDest, sSource);
}

Vector4 TransformVector(const Matrix4& sMatrix, const Vector4& afVector)
{
    Vector4 afResult;
    for (unsigned uRow = 0; uRow < 4; uRow++) {
        afResult[uRow] = sMatrix.At(uRow, 0) * afVector[0] + sMatrix.At(uRow, 1) * afVector[1] +
                         sMatrix.At(uRow, 2) * afVector[2] + sMatrix.At(uRow, 3) * afVector[3];
    }
    return afResult;
}

Vector3 TransformDirection(const Matrix4& sMatrix, const Vector3& afDirection)
{
    Vector3 afResult;
    for (unsigned uRow = 0; uRow < 3; uRow++)
        afResult[uRow] = Dot({sMatrix.At(uRow, 0), sMatrix.At(uRow, 1), sMatrix.At(uRow, 2)}, afDirection);
    return afResult;
}

Vector3 Normalise(const Vector3& afVector)
{
    const float fLengthSquared = Dot(afVector, afVector);
    // A zero vector comes back as zero, which avoids dividing by a zero length.
    if (fLengthSquared <= 0.0f)
        return {};
    if (fLengthSquared == 1.0f)
        return afVector;
    const float fScale = 1.0f / std::sqrt(fLengthSquared);
    return {afVector[0] * fScale, afVector[1] * fScale, afVector[2] * fScale};
}
