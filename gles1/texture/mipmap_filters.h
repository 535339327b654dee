// The box filters that halve a level. They work on packed texels, so each texel size rounds in its own way.
#pragma once

#include <cstdint>

#include "platform/pixel_format.h"

// Both images are tightly packed. The destination has half the source's size, rounded down and at least 1.
using MipmapFilterFunc = void (*)(uint8_t* pDest, const uint8_t* pSource, uint32_t uSourceWidth,
                                  uint32_t uSourceHeight);

// Null for a format that cannot be filtered.
MipmapFilterFunc FindMipmapFilter(PixelFormat eFormat);
