// The device's conversions between floats and the numbers that formats store: halves, the small unsigned floats,
// normalised fields and the shared exponent. Written for clarity; pure functions.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

float HalfToFloat(uint16_t uHalf);

// Rounds to nearest even; keeps subnormals, and a value beyond the largest half becomes an infinity.
uint16_t FloatToHalf(float fValue);

// The unsigned floats of packed formats: a 5-bit exponent above a mantissa of uMantissaBits (6 or 5).
float SmallFloatToFloat(uint32_t uBits, uint32_t uMantissaBits);
uint32_t FloatToSmallFloat(float fValue, uint32_t uMantissaBits);

// uBits is the width of the field, 1 to 32; a signed field reads its lowest value as -1 like the one above it.
float UNormToFloat(uint32_t uValue, uint32_t uBits);
float SNormToFloat(int32_t iValue, uint32_t uBits);

// Clamp, then round to nearest with halves away from zero. NaN stores 0.
uint32_t FloatToUNorm(float fValue, uint32_t uBits);
int32_t FloatToSNorm(float fValue, uint32_t uBits);

// Three 9-bit mantissas of red, green and blue, and their 5-bit exponent.
struct SharedExponentColour {
    std::array<uint32_t, 3> auMantissa;
    uint32_t uExponent;
};
std::array<float, 3> SharedExponentToFloats(const SharedExponentColour& sColour);
SharedExponentColour FloatsToSharedExponent(const std::array<float, 3>& afColour);

} // namespace sim
