// Conversions between the forms in which the API takes and returns values.
#pragma once

#include "gles1/context/gl_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

enum class GLESQueryType : uint32_t {
    Float,
    Fixed,
    Integer,
    Boolean, // One byte each.
    Colour,  // A float whose range -1 to 1 stands for the whole range of an integer.
    Enum,
};

void ConvertData(GLESQueryType eFrom, const void* pvSource, GLESQueryType eTo, void* pvDest, uint32_t uCount);

inline constexpr int kFixedFractionBits = 16;
inline constexpr GLfixed kFixedOne = 1 << kFixedFractionBits;

// Rounds toward zero and saturates; a NaN gives 0.
template <typename Int>
constexpr Int SaturateTo(double dValue)
{
    using Limits = std::numeric_limits<Int>;
    if (dValue != dValue)
        return 0;
    return dValue <= Limits::min() ? Limits::min() : dValue >= Limits::max() ? Limits::max() : static_cast<Int>(dValue);
}

constexpr float FixedToFloat(GLfixed xValue)
{
    return static_cast<float>(xValue) / kFixedOne;
}

constexpr GLfixed FloatToFixed(float fValue)
{
    return SaturateTo<GLfixed>(static_cast<double>(fValue) * kFixedOne);
}

// Converts the first uCount values; the rest are 0.
template <size_t N>
constexpr std::array<float, N> FixedToFloats(const GLfixed* pxValues, size_t uCount = N)
{
    std::array<float, N> afValues{};
    for (size_t i = 0; i < uCount; i++)
        afValues[i] = FixedToFloat(pxValues[i]);
    return afValues;
}

// Packed state keeps an enum as its position in a table of the valid ones.
constexpr std::optional<uint32_t> EncodeEnum(std::span<const GLenum> aeTable, GLenum eValue)
{
    for (uint32_t uCode = 0; uCode < aeTable.size(); uCode++) {
        if (aeTable[uCode] == eValue)
            return uCode;
    }
    return std::nullopt;
}
