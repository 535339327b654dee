// Fetches and shades vertices.
#pragma once

#include "sim/gpu/programs.h"
#include "sim/gpu/scene.h"

namespace sim {

// The outputs for each of the indices, in their order.
std::vector<VertexOutputs> ShadeVertices(const PDSProgram& fetchProgram, std::span<const uint32_t> auShared,
                                         std::span<const uint32_t> auIndex);

} // namespace sim
