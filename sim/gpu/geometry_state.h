// The state that the blocks of a control stream have set so far. Every kick starts with none.
#pragma once

#include "platform/hw/geometry_state.h"
#include "platform/hw/isp_state.h"

#include <array>
#include <span>

namespace sim {

struct GeometryState {
    Flags<hw::StateGroup> uReceived;

    uint32_t uISPFlags = 0;
    uint32_t uISPPass = 0;
    uint32_t uISPStencil = 0;
    uint32_t uDepthBiasIndex = 0;
    uint32_t uScissorIndex = 0;
    uint32_t uPixelConstantData = 0;
    uint32_t uPixelStateIndex = 0;
    std::array<uint32_t, 2> auRegionClip{};
    hw::ViewportTransform sViewport{};
    uint32_t uWClamp = 0;
    std::array<uint32_t, 3> auVertexOutputs{};
    uint32_t uVaryingControl = 0;
    uint32_t uFace = 0;
    std::array<uint32_t, 3> auStreamOut{};
    std::array<uint32_t, 2> auTerminate{};

    // Replaces the groups that the block carries.
    void Apply(std::span<const uint8_t> block);

    // Faults unless the groups have been received.
    void Require(Flags<hw::StateGroup> uGroups) const;

    hw::ObjectType Object() const { return hw::ISPPass::Object.Get<hw::ObjectType>(uISPPass); }
    bool RunsPixelProgram() const { return !hw::ISPPass::ColourWriteDisable.Test(uISPPass); }
};

} // namespace sim
