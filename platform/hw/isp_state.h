// The words of the image synthesis processor (ISP), which rasterises and runs the scissor, stencil and depth tests.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw {

// In the order of the GL values, from GL_NEVER.
enum class CompareFunc : uint32_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class StencilOp : uint32_t { Keep, Zero, Replace, Increment, Decrement, Invert, IncrementWrap, DecrementWrap };

enum class PassType : uint32_t { Opaque = 0, Translucent = 1, PunchThrough = 2 };

enum class ObjectType : uint32_t {
    Triangle = 0,
    Line = 1,
    Sprite = 2, // t falls as y grows
    Point = 3,
    InvertedSprite = 4, // t rises as y grows
};

namespace ISPFlags {
inline constexpr BitField<uint32_t, 16> ScissorEnable;
inline constexpr BitField<uint32_t, 17> DepthBiasEnable;
inline constexpr BitField<uint32_t, 18> StencilEnable;
inline constexpr BitField<uint32_t, 20, 4> ColourMask;
} // namespace ISPFlags

namespace ISPPass {
inline constexpr BitField<uint32_t, 0, 8> StencilReference;
inline constexpr BitField<uint32_t, 8, 8> LineWidthIn16thsMinus1;
inline constexpr BitField<uint32_t, 17, 3> DepthCompare;
inline constexpr BitField<uint32_t, 21> DepthWriteDisable;
inline constexpr BitField<uint32_t, 24> ColourWriteDisable; // no pixel program runs
inline constexpr BitField<uint32_t, 25, 3> Type;            // a PassType
inline constexpr BitField<uint32_t, 28, 4> Object;          // an ObjectType
} // namespace ISPPass

namespace Stencil {
inline constexpr BitField<uint32_t, 0, 8> WriteMask;
inline constexpr BitField<uint32_t, 8, 8> CompareMask;
inline constexpr BitField<uint32_t, 16, 3> DepthPassOp;
inline constexpr BitField<uint32_t, 19, 3> DepthFailOp;
inline constexpr BitField<uint32_t, 22, 3> StencilFailOp;
inline constexpr BitField<uint32_t, 25, 3> Compare;

// Always passes and changes nothing.
inline constexpr uint32_t kNeutral = Compare(CompareFunc::Always);
} // namespace Stencil

// An entry of the scissor table. Each word is a half-open range of render-target pixels.
struct ScissorEntry {
    uint32_t uColumns;
    uint32_t uRows;
};

namespace ScissorRange {
inline constexpr BitField<uint32_t, 0, 16> End;
inline constexpr BitField<uint32_t, 16, 16> Start;
} // namespace ScissorRange

// An entry of the depth-bias table. With float depth the constant counts units of 2^-23.
struct DepthBiasEntry {
    float fConstant;
    float fSlopeFactor;
    float fClamp;
    uint32_t uUnused;
};

} // namespace hw
