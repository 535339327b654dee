// Finds, or generates, the programs of the current state and makes them and their variants current.
#pragma once

#include "gles1/draw/draw_result.h"

struct GLES1Context;

// The vertex shader comes first: a fragment variant is built for its outputs.
DrawResult SelectVertexShader(GLES1Context& gc);
DrawResult SelectFragmentShader(GLES1Context& gc);
