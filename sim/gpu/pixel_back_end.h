// Packs the finished tile's colours and writes them to memory. Compressed storage receives plain texels, and nothing
// is dithered.
#pragma once

#include "sim/formats/texel_codec.h"
#include "sim/gpu/stored_texel.h"
#include "sim/gpu/tile.h"

namespace sim {

// How one pixel is stored: the pack code's fields, each taking the colour that the state word's selector names.
// PackCodec faults for a pack code that is not modelled.
TexelCodec PackCodec(uint32_t uPBEWord1);
Colour SelectChannels(const Colour& afColour, uint64_t uState);

void StoreColour(const Tile& tile, const hw::PixelRegisterBlock& sRegisters);

} // namespace sim
