// The word that tells the iterator how to interpolate one input of a pixel program from the vertex outputs.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw {

enum class IterationMode : uint32_t { Flat = 2, Interpolated = 3 };

namespace IterationState {
// Both name the first vertex output word, in half words counted from word kFirstOutputWord.
inline constexpr BitField<uint32_t, 0, 8> Offset;
inline constexpr BitField<uint32_t, 8, 8> SecondOffset;
inline constexpr uint32_t kFirstOutputWord = 3;
inline constexpr uint32_t kOffsetsPerWord = 2;

inline constexpr BitField<uint32_t, 16> Perspective;
inline constexpr BitField<uint32_t, 18, 2> ComponentsMinus1;
inline constexpr BitField<uint32_t, 23> PointCoord; // (s, t, 0, 1) of a sprite, in place of a vertex output
inline constexpr BitField<uint32_t, 24, 2> Mode;    // an IterationMode
} // namespace IterationState

} // namespace hw
