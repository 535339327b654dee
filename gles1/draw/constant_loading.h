// Copies the current shaders' constants into the frame, with the PDS programs that load them into the shared registers.
// The caller holds the current surface's mutex.
#pragma once

#include "gles1/draw/draw_result.h"
#include "gles1/draw/texture_addresses.h"

// Leaves the program in the context's sVertexSecondary.
DrawResult LoadVertexConstants(GLES1Context& gc);

// Also loads the addresses of the texture state, and names the program in the surface's pixel words.
DrawResult LoadTextureState(GLES1Context& gc);
