// Converts the colour of an image fill into one texel.
#pragma once

#include <array>
#include <span>

#include "opencl/memory/copy_region.h"

using OCL_Texel = std::array<uint8_t, kFillColourSize>;

// The colour is red, green, blue and alpha: four floats, or four 32-bit integers for an integer format.
OCL_Texel OCL_PackFillColour(const cl_image_format& sFormat, std::span<const uint8_t> colour);
