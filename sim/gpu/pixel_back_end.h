// Packs the finished tile's colours and writes them to memory. Compressed storage receives plain texels, and nothing
// is dithered.
#pragma once

#include "sim/gpu/tile.h"

namespace sim {

void StoreColour(const Tile& tile, const hw::PixelRegisterBlock& sRegisters);

} // namespace sim
