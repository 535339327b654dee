// The geometry half of a kick: walks its control stream and adds the draws to the scene.
#pragma once

#include "platform/hw/render_registers.h"
#include "sim/gpu/scene.h"

namespace sim {

// Vertices are shaded here, because the driver reuses their buffers once the geometry fence has signalled.
void RunGeometry(const hw::TARegisterBlock& sRegisters, Scene& sScene);

} // namespace sim
