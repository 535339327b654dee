// Turns the raster and per-fragment state into the face word and the ISP words.
#pragma once

struct GLES1Context;

// Marks the words that have changed for emission.
void SetupRenderState(GLES1Context& gc);
