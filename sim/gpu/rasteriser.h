// Turns the primitives of a draw, or the background object, into pixels of the tile.
#pragma once

#include "sim/gpu/scene.h"
#include "sim/gpu/tile.h"

namespace sim {

void DrawBackground(const hw::BackgroundObject& sBackground, Tile& tile);

void Rasterise(const SceneDraw& sDraw, const hw::PixelRegisterBlock& sRegisters, Tile& tile);

} // namespace sim
