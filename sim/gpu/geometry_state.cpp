/*
 * Collects draw state from the blocks of a control stream. Apply reads a leading mask and then the
 * fields it announces, and adds the mask to uReceived. Require checks that record before a draw
 * relies on a group.
 */
#include "sim/gpu/geometry_state.h"

#include "sim/services/faults.h"

#include <cstring>

using hw::StateGroup;

namespace sim {

void GeometryState::Apply(std::span<const uint8_t> block)
{
    // Copies with memcpy, so the block needs no alignment, and advances the span past each field.
    const auto Take = [&block](auto& field) {
        if (block.size() < sizeof(field))
            ThrowFault("A state block is shorter than its header says");
        std::memcpy(&field, block.data(), sizeof(field));
        block = block.subspan(sizeof(field));
    };

    Flags<StateGroup> uLeft;
    Take(uLeft);
    uReceived |= uLeft;
    const auto Group = [&](StateGroup eGroup, auto& field) {
        if (uLeft.All(eGroup)) {
            Take(field);
            uLeft.Clear(eGroup);
        }
    };
    // Fields carry no tags, so the order of these calls is the block's layout; moving one would
    // misread all that follow it.
    Group(StateGroup::ISPFlags, uISPFlags);
    Group(StateGroup::ISPPass, uISPPass);
    Group(StateGroup::ISPStencil, uISPStencil);
    Group(StateGroup::DepthBiasIndex, uDepthBiasIndex);
    Group(StateGroup::ScissorIndex, uScissorIndex);
    Group(StateGroup::PixelConstantData, uPixelConstantData);
    Group(StateGroup::PixelStateIndex, uPixelStateIndex);
    Group(StateGroup::RegionClip, auRegionClip);
    Group(StateGroup::Viewport, sViewport);
    Group(StateGroup::WClamp, uWClamp);
    Group(StateGroup::VertexOutputs, auVertexOutputs);
    Group(StateGroup::VaryingControl, uVaryingControl);
    Group(StateGroup::Face, uFace);
    Group(StateGroup::StreamOut, auStreamOut);
    Group(StateGroup::Terminate, auTerminate);

    // Bits still set belong to no group above, and their payload length is unknown.
    if (uLeft.Any() || !block.empty())
        ThrowFault("A state block has unknown groups 0x%x and %zu spare bytes", uLeft.Raw(), block.size());
}

void GeometryState::Require(Flags<StateGroup> uGroups) const
{
    if (!uReceived.All(uGroups))
        ThrowFault("A draw needs the state groups 0x%x, which its kick has not sent", uGroups.Without(uReceived).Raw());
}

} // namespace sim
