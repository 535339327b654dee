// The vertex state that a transform-and-lighting program is generated from. The key is hashed and compared as words,
// so it has no padding and whatever carries nothing stays zero.
#pragma once

#include "platform/flags.h"

#include <array>
#include <cstdint>

inline constexpr uint32_t kFFConstantSpace = 704;

enum class FFTNLFlag : uint32_t {
    Normals = 0x1,
    MatrixPalette = 0x2,
    Transform = 0x4,
    Normalise = 0x8,
    FogLinear = 0x10,
    FogExp = 0x20,
    FogExp2 = 0x40,
    Fog = 0x100,
    DrawTextureFog = 0x200,
    ClipPlanes = 0x400,
    EyePosition = 0x800,
    EyeVector = 0x1000,
    Lighting = 0x2000,
    TwoSided = 0x4000,
    TexCoords = 0x20000,
    ReflectionMap = 0x80000,
    ColourMaterial = 0x100000,
    PointSizeArray = 0x200000,
    PointAttenuation = 0x1000000,
    TrackEmission = 0x8000000,
    TrackAmbient = 0x10000000,
    TrackDiffuse = 0x20000000,
    TrackSpecular = 0x40000000,
    FlatShading = 0x80000000,
};
NJ_DECLARE_FLAGS(FFTNLFlag);

enum class FFTNLPointMode : uint32_t { None = 0, Points = 5, Sprites = 6 };

// The texture units whose coordinates come from one kind of source, and the components that each takes from it.
struct FFTNLCoordSource {
    uint32_t uUnits = 0;
    std::array<uint8_t, 8> auComponentMask{};

    bool Has(uint32_t uUnit) const { return (uUnits >> uUnit & 1) != 0; }

    void Add(uint32_t uUnit, uint8_t uComponentMask)
    {
        uUnits |= 1u << uUnit;
        auComponentMask[uUnit] = uComponentMask;
    }
};

struct FFTNLKey {
    Flags<FFTNLFlag> uFlags;
    FFTNLPointMode ePointMode = FFTNLPointMode::None;
    uint32_t uReserved0 = 0;
    uint32_t uConstantBase = 0;
    uint32_t uConstantSpace = kFFConstantSpace;
    uint32_t uClipPlanes = 0;
    uint32_t uVertexUnits = 0;     // matrices blended for each vertex
    uint32_t uPaletteMatrices = 0; // palette entries that the program can reach

    // A bit for each light.
    uint32_t uPositionalSpotLights = 0;
    uint32_t uDirectionalSpotLights = 0;
    uint32_t uPositionalLights = 0;
    uint32_t uDirectionalLights = 0;
    uint32_t uSpecularLights = 0;

    FFTNLCoordSource sArrayCoords;
    std::array<uint32_t, 9> auReserved1{};
    FFTNLCoordSource sNormalMapCoords;
    FFTNLCoordSource sReflectionMapCoords;
    uint32_t uTextureMatrixUnits = 0;
};
static_assert(sizeof(FFTNLKey) == 32 * sizeof(uint32_t) && std::has_unique_object_representations_v<FFTNLKey>);
