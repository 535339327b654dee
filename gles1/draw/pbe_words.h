// Derives the words that tell the pixel back end where and how to store a drawable's tiles.
#pragma once

#include "platform/drawable_params.h"
#include "platform/hw/pbe_state.h"

#include <optional>

struct PBEOptions {
    bool bFlipY = false;
    bool bDither = false;
    bool bU8Accum = false; // the tile holds a byte for each channel
    bool bMultisample = false;
};

struct PBEWords {
    uint32_t uAddressLow;
    uint32_t uEmitWord1;
    hw::PBEAccumMode eAccumMode;
    uint64_t uState;
    uint64_t uExtent;
    uint64_t uStride;
};

// A framebuffer object is stored as it is rendered.
constexpr SurfaceOrientation RotationOf(const DrawableParams& sParams)
{
    return sParams.IsFramebufferObject() ? SurfaceOrientation::TopDown : sParams.eOrientation;
}

// Empty for a format that cannot be rendered into.
std::optional<PBEWords> WritePBEEmitState(const DrawableParams& sParams, const PBEOptions& sOptions);
