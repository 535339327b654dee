// Conversions between floats and the packed numbers of pixel formats. Their results reach the GPU bit for bit, so the
// treatment of halves, limits and special values is fixed.
#pragma once

#include <cstdint>

// Truncates and saturates. There are no true subnormals: a tiny value keeps its top mantissa bits under exponent 0.
uint16_t FloatToHalf(float fValue);

float HalfToFloat(uint16_t uHalf);

// Halves round away from zero. NaN and both infinities give the maximum.
int32_t FloatToSNorm(uint32_t uBits, float fValue);
uint32_t FloatToUNorm(uint32_t uBits, float fValue);
