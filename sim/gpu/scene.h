// What the geometry kicks of a frame leave for its render: shaded vertices, and primitives in window coordinates.
#pragma once

#include "sim/gpu/geometry_state.h"
#include "sim/shader/code_format.h"

#include <vector>

namespace sim {

using VertexOutputs = std::array<float, shader::kOutputWords>;

// Window positions are snapped to a grid of this many steps a pixel.
inline constexpr int64_t kSubpixels = 256;

struct Corner {
    int64_t x = 0; // in subpixels
    int64_t y = 0;
    float z = 0;
    float fInverseW = 1;
    uint32_t uVertex = 0;
};

// A point uses the first corner and a line the first two; the others repeat the first.
struct Primitive {
    std::array<Corner, 3> asCorner;
    uint32_t uFlatVertex;
    bool bFrontFacing = true;
};

// Twice the area, which is positive when the corners run anticlockwise with y upward.
constexpr int64_t SignedArea(const Corner& a, const Corner& b, int64_t x, int64_t y)
{
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

struct SceneDraw {
    GeometryState sState;
    std::vector<VertexOutputs> vertices;
    std::vector<Primitive> primitives;
};

struct Scene {
    std::vector<SceneDraw> draws;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
};

} // namespace sim
