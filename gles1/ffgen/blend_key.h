// The fragment state that a texture-blend program is generated from. The key is hashed and compared as words, so it
// has no padding and whatever carries nothing stays zero.
#pragma once

#include "gles1/ffgen/tnl_key.h"
#include "platform/flags.h"
#include "platform/hw/bit_field.h"

#include <array>
#include <cstdint>

enum class FFBFlag : uint32_t {
    TwoSided = 0x8,
    Saturate = 0x40,
    SelectedPrimaryColour = 0x80,
    Fog = 0x100,
    FlatShading = 0x400,
    Points = 0x800,
    AlphaTest = 0x4000,
};
NJ_DECLARE_FLAGS(FFBFlag);

// The combine function in the high four bits, its number of arguments in the low four.
enum class FFBFunction : uint8_t {
    None = 0,
    Replace = 0x01,
    Modulate = 0x12,
    Add = 0x22,
    AddSigned = 0x32,
    Interpolate = 0x43,
    Subtract = 0x52,
    Dot3RGB = 0x62,
    Dot3RGBA = 0x72,
};

enum class FFBScale : uint8_t { One = 0, Two = 1, Four = 2 };

enum class FFBSource : uint8_t { PrimaryColour = 0, Previous = 1, Texture = 2, Constant = 3 };

// One argument of a combiner.
namespace TextureBlendSourceByte {
inline constexpr BitField<uint8_t, 0, 3> Unit;
inline constexpr BitField<uint8_t, 3> NamesUnit;
inline constexpr BitField<uint8_t, 4, 2> Source; // FFBSource
inline constexpr BitField<uint8_t, 6> ReadsAlpha;
inline constexpr BitField<uint8_t, 7> OneMinus;
} // namespace TextureBlendSourceByte

enum class FFBSampleKind : uint32_t { Flat = 0x2, Layered = 0x4, Cube = 0x8, Projective = 0x10 };
NJ_DECLARE_FLAGS(FFBSampleKind);

struct FFBCombiner {
    FFBFunction eFunction = FFBFunction::None;
    FFBScale eScale = FFBScale::One;
};

using FFBArguments = std::array<uint8_t, 4>;

struct FFBKeyUnit {
    bool bValid = false; // an invalid unit is sampled, for others to read, but not combined
    uint8_t uReserved0 = 0;
    bool bPointCoord = false;
    uint8_t uReserved1 = 0;
    FFBCombiner sColour;
    FFBCombiner sAlpha;
    FFBArguments auColourArguments{};
    FFBArguments auAlphaArguments{};
    Flags<FFBSampleKind> uSampleKind;
    uint32_t uUnit = 0;
    bool bLayered = false;
    std::array<uint8_t, 3> auReserved2{};
    float fLayerCoordinate = 0;
    bool bCrossbar = false;
    std::array<uint8_t, 19> auReserved3{};
};
static_assert(sizeof(FFBKeyUnit) == 52);

struct FFBKey {
    uint32_t uUnitCount = 0;
    Flags<FFBFlag> uFlags = FFBFlag::Saturate | FFBFlag::SelectedPrimaryColour;
    std::array<uint32_t, 2> auReserved0{};
    uint32_t uConstantSpace = kFFConstantSpace;
    uint32_t uCoordinateCount = 0;
    std::array<uint32_t, 2> auReserved1{};
    std::array<FFBKeyUnit, 8> asUnits{}; // by slot: the enabled units, lowest first
};
static_assert(sizeof(FFBKey) == 112 * sizeof(uint32_t));
