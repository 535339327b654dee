// The matrix stacks, the matrix palette and the user clip planes.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/context/limits.h"
#include "gles1/context/matrix.h"

#include <memory>

struct GLES1Context;

struct MatrixEntry {
    Matrix4 sMatrix;
    Matrix4 sInverseTranspose; // Modelview and palette entries only; see RefreshInverse.
    Matrix4 sCombined;         // projection x modelview, which validation writes into the top modelview entry.
    bool bInverseStale = false;
    float fRescaleFactor = 1.0f;
};

struct MatrixStack {
    std::unique_ptr<MatrixEntry[]> asEntries;
    uint32_t uCapacity = 0;
    uint32_t uTop = 0;

    MatrixEntry& Top() { return asEntries[uTop]; }
    const MatrixEntry& Top() const { return asEntries[uTop]; }
};

struct TransformState {
    GLenum eMatrixMode = GL_MODELVIEW;
    MatrixStack sModelView;
    MatrixStack sProjection;
    std::array<MatrixStack, kMaxTextureUnits> asTexture;

    std::unique_ptr<MatrixEntry[]> asPalette;
    uint32_t uCurrentPaletteIndex = 0;
    uint32_t uHighestPaletteIndex = 0;

    std::array<Vector4, kMaxClipPlanes> aafClipPlanes{}; // In eye space.
};

bool InitTransformState(GLES1Context& gc);
void FreeTransformState(GLES1Context& gc);

// Brings the entry's inverse-transpose and rescale factor up to date, when they are stale.
void RefreshInverse(MatrixEntry& sEntry);
