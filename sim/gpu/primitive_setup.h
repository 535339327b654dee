// Assembles primitives from shaded vertices, clips them, maps them to the window and culls them.
#pragma once

#include "platform/hw/control_stream.h"
#include "sim/gpu/scene.h"

namespace sim {

// auVertex indexes the draw's vertices, to which clipping may add. An incomplete primitive is dropped.
void SetUpPrimitives(SceneDraw& sDraw, hw::Topology eTopology, std::span<const uint32_t> auVertex);

} // namespace sim
