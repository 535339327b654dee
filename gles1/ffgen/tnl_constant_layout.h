// Where each value lies within a block of transform-and-lighting constants. The generator reads the blocks by these
// item numbers, four floats to an item, and SetupBuildFFTNLShaderConstants fills them.
#pragma once

#include "gles1/ffgen/tnl_program.h"

inline constexpr uint32_t kItemsPerConstantKind = 128;
inline constexpr uint32_t kWordsPerConstantKind = kItemsPerConstantKind * kCorvexChannels;
inline constexpr uint32_t kConstantKindCount = ToUnderlying(FFTNLConstantKind::None);
inline constexpr uint32_t kItemsPerMatrix = 4;

constexpr FFTNLConstantKind NthKind(FFTNLConstantKind eFirst, uint32_t uIndex)
{
    return FFTNLConstantKind{ToUnderlying(eFirst) + uIndex};
}

namespace LightItem {
enum : uint32_t {
    Ambient,
    Diffuse,
    Specular,
    Position,
    UnitPosition,
    HalfVector,
    Spot,        // direction, exponent
    Attenuation, // constant, linear, quadratic, cutoff in degrees
    CosCutoff,
};
// The light products hold the first three of these for each light.
inline constexpr uint32_t kProductsPerLight = 3;
} // namespace LightItem

namespace MaterialItem {
enum : uint32_t { Emission, Ambient, Diffuse, Specular, Shininess };
} // namespace MaterialItem

namespace PointItem {
enum : uint32_t {
    Size, // requested, minimum, maximum, fade threshold
    Attenuation,
};
} // namespace PointItem
