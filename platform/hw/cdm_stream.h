// The words of the compute data master's control stream. Addresses of PDS programs are offsets in the PDS heap.
#pragma once

#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw::CDM {

// The first word of every entry.
enum class EntryKind : uint32_t { Kernel = 0, Link = 1, Control = 2, Fence = 3 };
inline constexpr BitField<uint32_t, 30, 2> Kind;

// A kernel or fence entry: three program words, the group counts (three words, or two in the short form), the
// resource word, the group size, and then the optional event extension and last-group size.
namespace Word0 {
inline constexpr BitField<uint32_t, 0> Task;
inline constexpr BitField<uint32_t, 1, 6> PDSDataQuads;
inline constexpr BitField<uint32_t, 7, 5> InputPairs;
inline constexpr BitField<uint32_t, 12, 8> SharedPairs;
inline constexpr BitField<uint32_t, 20> SingleWorkGroup;
inline constexpr BitField<uint32_t, 21> HasLastGroup;
inline constexpr BitField<uint32_t, 22, 3> CacheControl; // all set for a program that flushes the data caches
inline constexpr BitField<uint32_t, 25, 2> Ordering;
inline constexpr BitField<uint32_t, 27> HasEvent;
inline constexpr BitField<uint32_t, 28> HasSecondEvent;
inline constexpr BitField<uint32_t, 29> ShortForm;
} // namespace Word0

// Words 1 and 2 hold the PDS data and code addresses, with flags in the low bits.
inline constexpr uint32_t kProgramAlignment = 16;
inline constexpr uint32_t kProgramAddressMask = ~(kProgramAlignment - 1);

namespace Word1 {
inline constexpr BitField<uint32_t, 1> AllCores; // the final fence and the driver's own programs
inline constexpr BitField<uint32_t, 2> FenceProgram;
inline constexpr BitField<uint32_t, 3> FlushProgram;
} // namespace Word1

namespace Word2 {
inline constexpr BitField<uint32_t, 0> WaitForFlush;
} // namespace Word2

namespace Resources {
inline constexpr BitField<uint32_t, 0, 11> CoefficientBlocks;
inline constexpr BitField<uint32_t, 11, 8> TempPairs;
inline constexpr BitField<uint32_t, 25, 7> ResidentItems; // a full slot is written as 0
} // namespace Resources

// Each size less one.
namespace GroupSize {
inline constexpr BitField<uint32_t, 20, 10> X;
inline constexpr BitField<uint32_t, 10, 10> Y;
inline constexpr BitField<uint32_t, 0, 10> Z;
} // namespace GroupSize

// The first word of a link or an event extension holds the top of a 40-bit address, the second its low word.
inline constexpr BitField<uint32_t, 0, 8> AddressHigh;
inline constexpr uint32_t kAddressLowMask = ~3u;

inline constexpr BitField<uint32_t, 16, 4> EventKind;
inline constexpr uint32_t kEventWriteEachCore = 15;

enum class LinkKind : uint32_t { Jump = 0, Call = 1, Patchable = 3 };
inline constexpr BitField<uint32_t, 16, 2> Link;

inline constexpr BitField<uint32_t, 29> IsBarrier;
inline constexpr uint32_t kEndWord = Kind(EntryKind::Control);
inline constexpr uint32_t kBarrierWord = kEndWord | IsBarrier(true);

// The target of the call that precedes the end of a stream with extra constants. Only the hardware knows it.
inline constexpr uint64_t kExtraConstantsRoutine = 0x8000000880;

inline constexpr uint32_t kPlainEntryDwords = 8;
inline constexpr uint32_t kEventDwords = 3;
inline constexpr uint32_t kLinkDwords = 2;
inline constexpr uint32_t kPatchableLinkDwords = 4;

inline constexpr uint32_t kSlotItems = 128;
inline constexpr uint32_t kCoefficientDwords = 7168;         // local memory of one core
inline constexpr uint32_t kPrivateBytesPerItem = 8 << 20;    // that each work-item has beyond its registers
inline constexpr uint32_t kPrivateBytesPerGroup = 128 << 20; // that the work-items of a group, all resident, share
inline constexpr uint32_t kCoefficientBlockDwords = 16;
inline constexpr uint32_t kMaxGroupsPerCore = 8;

// The shader code that flushes the memory cache unit.
inline constexpr uint64_t kMCUFlushCode[] = {0x50C00C800100BF0E, 0x01602F0E95C1FCF6, 0x95C402B640504080,
                                             0x405100800162AF0E, 0x8000031C95C402B6};

// The host announces the stream's write offset in each slot of the offsets buffer; the GPU answers where it stopped.
struct OffsetSlot {
    uint64_t uWriteOffset;
    uint64_t uEndWordOffset;
    uint64_t auReserved[14];
};
static_assert(sizeof(OffsetSlot) == 128);
inline constexpr uint32_t kOffsetSlotCount = 8;

} // namespace hw::CDM
