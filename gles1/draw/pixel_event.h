// The program that runs at the end of each tile and hands its pixels to the pixel back end.
#pragma once

#include "gles1/draw/draw_result.h"

struct GLES1Context;

// For the current surface, whose pool buffers take the program.
DrawResult SetupPixelEventProgram(GLES1Context& gc);
