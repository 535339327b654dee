// The outcome of validation, emission and kicks, and of the shader set-up that they call.
#pragma once

#include <cstdint>

enum class DrawResult : uint32_t {
    Ok = 0,
    NoGeometrySpace = 1, // in one of the context's own circular buffers
    NoFragmentSpace = 2, // in one of the surface's pool buffers
    NoVertexUSCCode = 3,
    NoFragmentUSCCode = 5,
    NoPDSProgram = 6,
    Failed = 7,
    OutOfMemory = 8,
};
