// The implementation limits that the queries report and the state records are sized by.
#pragma once

#include <cstdint>

// Sets compile-time limits on textures, lights, clip planes, matrix stacks, surfaces and primitive
// sizes.
inline constexpr uint32_t kMaxTextureUnits = 4;
// InitLightingState allocates this many lights and FindLight accepts as many tokens, so GL_LIGHT0
// + 7 is the last valid one. Both must keep using the same constant, or a token could index past
// the array.
inline constexpr uint32_t kMaxLights = 8;
inline constexpr uint32_t kMaxClipPlanes = 6;
inline constexpr uint32_t kMaxVertexUnits = 4;
inline constexpr uint32_t kMaxPaletteMatrices = 32;

inline constexpr uint32_t kMaxModelViewStackDepth = 16;
inline constexpr uint32_t kMaxProjectionStackDepth = 2;
inline constexpr uint32_t kMaxTextureStackDepth = 4;

inline constexpr uint32_t kMaxTextureSize = 8192;
inline constexpr uint32_t kMaxRenderbufferSize = 8192;
inline constexpr uint32_t kMaxViewportSize = 16384;
inline constexpr uint32_t kMaxAnisotropy = 16;
inline constexpr uint32_t kSubpixelBits = 4;

inline constexpr uint32_t kMaxAliasedPointSize = 32;
inline constexpr uint32_t kMaxAliasedLineWidth = 16;
