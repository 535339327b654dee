// Moves a whole image between linear rows and the twiddled layout, unit by unit. A unit is a texel, a pair of texels or
// a compressed block. Nothing is allocated or locked.
//
// The twiddled side spans the size in units rounded up to powers of two, and the linear side (height - 1) * pitch +
// width units; units outside the image are not touched. Formats whose blocks arrive y first have no linear side: both
// buffers span the rounded size, and the pitch is ignored.
#pragma once

#include <cstdint>

#include "platform/pixel_format.h"

// The sizes and the pitch are in texels. Both answer false for a format whose unit has no kernel.
bool QAVTwiddleTexture(PixelFormat eFormat, uint32_t uWidth, uint32_t uHeight, uint32_t uPitch, void* pvDest,
                       const void* pvSource);
bool QAVUnTwiddleTexture(PixelFormat eFormat, uint32_t uWidth, uint32_t uHeight, uint32_t uPitch, void* pvDest,
                         const void* pvSource);
