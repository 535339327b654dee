// What the tests can ask of the stand-in renderer. Any thread may call.
#pragma once

#include "platform/render.h"
#include "sim/gpu/geometry_state.h"

#include <vector>

namespace sim {

struct RenderKickRecord {
    KickCommand sCommand; // its pointers to the register blocks are stale
    hw::TARegisterBlock sTARegisters;
    hw::PixelRegisterBlock sPixelRegisters;
};

struct DrawRecord {
    hw::Topology eTopology;
    uint32_t uCount; // vertices or indices
    bool bIndexed;
    GeometryState sState;
};

// The accepted kicks, and the draws that the device has decoded, since the last call; the first call starts recording.
std::vector<RenderKickRecord> TakeRenderKicks();
std::vector<DrawRecord> TakeDraws();

} // namespace sim
