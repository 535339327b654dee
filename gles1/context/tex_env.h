// The texture environment of a unit, packed so that equal environments give equal program keys.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/context/vector.h"
#include "platform/hw/bit_field.h"

#include <cstdint>

struct GLES1Context;

enum class TexEnvMode : uint32_t { Modulate, Decal, Blend, Replace, Add, Combine };
enum class CombineFunc : uint32_t { Replace, Modulate, Add, AddSigned, Interpolate, Subtract, Dot3RGB, Dot3RGBA };
enum class CombineSource : uint32_t { PrimaryColour, Previous, Texture, Constant };

namespace CombineWord {
inline constexpr BitField<uint32_t, 0, 4> RGBFunction;
inline constexpr BitField<uint32_t, 4, 4> RGBScaleLog2;
inline constexpr BitField<uint32_t, 8, 4> AlphaFunction;
inline constexpr BitField<uint32_t, 12, 4> AlphaScaleLog2;
} // namespace CombineWord

// A source word holds one such byte for each of the combiner's arguments, the first lowest.
namespace CombineArg {
inline constexpr uint32_t kCount = 3;
inline constexpr uint32_t kBits = 8;

inline constexpr BitField<uint32_t, 0, 2> Source;
inline constexpr BitField<uint32_t, 2> ReadsAlpha; // RGB word only.
inline constexpr BitField<uint32_t, 3> OneMinus;
inline constexpr BitField<uint32_t, 4> ExplicitUnit; // The texture of Unit, not the environment's own.
inline constexpr BitField<uint32_t, 5, 3> Unit;

constexpr uint32_t Get(uint32_t uSourceWord, uint32_t uArg)
{
    return uint8_t(uSourceWord >> (kBits * uArg));
}

constexpr uint32_t Pack(uint32_t uArg0, uint32_t uArg1, uint32_t uArg2)
{
    return uArg0 | uArg1 << kBits | uArg2 << (2 * kBits);
}
} // namespace CombineArg

struct TexEnvUnit {
    TexEnvMode eMode = TexEnvMode::Modulate;
    Vector4 afColour{};
    bool bCoordReplace = false;
    uint32_t uCombineWord =
        CombineWord::RGBFunction(CombineFunc::Modulate) | CombineWord::AlphaFunction(CombineFunc::Modulate);
    uint32_t uRGBSourceWord =
        CombineArg::Pack(CombineArg::Source(CombineSource::Texture), CombineArg::Source(CombineSource::Previous),
                         CombineArg::Source(CombineSource::Constant) | CombineArg::ReadsAlpha(true));
    uint32_t uAlphaSourceWord =
        CombineArg::Pack(CombineArg::Source(CombineSource::Texture), CombineArg::Source(CombineSource::Previous),
                         CombineArg::Source(CombineSource::Constant));
    GLenum eTexGenMode = GL_REFLECTION_MAP_OES;
};

void SetTexEnvfv(GLES1Context& gc, GLenum eTarget, GLenum ePName, const GLfloat* pfParams);
void SetTexEnviv(GLES1Context& gc, GLenum eTarget, GLenum ePName, const GLint* piParams);
void SetTexEnvxv(GLES1Context& gc, GLenum eTarget, GLenum ePName, const GLfixed* pxParams);

// Gives four values for the colour and one for anything else; false after recording an error.
bool GetTexEnvCombine(GLES1Context& gc, GLenum eTarget, GLenum ePName, Vector4& afValues);
