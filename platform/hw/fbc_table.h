// The device's table of frame-buffer-compression state. Compressed storage is not reached by its own address, but by a
// token that names the table entry which holds that address.
#pragma once

#include <cstdint>

#include "platform/hw/bit_field.h"

namespace hw {

inline constexpr uint32_t kFBCEntryBytes = 16;

// Texel data is aligned to this, and has one header byte for each such piece.
inline constexpr uint32_t kFBCTileBytes = 256;
inline constexpr uint32_t kFBCAddressShift = 8;

namespace FBCToken {
inline constexpr BitField<uint64_t, 0, 28> Offset;
inline constexpr BitField<uint64_t, 28, 19> TableIndex;
inline constexpr BitField<uint64_t, 47> IsToken;
} // namespace FBCToken

constexpr uint64_t MakeFBCToken(uint32_t uTableIndex)
{
    return FBCToken::TableIndex(uTableIndex) | FBCToken::IsToken(1);
}

// The first word of a texture's entry. The second holds its clear value, or the shifted address of a second plane.
namespace FBCEntryWord0 {
inline constexpr BitField<uint64_t, 0, 40> ShiftedAddress;
inline constexpr BitField<uint64_t, 40, 8> Format;
inline constexpr BitField<uint64_t, 48, 4> ChannelOrder;
inline constexpr BitField<uint64_t, 52> ExtendedMode; // modes 4 to 10 and 12 to 16
inline constexpr BitField<uint64_t, 57> SinglePlane;
inline constexpr BitField<uint64_t, 59, 2> CompressionClass;
inline constexpr BitField<uint64_t, 63> PackedTiles;

inline constexpr uint32_t kNoFormat = 0xFF;
} // namespace FBCEntryWord0

} // namespace hw
