// The 256-byte tiles into which frame-buffer compression cuts an image, and the alignment of faces and layers.
//
// An FBC mode is 0 for plain storage or one of 1 to 16. Modes 1 to 3 double as the three layout classes.
#pragma once

#include <cstdint>

#include "platform/hw/texture_state.h"
#include "platform/surface_layout.h"

inline constexpr uint32_t kLastFBCMode = 16;
inline constexpr uint32_t kFBCModePackedTiles = 11;

struct MemoryTile {
    uint32_t uWidth = 1; // in texels
    uint32_t uHeight = 1;
    uint32_t uMultiplier = 1; // how many 256-byte tiles it counts as

    friend constexpr bool operator==(const MemoryTile&, const MemoryTile&) = default;
};

// None for mode 0 and for an unknown mode.
hw::CompressionClass GetFBCModeClass(uint32_t uFBCMode);

MemoryTile GetLayoutTileSize(uint32_t uLayoutClass, MemoryLayout eLayout, uint32_t uBitsPerPixel);

// Whether a level is at least one tile wide and high; never for mode 0.
bool TextureLevelCoversTile(uint32_t uFBCMode, uint32_t uWidth, uint32_t uHeight, uint32_t uBitsPerPixel,
                            MemoryLayout eLayout);

// The tile of a mode as a surface of that orientation sees it.
MemoryTile GetTextureTileSize(uint32_t uFBCMode, uint32_t uBitsPerPixel, MemoryLayout eLayout,
                              SurfaceOrientation eOrientation);

enum class LevelAlignment : uint32_t { Packed = 0, Page = 1 };

// The distance between faces or layers of the given size.
uint64_t TextureLevelAlign(LevelAlignment eAlignment, uint64_t uSize);
