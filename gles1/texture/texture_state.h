// A context's texture bindings. Only the thread that holds the context current touches them.
#pragma once

#include <array>
#include <cstdint>

#include "gles1/context/limits.h"
#include "platform/flags.h"

struct TextureObject;

enum class TextureTargetIndex : uint32_t { Texture2D, CubeMap, External };
inline constexpr uint32_t kTextureTargetCount = 3;

struct TextureState {
    using PerTarget = std::array<TextureObject*, kTextureTargetCount>;

    std::array<PerTarget, kMaxTextureUnits> aapsBound{}; // never null once the default textures exist
    PerTarget apsDefault{};
    uint32_t uBoundImageTargetCount = 0; // bindings whose storage is an EGL image

    TextureObject& Bound(uint32_t uUnit, TextureTargetIndex eTarget) const
    {
        return *aapsBound[uUnit][ToUnderlying(eTarget)];
    }
};
