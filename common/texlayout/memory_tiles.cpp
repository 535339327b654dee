#include "common/texlayout/memory_tiles.h"

#include <algorithm>
#include <utility>

#include "common/services/arithmetic.h"

using hw::CompressionClass;

namespace {

constexpr CompressionClass kSquare = CompressionClass::Square;
constexpr CompressionClass kFourRows = CompressionClass::FourRows;
constexpr CompressionClass kTwoRows = CompressionClass::TwoRows;

constexpr std::array<CompressionClass, kLastFBCMode + 1> kClassOfMode = {
    CompressionClass::None,
    kSquare,
    kFourRows,
    kTwoRows, // 1 to 3
    kSquare,
    kFourRows,
    kTwoRows, // 4 to 6
    kSquare,
    kSquare,
    kFourRows,
    kTwoRows, // 7 to 10
    kSquare,
    kFourRows,
    kTwoRows, // 11 to 13
    kSquare,
    kFourRows,
    kTwoRows, // 14 to 16
};

// Like kFBCModePackedTiles, this mode is no layout class itself and has tiles only through its class.
constexpr uint32_t kFBCModePackedFourRows = 12;

// By texel size: up to 8, 16, 32 and 64 bits, and more.
using TileShapes = std::array<MemoryTile, 5>;
constexpr TileShapes kSquareLinear = {{{32, 8}, {16, 8}, {8, 8}, {8, 8, 2}, {4, 8, 2}}};
constexpr TileShapes kSquareTwiddled = {{{16, 16}, {16, 8}, {8, 8}, {8, 8, 2}, {8, 4, 2}}};
constexpr TileShapes kFourRowShapes = {{{64, 4}, {32, 4}, {16, 4}, {16, 4, 2}, {16, 4, 2}}};
constexpr TileShapes kTwoRowShapes = {{{128, 2}, {64, 2}, {32, 2}, {32, 2, 2}, {32, 2, 2}}};

MemoryTile TileOfClass(CompressionClass eClass, MemoryLayout eLayout, uint32_t uBitsPerPixel)
{
    const size_t uSize = std::min<size_t>(CeilLog2(DivCeil(uBitsPerPixel, 8)), TileShapes{}.size() - 1);
    switch (eClass) {
    case kSquare: return (eLayout == MemoryLayout::Twiddled ? kSquareTwiddled : kSquareLinear)[uSize];
    case kFourRows: return kFourRowShapes[uSize];
    case kTwoRows: return kTwoRowShapes[uSize];
    default: return {};
    }
}

} // namespace

CompressionClass GetFBCModeClass(uint32_t uFBCMode)
{
    return uFBCMode <= kLastFBCMode ? kClassOfMode[uFBCMode] : CompressionClass::None;
}

MemoryTile GetLayoutTileSize(uint32_t uLayoutClass, MemoryLayout eLayout, uint32_t uBitsPerPixel)
{
    if (uLayoutClass == kFBCModePackedTiles || uLayoutClass == kFBCModePackedFourRows)
        return {};
    return TileOfClass(GetFBCModeClass(uLayoutClass), eLayout, uBitsPerPixel);
}

bool TextureLevelCoversTile(uint32_t uFBCMode, uint32_t uWidth, uint32_t uHeight, uint32_t uBitsPerPixel,
                            MemoryLayout eLayout)
{
    const MemoryTile sTile = TileOfClass(GetFBCModeClass(uFBCMode), eLayout, uBitsPerPixel);
    return uFBCMode != 0 && uWidth >= sTile.uWidth && uHeight >= sTile.uHeight;
}

MemoryTile GetTextureTileSize(uint32_t uFBCMode, uint32_t uBitsPerPixel, MemoryLayout eLayout,
                              SurfaceOrientation eOrientation)
{
    MemoryTile sTile = TileOfClass(GetFBCModeClass(uFBCMode), eLayout, uBitsPerPixel);
    if (uFBCMode == kFBCModePackedTiles && eLayout == MemoryLayout::Twiddled) {
        sTile.uWidth *= 2;
        sTile.uHeight *= 2;
    }
    if (SwapsAxes(eOrientation))
        std::swap(sTile.uWidth, sTile.uHeight);
    return sTile;
}

uint64_t TextureLevelAlign(LevelAlignment eAlignment, uint64_t uSize)
{
    constexpr uint64_t kPackedBytes = 256, kPageBytes = 4096;
    return AlignUp(uSize, eAlignment == LevelAlignment::Page ? kPageBytes : kPackedBytes);
}
