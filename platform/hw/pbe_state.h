// The words of the pixel back end (PBE), which packs a finished tile and writes it to memory. The emit words travel
// inside the end-of-tile program; the state, extent and stride words are pixel registers.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw {

// Emit word 1; word 0 holds the low half of the address.
namespace PBEEmit {
inline constexpr BitField<uint32_t, 0, 13> AddressHigh;  // address bits 32 to 44
inline constexpr BitField<uint32_t, 13> AddressIsFBC;    // address bit 47
inline constexpr BitField<uint32_t, 15, 7> PackCode;     // a PBEPack
inline constexpr BitField<uint32_t, 22> Normalise;       // the channels are fractions, not integers
inline constexpr BitField<uint32_t, 29> Downscale;       // samples are resolved
inline constexpr BitField<uint32_t, 30> PackedPixelPair; // two pixels share one set of chroma
} // namespace PBEEmit

// The stored channels' widths, from bit 0 of the pixel. Codes that are not named occur only in the format table.
enum class PBEPack : uint8_t {
    U8U8U8U8 = 0,
    U5U5U5U1 = 2,
    U1U5U5U5 = 3,
    U4U4U4U4 = 4,
    F16F16F16F16 = 8,
    U10U10U10U2 = 12,
    U8U8U8 = 16,
    U5U6U5 = 18,
    U8U8 = 30,
    U8 = 40,
};

// How the tile's colours lie in the output registers.
enum class PBEAccumMode : uint32_t { Halves = 0, Bytes = 2 };

enum class PBERotation : uint32_t { None = 0, By90 = 1, By180 = 2, By270 = 3 };
enum class PBELayout : uint32_t { Linear = 0, Twiddled = 1, Twiddled3D = 2, Tiled = 3 };
enum class PBECompression : uint32_t { None = 0, Tiles8x8 = 1, Tiles16x4 = 2, Tiles32x2 = 3 };
enum class PBEGamma : uint32_t { None = 0, Enabled = 1, TwoChannels = 3 };

// Names the colour (0 red to 3 alpha) that goes into a stored channel.
inline constexpr uint32_t kPBESelectOne = 5;

namespace PBEState {
inline constexpr BitField<uint64_t, 0> FlipY;
inline constexpr BitField<uint64_t, 1, 2> Rotation;
inline constexpr BitField<uint64_t, 3, 2> Compression;
inline constexpr BitField<uint64_t, 5, 2> Gamma;
inline constexpr BitField<uint64_t, 8> Enable;
inline constexpr BitField<uint64_t, 9> Dither;
inline constexpr BitField<uint64_t, 10, 3> Channel0Select;
inline constexpr BitField<uint64_t, 13, 3> Channel1Select;
inline constexpr BitField<uint64_t, 16, 3> Channel2Select;
inline constexpr BitField<uint64_t, 19, 3> Channel3Select;
inline constexpr BitField<uint64_t, 22, 2> Layout;
inline constexpr BitField<uint64_t, 24, 5> WidthLog2; // twiddled layouts only
inline constexpr BitField<uint64_t, 29, 5> HeightLog2;
} // namespace PBEState

namespace PBEExtent {
inline constexpr BitField<uint64_t, 0, 16> LastY;
inline constexpr BitField<uint64_t, 32, 16> LastX;
} // namespace PBEExtent

namespace PBEStride {
inline constexpr BitField<uint64_t, 32, 16> PixelsMinus1;
} // namespace PBEStride

} // namespace hw
