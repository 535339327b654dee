// The stencil and depth tests of one draw.
#pragma once

#include "sim/gpu/geometry_state.h"
#include "sim/gpu/tile.h"

namespace sim {

class FragmentTests {
public:
    explicit FragmentTests(const GeometryState& sState);

    // Updates the pixel's stencil and depth, and answers whether the fragment has passed.
    bool Run(TilePixel& sPixel, uint32_t uDepth) const;

private:
    void UpdateStencil(uint8_t& uStencil, hw::StencilOp eOp) const;

    uint32_t m_uPass;
    uint32_t m_uStencil = hw::Stencil::kNeutral;
};

} // namespace sim
