// The instruction words of the programmable data sequencer (PDS), and the constants that its instructions read.
#pragma once

#include <cstdint>

#include "platform/hw/bit_field.h"

namespace hw::pds {

inline constexpr uint32_t kConstCount = 192;
inline constexpr uint32_t kTempCount = 32;
inline constexpr uint32_t kPTempCount = 256;
inline constexpr uint32_t kPixelConstCount = 8;

// The hardware fills a vertex program's first consts itself; its data segment starts behind them.
inline constexpr uint32_t kVertexConstBase = 4;
inline constexpr uint32_t kBaseVertexConst = 0;
inline constexpr uint32_t kBaseInstanceConst = 1;
inline constexpr uint32_t kDrawIndexConst = 2;
inline constexpr uint32_t kVertexIndexTemp = 0;
inline constexpr uint32_t kInstanceIndexTemp = 1;

// A register field selects its bank by range. Consts come first in a source field, and temps in a destination field.
namespace Bank {
inline constexpr uint32_t kTemp32 = 192;
inline constexpr uint32_t kPTemp32 = 256;
inline constexpr uint32_t kTemp64 = 96;
inline constexpr uint32_t kPTemp64 = 128;
inline constexpr uint32_t kDestPTemp64 = 16;
inline constexpr uint32_t kLogicConst = 32;
inline constexpr uint32_t kFetchControlConst = 16;
} // namespace Bank

template <unsigned Shift, unsigned Width = 1>
using Field = BitField<uint32_t, Shift, Width>;
template <unsigned Shift, unsigned Width = 1>
using Field64 = BitField<uint64_t, Shift, Width>;

// A word whose top bit is clear is a vertex fetch, which has its own layout.
enum class Family : uint32_t { Logic = 0xA, Mad = 0xB, Add32 = 0xC, Control = 0xD, Add64 = 0xE, DataOut = 0xF };
inline constexpr Field<28, 4> WordFamily;
inline constexpr Field<31> NotVertexFetch;
inline constexpr Field<27> Predicated;

enum class Predicate : uint32_t { P0 = 0, If0 = 1, If1 = 2, Always = 3, AluZero = 4 };

enum class LogicOp : uint32_t { Or, Not, And, Xor, Nor, Nand, ShiftByRegister, ShiftByImmediate };

namespace Logic {
inline constexpr uint32_t kWord = WordFamily(Family::Logic);
inline constexpr Field<24, 3> Op;
inline constexpr Field<15, 9> Source0;
inline constexpr Field<7, 8> Source1; // a shift count is signed, and negative to the right
inline constexpr Field<0, 5> Dest;
} // namespace Logic

namespace Mad {
inline constexpr uint32_t kWord = WordFamily(Family::Mad);
inline constexpr Field<21, 5> Source0Temp;
inline constexpr Field<12, 9> Source1;
inline constexpr Field<4, 8> Source2;
inline constexpr Field<0, 4> DestPair;
} // namespace Mad

inline constexpr Field<24> Subtract;

namespace Add32 {
inline constexpr uint32_t kWord = WordFamily(Family::Add32);
inline constexpr Field<15, 9> Source0;
inline constexpr Field<6, 9> Source1;
inline constexpr Field<0, 5> Dest;
} // namespace Add32

namespace Add64 {
inline constexpr uint32_t kWord = WordFamily(Family::Add64);
inline constexpr Field<16, 8> Source0;
inline constexpr Field<8, 8> Source1;
inline constexpr Field<0, 7> Dest;
} // namespace Add64

// The control family. Each of these is a whole word with its fields still clear.
inline constexpr uint32_t kWaitWord = 0xD0800000;
inline constexpr uint32_t kLockWord = 0xD1800000;
inline constexpr uint32_t kReleaseWord = 0xD2000000;
inline constexpr uint32_t kEndWord = 0xD2800000;

namespace Memory {
inline constexpr uint32_t kLoadWord = 0xD0000000;
inline constexpr uint32_t kStoreWord = 0xD0080000;
inline constexpr uint32_t kPollWord = 0xD0100000;
inline constexpr uint32_t kAtomicWord = 0xD0180000;
inline constexpr uint32_t kDataFenceWord = 0xD0200000;
inline constexpr uint32_t kWaitIdleWord = 0xD0280000;
inline constexpr uint32_t kInvalidateWord = 0xD0300000;
inline constexpr uint32_t kFlushWord = 0xD0380000;
inline constexpr uint32_t kFlushInvalidateWord = 0xD0400000;
inline constexpr Field<8, 9> Data;
inline constexpr Field<0, 8> Address;
} // namespace Memory

enum class CacheMode : uint32_t { Cached = 0, Coherent = 2, Bypass = 3 };
enum class AtomicOp : uint32_t { Add, Sub, Exchange, UMin = 4, SMin, UMax, SMax, And, Or, Xor };

// What shares a 64-bit source with the address.
namespace MemoryAddress {
inline constexpr Field64<44, 4> CountIn4Dwords; // 16 dwords are written as 0
inline constexpr Field64<48, 5> PollTemp;
inline constexpr Field64<50, 7> LoadDest;
inline constexpr Field64<52, 7> StoreSource;
inline constexpr Field64<56, 4> Atomic;
inline constexpr Field64<60, 2> Cache;
inline constexpr Field64<61, 2> DMACache; // also of a literal that is polled
inline constexpr Field64<60> FenceAllCaches;
} // namespace MemoryAddress

namespace Limm {
inline constexpr uint32_t kWord = 0xD1000000;
inline constexpr Field<18, 5> Dest;
inline constexpr Field<2, 16> Value;
inline constexpr Field<1> FromGlobal;
} // namespace Limm

namespace IDiv {
inline constexpr uint32_t kWord = 0xD3800000;
inline constexpr Field<14, 9> Source0;
inline constexpr Field<5, 9> Source1;
inline constexpr Field<0, 5> Dest;
} // namespace IDiv

namespace Cmp {
inline constexpr uint32_t kWord = 0xD4080000;
inline constexpr Field<21, 2> Comparison;
inline constexpr Field<20> Source1IsImmediate;
inline constexpr Field<9, 9> Source0;
inline constexpr Field<0, 9> Source1;
} // namespace Cmp

// The sequencer selects the predicate that later words test with a branch, so SETP is a branch to the next word.
namespace Branch {
inline constexpr uint32_t kWord = 0xD4800000;
inline constexpr Field<27> Negate;
inline constexpr Field<20, 3> Select; // Always keeps the current one
inline constexpr Field<17, 3> Test;
inline constexpr Field<0, 15> Offset; // signed, from this word
inline constexpr uint32_t kFieldMask = Negate.kMask | Select.kMask | Test.kMask | Offset.kMask;
} // namespace Branch

namespace StreamOut {
inline constexpr uint32_t kWord = 0xD3000000;
inline constexpr Field<27> TestOverflow;
inline constexpr Field<22> Continue;
inline constexpr Field<21> Predicated;
inline constexpr Field<8, 8> Source0;
inline constexpr Field<0, 8> Source1;

// The three 64-bit set-up values.
inline constexpr Field64<46, 14> BaseStride;
inline constexpr Field64<60> BaseBypassCaches;
inline constexpr Field64<61> BaseCoherent;
inline constexpr Field64<48> LimitLast;
inline constexpr Field64<49, 9> LimitPrimitiveDwords;
inline constexpr Field64<58, 2> LimitVertices;
inline constexpr Field64<32, 9> CopyDest;
inline constexpr Field64<41, 15> CopySource1;
inline constexpr Field64<56, 8> CopySource0;
} // namespace StreamOut

enum class DataOutKind : uint32_t { DMA, Write, Execute, Fence, Iterate, ComputeFence };

namespace DataOut {
inline constexpr uint32_t kWord = WordFamily(Family::DataOut);
inline constexpr Field<26> End;
inline constexpr Field<11, 9> Source1;
inline constexpr Field<3, 8> Source0;
inline constexpr Field<0, 3> Kind;
} // namespace DataOut

// The stores of the shader core.
enum class Target : uint32_t { Inputs = 0, Shared = 1, Coefficients = 2, Local = 3 };

namespace DMAControl {
inline constexpr Field<0, 13> Dwords;
inline constexpr Field<13, 15> DestDword;
inline constexpr Field<28, 2> Target;
inline constexpr Field<31> Last;
} // namespace DMAControl

// A write moves up to a group of dwords. Each selected dword of the destination group names a dword of the source.
inline constexpr uint32_t kGroupDwords = 4;

namespace WriteControl {
inline constexpr Field<0, 4> Mask;
inline constexpr Field<4, 8> Selectors;
inline constexpr uint32_t kSelectorBits = 2;
inline constexpr Field<13, 15> DestGroup;
inline constexpr Field<28, 2> Target;
inline constexpr Field<31> Last;
} // namespace WriteControl

namespace Task {
inline constexpr Field64<0, 32> CodeAddress;
inline constexpr Field64<32> Barrier;
inline constexpr Field64<33> SelectiveRate;
inline constexpr Field64<34> FullRate;
inline constexpr Field64<35, 7> TempPairs;
inline constexpr Field64<42> DualPhase;
inline constexpr Field64<43, 7> SecondTempPairs;
} // namespace Task

namespace IterateData {
inline constexpr Field64<0, 32> State;
inline constexpr Field64<54, 9> DestGroup;
inline constexpr Field64<63> Last;
} // namespace IterateData

namespace Fetch {
inline constexpr Field<30> Predicated;
inline constexpr Field<29> End;
inline constexpr Field<20, 9> Stride;
inline constexpr Field<15, 5> IndexTemp;
inline constexpr Field<7, 8> Address;
inline constexpr Field<0, 7> Control;
} // namespace Fetch

// The low half is laid out as a DMA's control word.
namespace FetchControl {
inline constexpr Field64<32> Robust;
inline constexpr Field64<33, 8> RobustnessPair;
inline constexpr Field64<41, 2> Log2ComponentSize;
} // namespace FetchControl

} // namespace hw::pds
