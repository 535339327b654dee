#include "common/texlayout/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/hw/bit_field.h"

namespace {

namespace Single {
constexpr BitField<uint32_t, 13, 10> TopOfMantissa;
constexpr BitField<uint32_t, 23, 8> Exponent;
constexpr BitField<uint32_t, 31> Sign;
constexpr int kBias = 127;
} // namespace Single

namespace Half {
constexpr BitField<uint16_t, 0, 10> Mantissa;
constexpr BitField<uint16_t, 10, 5> Exponent;
constexpr BitField<uint16_t, 15> Sign;
constexpr int kBias = 15;
constexpr uint16_t kNaN = 0xFFFF;
constexpr uint16_t kInfinity = Exponent.kMask;
constexpr uint16_t kLargest = kInfinity - 1;
constexpr float kSaturatesFrom = 65535.0f;
constexpr float kSmallestSubnormal = 0x1p-24f;
} // namespace Half

} // namespace

uint16_t FloatToHalf(float fValue)
{
    const uint32_t uBits = std::bit_cast<uint32_t>(fValue);
    const uint16_t uSign = Half::Sign(Single::Sign.Get(uBits));
    if (std::isnan(fValue))
        return Half::kNaN;
    if (std::fabs(fValue) >= Half::kSaturatesFrom)
        return uSign | (std::isinf(fValue) ? Half::kInfinity : Half::kLargest);

    const int iExponent = std::clamp(Single::Exponent.Get<int>(uBits) - Single::kBias, -Half::kBias, Half::kBias);
    return uSign | Half::Exponent(iExponent + Half::kBias) | Half::Mantissa(Single::TopOfMantissa.Get(uBits));
}

float HalfToFloat(uint16_t uHalf)
{
    const uint32_t uExponent = Half::Exponent.Get(uHalf);
    const uint32_t uMantissa = Half::Mantissa.Get(uHalf);
    const uint32_t uSign = Single::Sign(Half::Sign.Get(uHalf));
    if (uExponent == 0)
        return std::bit_cast<float>(uSign | std::bit_cast<uint32_t>(uMantissa * Half::kSmallestSubnormal));

    const uint32_t uRebiased =
        uExponent == Half::Exponent.kMax ? Single::Exponent.kMax : uExponent + Single::kBias - Half::kBias;
    return std::bit_cast<float>(uSign | Single::Exponent(uRebiased) | Single::TopOfMantissa(uMantissa));
}

int32_t FloatToSNorm(uint32_t uBits, float fValue)
{
    const auto iMax = static_cast<int32_t>((1u << (uBits - 1)) - 1);
    if (!std::isfinite(fValue) || fValue >= 1.0f)
        return iMax;
    if (fValue <= -1.0f)
        return -iMax;
    const double dScaled = static_cast<float>(iMax) * fValue;
    return static_cast<int32_t>(dScaled + std::copysign(0.5, dScaled));
}

uint32_t FloatToUNorm(uint32_t uBits, float fValue)
{
    const uint32_t uMax = (1u << uBits) - 1;
    if (!std::isfinite(fValue) || fValue >= 1.0f)
        return uMax;
    if (fValue <= 0.0f)
        return 0;
    const double dScaled = static_cast<float>(uMax) * fValue;
    return static_cast<uint32_t>(dScaled + 0.5);
}
