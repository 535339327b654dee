// 4 x 4 matrices that carry a classification, and the arithmetic on them.
#pragma once

#include "gles1/context/vector.h"

#include <array>
#include <cstdint>

// From the most general to the least.
enum MatrixType : uint32_t {
    MATRIX_GENERAL,
    MATRIX_AFFINE,
    MATRIX_AFFINE_2D, // Rotates about the z axis only.
    MATRIX_SCALE_TRANSLATE,
    MATRIX_IDENTITY,
    MATRIX_PIXEL_ORTHO, // An orthographic projection that maps the viewport one to one.
};

// Column order: row r of column c is element 4c + r.
using MatrixElements = std::array<float, 16>;

struct Matrix4 {
    alignas(16) MatrixElements afElements{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    MatrixType eType = MATRIX_IDENTITY;

    // The viewport that a MATRIX_PIXEL_ORTHO matrix was built for.
    uint32_t uViewportWidth = 0;
    uint32_t uViewportHeight = 0;

    constexpr float& At(unsigned uRow, unsigned uColumn) { return afElements[4 * uColumn + uRow]; }
    constexpr float At(unsigned uRow, unsigned uColumn) const { return afElements[4 * uColumn + uRow]; }
};

// left x right, with the type that follows from theirs.
Matrix4 MultiplyMatrices(const Matrix4& sLeft, const Matrix4& sRight);

void TranslateMatrix(Matrix4& sMatrix, const Vector3& afOffset);
void ScaleMatrix(Matrix4& sMatrix, const Vector3& afScale);
Matrix4 RotationMatrix(float fDegrees, const Vector3& afAxis);

// A singular matrix leaves the destination's elements as they are.
void InvertTransposeMatrix(Matrix4& sDest, const Matrix4& sSource);

Vector4 TransformVector(const Matrix4& sMatrix, const Vector4& afVector);
Vector3 TransformDirection(const Matrix4& sMatrix, const Vector3& afDirection);
Vector3 Normalise(const Vector3& afVector);
