/*
 * Turns an array of API values from one form into another, one value at a time. ConvertData loads
 * each source value and passes it to the converter for its source form, which answers with a
 * 32-bit pattern for the target: the bits of a float, a 16.16 number, an integer, or 0 and 1. An
 * empty answer means that the pair of forms is unsupported. No state is kept between calls.
 */
#include "gles1/context/convert.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"

#include <bit>

namespace {

using enum GLESQueryType;

// Each of these gives the bit pattern of one value in the form asked for, or nothing for an unsupported form.
using Converted = std::optional<uint32_t>;

Converted Bits(float fValue)
{
    return std::bit_cast<uint32_t>(fValue);
}

Converted FromFloat(float fValue, GLESQueryType eTo)
{
    switch (eTo) {
    case Float: return Bits(fValue);
    case Fixed: return FloatToFixed(fValue);
    // SaturateTo truncates, so half is first added away from zero: 2.5 becomes 3 and -2.5 becomes
    // -3.
    case Integer: return SaturateTo<GLint>(fValue >= 0.0f ? fValue + 0.5 : fValue - 0.5);
    case Boolean: return fValue != 0.0f;
    case Enum: return fValue < 0.0f ? GL_INVALID_ENUM : SaturateTo<GLenum>(fValue);
    default: return std::nullopt;
    }
}

Converted FromColour(float fValue, GLESQueryType eTo)
{
    switch (eTo) {
    // Spreads -1 to 1 over the full integer range: 1.0 gives 2147483647, -1.0 gives -2147483648,
    // and 0.0 gives -0.5, which truncates to 0.
    case Integer: return SaturateTo<GLint>((double(UINT32_MAX) * fValue - 1.0) / 2.0);
    case Enum: return std::nullopt;
    default: return FromFloat(fValue, eTo);
    }
}

Converted FromFixed(GLfixed xValue, GLESQueryType eTo)
{
    switch (eTo) {
    case Float: return Bits(FixedToFloat(xValue));
    // The shift rounds down, where FromFloat rounds to nearest: 1.5 gives 1 and -1.5 gives -2.
    case Integer: return xValue >> kFixedFractionBits;
    case Boolean: return xValue != 0;
    case Enum: return xValue;
    default: return std::nullopt;
    }
}

Converted FromInteger(GLint iValue, GLESQueryType eTo)
{
    switch (eTo) {
    case Float: return Bits(static_cast<float>(iValue));
    case Fixed: return static_cast<uint32_t>(iValue) << kFixedFractionBits;
    case Boolean: return iValue != 0;
    case Integer:
    case Enum: return iValue;
    default: return std::nullopt;
    }
}

Converted ConvertOne(GLESQueryType eFrom, const std::byte* pSource, GLESQueryType eTo)
{
    switch (eFrom) {
    case Float: return FromFloat(LoadUnaligned<float>(pSource), eTo);
    case Colour: return FromColour(LoadUnaligned<float>(pSource), eTo);
    case Fixed: return FromFixed(LoadUnaligned<GLfixed>(pSource), eTo);
    case Integer: return FromInteger(LoadUnaligned<GLint>(pSource), eTo);
    // An enum asked for as fixed keeps its plain value, without the shift by 16 bits.
    case Enum: return FromInteger(LoadUnaligned<GLint>(pSource), eTo == Fixed ? Integer : eTo);
    case Boolean: return eTo == Enum ? std::nullopt : FromInteger(LoadUnaligned<GLboolean>(pSource) != 0, eTo);
    }
    return std::nullopt;
}

} // namespace

void ConvertData(GLESQueryType eFrom, const void* pvSource, GLESQueryType eTo, void* pvDest, uint32_t uCount)
{
    const size_t uSourceStride = eFrom == Boolean ? sizeof(GLboolean) : sizeof(uint32_t);
    for (size_t i = 0; i < uCount; i++) {
        const Converted value = ConvertOne(eFrom, static_cast<const std::byte*>(pvSource) + i * uSourceStride, eTo);
        // Support depends on the two forms alone, so a bad pair stops at the first value with
        // nothing written.
        if (!value) {
            NJ_ERROR("ConvertData: Unsupported conversion combination");
            return;
        }
        if (eTo == Boolean)
            static_cast<GLboolean*>(pvDest)[i] = static_cast<GLboolean>(*value);
        else
            StoreUnaligned(static_cast<uint32_t*>(pvDest) + i, *value);
    }
}
