// The ETC1 block format of OES_compressed_ETC1_RGB8_texture.
#pragma once

#include "sim/gpu/stored_texel.h"

namespace sim {

inline constexpr uint32_t kETCBlockSide = 4;
inline constexpr uint32_t kETCBlockBytes = 8;

Colour DecodeETC1(const uint8_t* pBlock, uint32_t x, uint32_t y);

} // namespace sim
