// Packs a clear colour into the value that a compressed texture's cleared tiles stand for.
#pragma once

#include "gles1/context/vector.h"
#include "platform/pixel_format.h"

// The first 32 bits of the pixel, repeated when the pixel is narrower; 0 for a format that has no packing.
uint32_t PackFBCClearValue(PixelFormat eFormat, const Vector4& afColour);
