// Fills the current fragment shader's constants from the GL state, in the layout of its current variant.
#pragma once

#include "gles1/draw/draw_result.h"

struct GLES1Context;

DrawResult ValidateFFTextureConstants(GLES1Context& gc);
