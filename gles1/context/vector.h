// The float vectors that colours, positions and planes are kept in.
#pragma once

#include <array>

using Vector3 = std::array<float, 3>;
using Vector4 = std::array<float, 4>;

constexpr Vector4 LoadVector4(const float* pfValues)
{
    return {pfValues[0], pfValues[1], pfValues[2], pfValues[3]};
}

// A NaN passes through.
constexpr float Clamp(float fValue, float fLow, float fHigh)
{
    return fValue < fLow ? fLow : fValue > fHigh ? fHigh : fValue;
}

constexpr float ClampToUnit(float fValue)
{
    return Clamp(fValue, 0.0f, 1.0f);
}

constexpr Vector4 ClampToUnit(const Vector4& afValue)
{
    return {ClampToUnit(afValue[0]), ClampToUnit(afValue[1]), ClampToUnit(afValue[2]), ClampToUnit(afValue[3])};
}
