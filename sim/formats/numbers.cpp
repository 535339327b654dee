#include "sim/formats/numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sim {
namespace {

constexpr int kExponentBias = 15;
constexpr uint32_t kExponentMax = 31; // 5 bits, all set: infinity or NaN

constexpr uint32_t Ones(uint32_t uBits)
{
    return static_cast<uint32_t>((uint64_t{1} << uBits) - 1);
}

// A float of a 5-bit exponent and a mantissa of the given width, without its sign.
float DecodeMagnitude(uint32_t uExponent, uint32_t uMantissa, uint32_t uMantissaBits)
{
    const float fFraction = std::ldexp(static_cast<float>(uMantissa), -static_cast<int>(uMantissaBits));
    if (uExponent == kExponentMax)
        return uMantissa == 0 ? INFINITY : NAN;
    if (uExponent == 0)
        return std::ldexp(fFraction, 1 - kExponentBias);
    return std::ldexp(1 + fFraction, static_cast<int>(uExponent) - kExponentBias);
}

// The exponent and mantissa fields of a finite, non-negative value, rounded to nearest even.
uint32_t EncodeMagnitude(float fMagnitude, uint32_t uMantissaBits)
{
    const uint32_t uInfinity = kExponentMax << uMantissaBits;
    if (fMagnitude == 0)
        return 0;
    // Below the smallest normal the mantissa keeps the scale of that smallest normal.
    const int iExponent = std::max(std::ilogb(fMagnitude), 1 - kExponentBias);
    const auto uMantissa =
        static_cast<uint32_t>(std::lrint(std::ldexp(fMagnitude, static_cast<int>(uMantissaBits) - iExponent)));
    // The mantissa carries its leading one into the exponent field, which leaves a subnormal's field at 0; one that
    // rounds up to the next power of two carries by itself.
    const uint32_t uField = (static_cast<uint32_t>(iExponent + kExponentBias - 1) << uMantissaBits) + uMantissa;
    return std::min(uField, uInfinity);
}

} // namespace

float HalfToFloat(uint16_t uHalf)
{
    const float fMagnitude = DecodeMagnitude(uHalf >> 10 & 0x1F, uHalf & 0x3FF, 10);
    return uHalf & 0x8000 ? -fMagnitude : fMagnitude;
}

uint16_t FloatToHalf(float fValue)
{
    constexpr uint32_t kSign = 0x8000, kQuietNaN = 0x7E00;
    const uint32_t uSign = std::signbit(fValue) ? kSign : 0;
    if (std::isnan(fValue))
        return static_cast<uint16_t>(uSign | kQuietNaN);
    if (std::isinf(fValue))
        return static_cast<uint16_t>(uSign | kExponentMax << 10);
    return static_cast<uint16_t>(uSign | EncodeMagnitude(std::fabs(fValue), 10));
}

float SmallFloatToFloat(uint32_t uBits, uint32_t uMantissaBits)
{
    return DecodeMagnitude(uBits >> uMantissaBits & kExponentMax, uBits & Ones(uMantissaBits), uMantissaBits);
}

// Negative values and negative infinity store 0, as an unsigned float has no sign.
uint32_t FloatToSmallFloat(float fValue, uint32_t uMantissaBits)
{
    if (std::isnan(fValue))
        return kExponentMax << uMantissaBits | Ones(uMantissaBits);
    if (!(fValue > 0))
        return 0;
    if (std::isinf(fValue))
        return kExponentMax << uMantissaBits;
    return EncodeMagnitude(fValue, uMantissaBits);
}

float UNormToFloat(uint32_t uValue, uint32_t uBits)
{
    return static_cast<float>(static_cast<double>(uValue) / Ones(uBits));
}

float SNormToFloat(int32_t iValue, uint32_t uBits)
{
    return std::max(static_cast<float>(static_cast<double>(iValue) / Ones(uBits - 1)), -1.0f);
}

uint32_t FloatToUNorm(float fValue, uint32_t uBits)
{
    if (std::isnan(fValue))
        return 0;
    return static_cast<uint32_t>(std::llround(std::clamp<double>(fValue, 0, 1) * Ones(uBits)));
}

int32_t FloatToSNorm(float fValue, uint32_t uBits)
{
    if (std::isnan(fValue))
        return 0;
    return static_cast<int32_t>(std::llround(std::clamp<double>(fValue, -1, 1) * Ones(uBits - 1)));
}

// Each colour is c = mantissa x 2^(exponent - 15 - 9), so the exponent is chosen for the largest colour and the
// smaller ones lose their low bits.
std::array<float, 3> SharedExponentToFloats(const SharedExponentColour& sColour)
{
    constexpr int kMantissaBits = 9;
    std::array<float, 3> afColour{};
    for (size_t i = 0; i < afColour.size(); ++i)
        afColour[i] = std::ldexp(static_cast<float>(sColour.auMantissa[i]),
                                 static_cast<int>(sColour.uExponent) - kExponentBias - kMantissaBits);
    return afColour;
}

SharedExponentColour FloatsToSharedExponent(const std::array<float, 3>& afColour)
{
    constexpr int kMantissaBits = 9;
    constexpr uint32_t kMantissaMax = Ones(kMantissaBits);
    const float fLargest =
        std::ldexp(static_cast<float>(kMantissaMax), static_cast<int>(kExponentMax) - kExponentBias - kMantissaBits);
    std::array<float, 3> afClamped{};
    for (size_t i = 0; i < afColour.size(); ++i)
        afClamped[i] = std::isnan(afColour[i]) ? 0 : std::clamp(afColour[i], 0.0f, fLargest);

    const float fMax = std::ranges::max(afClamped);
    int iExponent = std::max(fMax > 0 ? std::ilogb(fMax) : INT_MIN, -kExponentBias - 1) + 1 + kExponentBias;
    const auto Scaled = [&](float f) {
        return static_cast<uint32_t>(std::lrint(std::ldexp(f, kExponentBias + kMantissaBits - iExponent)));
    };
    if (Scaled(fMax) > kMantissaMax)
        ++iExponent;

    SharedExponentColour sColour{{}, static_cast<uint32_t>(iExponent)};
    for (size_t i = 0; i < afClamped.size(); ++i)
        sColour.auMantissa[i] = std::min(Scaled(afClamped[i]), kMantissaMax);
    return sColour;
}

} // namespace sim
