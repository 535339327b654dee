// Lights, the one material that both faces share, and the light model.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/context/vector.h"

#include <memory>

struct GLES1Context;

inline constexpr float kNoSpotCutoff = 180.0f;

struct LightSource {
    Vector4 afAmbient{0, 0, 0, 1};
    Vector4 afDiffuse{0, 0, 0, 1};
    Vector4 afSpecular{0, 0, 0, 1};
    Vector4 afPosition{0, 0, 1, 0}; // As the application passed it.
    Vector4 afEyePosition{0, 0, 1, 0};
    Vector4 afUnitSpotDirection{0, 0, -1, 0};
    Vector3 afEyeSpotDirection{0, 0, -1};
    float fSpotExponent = 0.0f;
    float fSpotCutoff = kNoSpotCutoff; // In degrees.
    float fConstantAttenuation = 1.0f;
    float fLinearAttenuation = 0.0f;
    float fQuadraticAttenuation = 0.0f;
};

struct Material {
    Vector4 afAmbient{0.2f, 0.2f, 0.2f, 1};
    Vector4 afDiffuse{0.8f, 0.8f, 0.8f, 1};
    Vector4 afSpecular{0, 0, 0, 1};
    Vector4 afEmission{0, 0, 0, 1};
    float fShininess = 0.0f;
};

// Colour material always tracks GL_AMBIENT_AND_DIFFUSE; this API has no call to choose another mode.
struct LightingState {
    std::unique_ptr<LightSource[]> asLights; // kMaxLights of them.
    Material sMaterial;
    Vector4 afModelAmbient{0.2f, 0.2f, 0.2f, 1};
    bool bTwoSide = false;
};

bool InitLightingState(GLES1Context& gc);
void FreeLightingState(GLES1Context& gc);

void SetLight(GLES1Context& gc, GLenum eLight, GLenum ePName, const GLfloat* pfParams);

// Copies the current colour into the material's ambient and diffuse colours.
void TrackColourMaterial(GLES1Context& gc);
