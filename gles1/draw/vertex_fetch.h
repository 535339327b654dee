// The PDS program that fetches a vertex from the streams and starts the vertex shader. Its code is kept with the vertex
// variant for each layout of streams; its data, which holds the addresses, is written for each draw that moves them.
#pragma once

#include "gles1/context/limits.h"
#include "gles1/context/vector.h"
#include "gles1/draw/draw_result.h"

#include <cstdint>

struct GLES1Context;

// The vertices of a glDrawTex rectangle, as a triangle strip. Only the enabled units' coordinates are stored.
struct DrawTextureVertices {
    using Corners = std::array<Vector4, 4>;

    Vector4 afColour;
    Corners aafPositions;
    std::array<Corners, kMaxTextureUnits> aaafCoordinates; // by slot
};

DrawResult WritePDSVertexShaderProgram(GLES1Context& gc);
