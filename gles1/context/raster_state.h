// How primitives are rasterised, and the small groups of state that need no file of their own.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/context/limits.h"
#include "gles1/context/vector.h"

#include <cstdint>

struct PolygonState {
    GLenum eShadeModel = GL_SMOOTH;
    GLenum eCullFace = GL_BACK;
    GLenum eFrontFace = GL_CCW;
    float fOffsetFactor = 0.0f;
    float fOffsetUnits = 0.0f;
};

struct LineState {
    static constexpr float kSmoothWidth = 1.0f;

    float fAliasedWidth = 1.0f;
    bool bSmooth = false;

    constexpr float CurrentWidth() const { return bSmooth ? kSmoothWidth : fAliasedWidth; }
};

struct PointSizes {
    float fSize = 1.0f;
    float fMin = 1.0f;
    float fMax = 1.0f;
};

struct PointState {
    static constexpr PointSizes kSmooth{}; // Smooth points are always one pixel wide.

    // As the application passed them.
    float fRequestedSize = 1.0f;
    float fMin = 0.0f;
    float fMax = kMaxAliasedPointSize;

    PointSizes sAliased{.fMax = kMaxAliasedPointSize};
    float fFadeThreshold = 1.0f;
    Vector3 afAttenuation{1.0f, 0.0f, 0.0f};
    bool bAttenuated = false;
    bool bSmooth = false; // Smoothing is on and sprites are off.

    constexpr const PointSizes& Current() const { return bSmooth ? kSmooth : sAliased; }
};

struct FogState {
    GLenum eMode = GL_EXP;
    float fDensity = 1.0f;
    float fStart = 0.0f;
    float fEnd = 1.0f;
    float fRangeScale = 1.0f; // 1 / (end - start), or 0 for an empty range.
    Vector4 afColour{};
};

struct PixelStoreState {
    uint32_t uPackAlignment = 4;
    uint32_t uUnpackAlignment = 4;
};

struct HintState {
    GLenum ePerspectiveCorrection = GL_DONT_CARE;
    GLenum ePointSmooth = GL_DONT_CARE;
    GLenum eLineSmooth = GL_DONT_CARE;
    GLenum eFog = GL_DONT_CARE;
    GLenum eGenerateMipmap = GL_DONT_CARE;
};

// Null for a token that is no hint.
GLenum* FindHint(HintState& sHints, GLenum eTarget);
