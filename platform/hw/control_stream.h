// The control stream that the draw-command engine (DCE) walks for a geometry kick: 64-bit command words told apart by
// their top byte, the argument blocks that draws point to, and the root list that names the stream's segments.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw {

enum class DCEOp : uint8_t { StateLink = 0x01, PDSKick = 0x04, Draw = 0x06 };

inline constexpr BitField<uint64_t, 56, 8> DCEOpcode;

// One word: runs a geometry state block.
namespace StateLink {
inline constexpr BitField<uint64_t, 0, 46> AddressInDwords;
inline constexpr BitField<uint64_t, 46, 8> DwordCount;
} // namespace StateLink

// Three words: either selects the program that fetches and shades vertices, or runs the program that loads the vertex
// stage's shared registers. Code and data addresses are offsets into the PDS heap.
namespace PDSKick {
// Word 0.
inline constexpr BitField<uint64_t, 0, 7> SecondBatchSize;
inline constexpr BitField<uint64_t, 19, 8> VertexOutputCount;
inline constexpr BitField<uint64_t, 41, 7> BatchSizeMinus1;
inline constexpr BitField<uint64_t, 55> LoadsConstants;
// Only the hardware knows these bits: the first are set in every kick, the last in the vertex program's.
inline constexpr uint64_t kFixedBits = 0x0000004008000000;
inline constexpr uint64_t kVertexFixedBits = 0x0002000000000000;
// Word 1.
inline constexpr BitField<uint64_t, 0, 28> CodeAddressIn16Bytes;
inline constexpr BitField<uint64_t, 28, 5> TempsInPairs;
inline constexpr BitField<uint64_t, 33, 15> DataSizeIn16Bytes;
inline constexpr BitField<uint64_t, 48, 6> SharedRegistersIn64s;
inline constexpr BitField<uint64_t, 54, 10> VertexRegistersInPairs;
// Word 2 is the data segment's address.
inline constexpr uint64_t kDataAddressMask = ~uint64_t{0xF};
} // namespace PDSKick

enum class Topology : uint8_t {
    Points = 0,
    Lines = 1,
    LineStrip = 2,
    LineLoop = 3,
    Triangles = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum class DrawArgumentSize : uint8_t { NonIndexed = 2, Indexed = 4 };

// Three words.
namespace Draw {
// Word 0.
inline constexpr BitField<uint64_t, 19, 3> PrimitiveTopology;
// Word 1: the argument block.
inline constexpr BitField<uint64_t, 0, 54> BlockAddressInQwords;
inline constexpr BitField<uint64_t, 54, 10> BlockSize;
// Word 2: the first argument behind the block's header.
inline constexpr BitField<uint64_t, 0, 48> ArgumentsAddressInDwords;
inline constexpr uint64_t kArgumentsFixedBits = 0xFFFF000000000000;
} // namespace Draw

// A command of three words, PDS kick or draw.
struct DCECommand {
    uint64_t auWords[3];
};

struct DrawArguments {
    static constexpr uint64_t kHeader = 0x1000000000000000;

    uint64_t uHeader = kHeader;
    uint32_t uVertexCount = 0;
    uint32_t uInstanceCount = 1;
    uint32_t uFirstVertex = 0;
    uint32_t uFirstInstance = 0;
};
static_assert(sizeof(DrawArguments) == 6 * sizeof(uint32_t));

// The hardware takes the GL values.
enum class IndexFormat : uint32_t { U8 = 0x1401, U16 = 0x1403, U32 = 0x1405 };

#pragma pack(push, 4)
struct IndexedDrawArguments {
    static constexpr uint64_t kHeader = 0x2000000000000004;

    uint64_t uReserved = 0;
    uint64_t uHeader = kHeader;
    uint64_t uIndexAddress = 0;
    uint32_t uIndexBytes = 0;
    IndexFormat eIndexFormat = IndexFormat::U16;
    uint32_t uIndexCount = 0;
    uint32_t uInstanceCount = 1;
    uint32_t uFirstIndex = 0;
    uint32_t uBaseVertex = 0;
    uint32_t uFirstInstance = 0;
};
#pragma pack(pop)
static_assert(sizeof(IndexedDrawArguments) == 13 * sizeof(uint32_t));

// The root word of the TA registers gives the absolute address of a list of pointers, one for each segment. A pointer
// is the absolute address, in qwords, of a segment word; that word gives an offset into the control-stream heap.
namespace RootStream {
inline constexpr BitField<uint64_t, 0, 48> PointerListAddress;
inline constexpr BitField<uint64_t, 48, 16> SegmentCount;
} // namespace RootStream

namespace StreamSegment {
inline constexpr BitField<uint64_t, 0, 32> AddressInQwords;
inline constexpr BitField<uint64_t, 32, 32> SizeInQwords;
} // namespace StreamSegment

} // namespace hw
