// The per-fragment tests and operations, packed so that setters and program keys compare whole words.
#pragma once

#include "gles1/context/gl_api.h"
#include "gles1/context/vector.h"
#include "platform/hw/bit_field.h"

#include <array>
#include <cstdint>

// In the order of GL_NEVER to GL_ALWAYS.
enum class CompareFunc : uint32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class StencilOp : uint32_t { Keep, Zero, Replace, Incr, Decr, Invert, IncrWrap, DecrWrap };

enum class BlendFactor : uint32_t {
    Zero,
    One,
    SrcColour,
    OneMinusSrcColour,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    DstColour,
    OneMinusDstColour,
    SrcAlphaSaturate,
};

enum class BlendEquation : uint32_t { Add, Subtract, ReverseSubtract };

// The GL enum of each code, indexed by the code.
inline constexpr auto kStencilOpEnums = std::to_array<GLenum>(
    {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP_OES, GL_DECR_WRAP_OES});
inline constexpr auto kBlendFactorEnums = std::to_array<GLenum>(
    {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
     GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE});
inline constexpr auto kBlendEquationEnums =
    std::to_array<GLenum>({GL_FUNC_ADD_OES, GL_FUNC_SUBTRACT_OES, GL_FUNC_REVERSE_SUBTRACT_OES});

namespace StencilControl {
inline constexpr BitField<uint32_t, 0, 8> WriteMask;
inline constexpr BitField<uint32_t, 8, 8> CompareMask;
inline constexpr BitField<uint32_t, 16, 3> DepthPassOp;
inline constexpr BitField<uint32_t, 19, 3> DepthFailOp;
inline constexpr BitField<uint32_t, 22, 3> StencilFailOp;
inline constexpr BitField<uint32_t, 25, 3> Function;
} // namespace StencilControl

namespace DepthControl {
inline constexpr BitField<uint32_t, 17, 3> Function;
inline constexpr BitField<uint32_t, 21> WriteDisable;
} // namespace DepthControl

namespace BlendFactors {
inline constexpr BitField<uint32_t, 0, 8> SrcRGB;
inline constexpr BitField<uint32_t, 8, 8> SrcAlpha;
inline constexpr BitField<uint32_t, 16, 8> DstRGB;
inline constexpr BitField<uint32_t, 24, 8> DstAlpha;
} // namespace BlendFactors

namespace BlendEquations {
inline constexpr BitField<uint32_t, 0, 2> RGB;
inline constexpr BitField<uint32_t, 8, 2> Alpha;
} // namespace BlendEquations

namespace ColourMask {
inline constexpr BitField<uint32_t, 0> Red;
inline constexpr BitField<uint32_t, 1> Green;
inline constexpr BitField<uint32_t, 2> Blue;
inline constexpr BitField<uint32_t, 3> Alpha;
inline constexpr uint32_t kAll = Red.kMask | Green.kMask | Blue.kMask | Alpha.kMask;
} // namespace ColourMask

struct StencilState {
    // Limited to the stencil bits of the framebuffer.
    uint32_t uStencilControl = StencilControl::Function(CompareFunc::Always);
    uint32_t uClampedRef = 0;
    uint32_t uMaxValue = 0;

    // As the application passed them.
    uint32_t uCompareMask = ~0u;
    uint32_t uWriteMask = ~0u;
    int32_t iRef = 0;
    uint32_t uClearValue = 0;

    constexpr uint32_t RefLimitedTo(uint32_t uMax) const
    {
        return iRef < 0 ? 0 : uint32_t(iRef) < uMax ? uint32_t(iRef) : uMax;
    }

    // Derives the limited values for a framebuffer whose largest stencil value is uMax.
    constexpr void LimitTo(uint32_t uMax)
    {
        uMaxValue = uMax;
        uClampedRef = RefLimitedTo(uMax);
        StencilControl::WriteMask.Set(uStencilControl, uWriteMask & uMax);
        StencilControl::CompareMask.Set(uStencilControl, uCompareMask & uMax);
    }
};

struct DepthState {
    uint32_t uDepthControl = DepthControl::Function(CompareFunc::Less);
    float fClearValue = 1.0f;
};

struct ColourState {
    uint32_t uBlendFactors = BlendFactors::SrcRGB(BlendFactor::One) | BlendFactors::SrcAlpha(BlendFactor::One);
    uint32_t uBlendEquation = 0;
    uint32_t uColourMask = ColourMask::kAll;
    GLenum eLogicOp = GL_COPY;
    GLenum eAlphaFunc = GL_ALWAYS;
    float fAlphaRef = 0.0f;
    Vector4 afClearColour{};
    uint32_t uPackedClearColour = 0; // 8 bits a channel, red lowest.
};

struct MultisampleState {
    float fCoverageValue = 1.0f;
    bool bCoverageInvert = false;
};

struct ScissorState {
    GLint iX = 0;
    GLint iY = 0;
    GLsizei iWidth = 0;
    GLsizei iHeight = 0;

    // Cut so that adding a positive origin stays inside the hardware's range.
    uint32_t uLimitedWidth = 0;
    uint32_t uLimitedHeight = 0;
};
