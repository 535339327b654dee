// The region that draws are confined to, as region clip words and as an entry of the frame's scissor table. The caller
// holds the current surface's mutex.
#pragma once

#include "common/winsys/render_surface.h"

struct GLES1Context;

// Whether the scissor test keeps a clear from reaching the whole drawable.
bool IsScissorLimiting(const GLES1Context& gc);

// Forgets the entries of the last frame.
void ResetScissorRegion(GLES1Context& gc);

// Draws are confined to the viewport as well as the scissor box, clears to the scissor box alone. Both answer false
// when the table has no room.
bool UpdateScissorRegion(GLES1Context& gc);
bool SetupScissorRegionForClear(GLES1Context& gc);
