// What of a drawable that a window system describes the hardware's words can reach. Nothing here has state.
#pragma once

struct DrawableParams;

// Whether the render and pixel back-end words can address the drawable with its origin, and its record lays its rows
// out as the CPU paths read them: at least as long as the drawable, and within the back end's stride.
bool IsDrawableAddressable(const DrawableParams& sParams);
