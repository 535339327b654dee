// The viewport, the depth range and the scissor box, and how they lie on the current drawable.
#pragma once

#include "gles1/context/gl_api.h"

#include <cstdint>

struct GLES1Context;

// In the order in which the hardware takes them.
struct ViewportTransform {
    float fXOffset = 0.0f;
    float fXScale = 0.0f;
    float fYOffset = 0.0f;
    float fYScale = 0.0f;
    float fZOffset = 0.5f;
    float fZScale = 0.5f;

    bool operator==(const ViewportTransform&) const = default;
};

struct ViewportState {
    GLint iX = 0;
    GLint iY = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    float fNear = 0.0f;
    float fFar = 1.0f;
    ViewportTransform sTransform;
};

void UpdateViewportTransform(GLES1Context& gc);

// Recomputes bViewportCoversDrawable and bScissorCoversDrawable for the current draw parameters and sets
// bScissorChanged.
void UpdateDrawableCoverage(GLES1Context& gc);

// Fits the viewport and the scissor box to the first drawable that a context meets.
void InitViewportAndScissor(GLES1Context& gc, uint32_t uWidth, uint32_t uHeight);
