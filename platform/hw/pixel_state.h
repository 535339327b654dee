// The words that tell the pixel stage which PDS programs to run. Addresses are offsets into the PDS heap.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw {

// The unit of the fields here and in the control stream that are named "In16Bytes".
inline constexpr uint32_t kPDSUnitBytes = 16;

// The programs of a draw. The constant program's data segment is named by a geometry state group.
struct PixelState {
    uint64_t uPrograms; // PixelPrograms
    uint64_t uSizes;    // PixelSizes
};

namespace PixelPrograms {
inline constexpr BitField<uint64_t, 0, 28> PixelProgramIn16Bytes; // its data, with the code behind
inline constexpr BitField<uint64_t, 28, 28> ConstantCodeIn16Bytes;
} // namespace PixelPrograms

// A data size of 0 means that the program is absent.
namespace PixelSizes {
inline constexpr BitField<uint64_t, 0, 7> SharedRegistersIn64s;
inline constexpr BitField<uint64_t, 9> NoPrimitiveMerge;
inline constexpr BitField<uint64_t, 10, 6> CoefficientsIn4s;
inline constexpr BitField<uint64_t, 17, 5> ConstantTempsInPairs;
inline constexpr BitField<uint64_t, 22, 5> CoefficientDataIn16Bytes;
inline constexpr BitField<uint64_t, 27, 5> ConstantDataIn16Bytes;
inline constexpr BitField<uint64_t, 36, 28> CoefficientProgramIn16Bytes; // its data, with the code behind
} // namespace PixelSizes

// The programs that give a tile its first colours.
struct BackgroundObject {
    uint64_t uPrograms;     // BackgroundPrograms
    uint64_t uConstantData; // the constant program's data segment
    uint64_t uSizes;        // PixelSizes
};

namespace BackgroundPrograms {
inline constexpr BitField<uint64_t, 4, 28> PixelProgramIn16Bytes;
inline constexpr BitField<uint64_t, 36, 28> ConstantCodeIn16Bytes;
} // namespace BackgroundPrograms

// Starts the end-of-tile program.
struct PixelEventState {
    static constexpr uint32_t kCodeAddressMask = ~uint32_t{3};

    uint32_t uCodeAddress; // offset into the USC heap
    uint32_t uControl;     // PixelEventControl
    uint32_t auUnused[2];
};

namespace PixelEventControl {
inline constexpr BitField<uint32_t, 3, 29> TempsInPairs;
} // namespace PixelEventControl

} // namespace hw
