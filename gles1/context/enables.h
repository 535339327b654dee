// The three words of capabilities that glEnable and glDisable switch.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/context/limits.h"
#include "platform/flags.h"
#include "platform/hw/bit_field.h"

#include <cstdint>
#include <optional>

struct GLES1Context;

// An enumerator that ends in 0 is the first of a run with one bit per unit, light or plane; see NthEnable.
enum class Enable : uint32_t {
    Blend = 1u << 0,
    AlphaTest = 1u << 1,
    ColourLogicOp = 1u << 2,
    StencilTest = 1u << 3,
    Texture2D0 = 1u << 4,
    DepthTest = 1u << 8,
    PolygonOffsetFill = 1u << 9,
    Fog = 1u << 10,
    LineSmooth = 1u << 11,
    PointSmooth = 1u << 12,
    TextureCubeMap0 = 1u << 13,
    TextureGen0 = 1u << 17,
    TextureExternal0 = 1u << 21,
    ScissorTest = 1u << 25,
    SampleAlphaToCoverage = 1u << 26,
    SampleAlphaToOne = 1u << 27,
    SampleCoverage = 1u << 28,
};
NJ_DECLARE_FLAGS(Enable);

enum class TnLEnable : uint32_t {
    Light0 = 1u << 0,
    Lighting = 1u << 8,
    RescaleNormal = 1u << 9,
    ColourMaterial = 1u << 10,
    Normalise = 1u << 11,
    CullFace = 1u << 12,
    ClipPlane0 = 1u << 13,
    PointSprite = 1u << 19,
    MatrixPalette = 1u << 20,
};
NJ_DECLARE_FLAGS(TnLEnable);

enum class MiscEnable : uint32_t {
    Dither = 1u << 0,
    Multisample = 1u << 1,
};
NJ_DECLARE_FLAGS(MiscEnable);

template <typename Enum>
constexpr Enum NthEnable(Enum eFirst, uint32_t uIndex)
{
    return static_cast<Enum>(ToUnderlying(eFirst) << uIndex);
}

// Bit i stands for light or plane i.
constexpr uint32_t EnabledLightMask(Flags<TnLEnable> uEnables)
{
    return BitField<uint32_t, 0, kMaxLights>().Get(uEnables.Raw());
}

constexpr uint32_t EnabledClipPlaneMask(Flags<TnLEnable> uEnables)
{
    return BitField<uint32_t, 13, kMaxClipPlanes>().Get(uEnables.Raw());
}

// The state of a server capability or client array; empty when the token is neither.
std::optional<bool> QueryCapability(const GLES1Context& gc, GLenum eCap);
