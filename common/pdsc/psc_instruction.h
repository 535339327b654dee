// The abstract instructions from which the PDS program compiler (PSC) makes programs for the GPU's data sequencer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

enum class PSCOpcode : uint32_t {
    Mad = 0,
    Add = 1,
    Sub = 2,
    IDiv = 3,
    Or = 4,
    And = 5,
    Xor = 6,
    Nor = 7,
    Nand = 8,
    Not = 9,
    Shift = 10,
    Cmp = 11,
    Mov = 12,
    MovGlobal = 13,
    SetP = 14,
    DMA = 15,
    Iter = 16,
    Exec = 17,
    VtxFetch = 18,
    VtxFetchRegisters = 19,
    IDFetch = 20,
    Fence = 21,
    RawDOUTD = 22,
    Load = 23,
    Store = 24,
    StreamOut = 25,
    WaitIdle = 26,
    Invalidate = 27,
    Flush = 28,
    Poll = 29,
    DataFence = 30,
    AtomicAdd = 31,
    AtomicSub = 32,
    AtomicExchange = 33,
    AtomicMin = 34,
    AtomicMax = 35,
    AtomicAnd = 36,
    AtomicOr = 37,
    AtomicXor = 38,
    Branch = 39,
    Label = 40,
    Lock = 41,
    Release = 42,
    End = 43,
};

enum class PSCRegType : uint32_t {
    Temp = 0,
    Const = 1, // a value that the caller supplies by id when it writes the data segment
    Immediate = 2,
    PTemp = 3,
    IterationState = 4,
    Predicate = 5,
    Label = 6,
    Comparison = 7,
    VertexBuffer = 8,
    PerBufferState = 9,   // the instance divisor; the second value is the stride
    PerElementState = 10, // the byte offset; the second value is the size and the third the component size
    RepeatSource = 11,
    DrawID = 12,
    PrimID = 13,
    StreamID = 14,
    Global = 15,
    None = 16,
};

enum class PSCSize : uint32_t { Any = 0, Bits32 = 1, Bits64 = 2, Unset = 3 };

enum class PSCPredicate : uint32_t { P0 = 0, If0 = 0x1000, If1 = 0x1001, AluZero = 0x3000 };
enum class PSCComparison : uint32_t { Equal = 1, Greater = 2, Less = 3, NotEqual = 4 };
enum class PSCGlobal : uint32_t { Cluster = 0, Instance = 1 };

// The ids by which Const operands ask for the caller's values.
namespace PSCConstId {
inline constexpr uint32_t kUSCCodeAddress = 0x10000;
inline constexpr uint32_t kFirstVertexStream = 0x20000;
inline constexpr uint32_t kFirstUploadBuffer = 0x30000;
inline constexpr uint32_t kSharedUpdateCodeAddress = 0x40000;
inline constexpr uint32_t kFirstStreamOutBase = 0x50000;
inline constexpr uint32_t kFirstStreamOutLimit = 0x60000;
inline constexpr uint32_t kFirstWorkGroupOffset = 0xA0000;
inline constexpr uint32_t kVertexBaseValue = 0xB0000;
} // namespace PSCConstId

struct PSCOperand {
    uint32_t uRegister = ~0u; // also an immediate's value or low half
    uint32_t uSecond = 0;     // an immediate's high half
    uint64_t uThird = 0;
    bool bNegate = false; // of a branch's predicate
    PSCRegType eType = PSCRegType::None;
    PSCSize eSize = PSCSize::Unset;

    static constexpr PSCOperand Make(PSCRegType eType, uint32_t uRegister, PSCSize eSize = PSCSize::Unset)
    {
        return {.uRegister = uRegister, .eType = eType, .eSize = eSize};
    }
    static constexpr PSCOperand Immediate32(uint32_t uValue)
    {
        return Make(PSCRegType::Immediate, uValue, PSCSize::Bits32);
    }
    static constexpr PSCOperand Immediate64(uint64_t uValue)
    {
        return {.uRegister = static_cast<uint32_t>(uValue),
                .uSecond = static_cast<uint32_t>(uValue >> 32),
                .eType = PSCRegType::Immediate,
                .eSize = PSCSize::Bits64};
    }
    static constexpr PSCOperand Const32(uint32_t uId) { return Make(PSCRegType::Const, uId, PSCSize::Bits32); }
    static constexpr PSCOperand Const64(uint32_t uId) { return Make(PSCRegType::Const, uId, PSCSize::Bits64); }
    static constexpr PSCOperand Label(uint32_t uLabel) { return Make(PSCRegType::Label, uLabel); }
    static constexpr PSCOperand Predicate(PSCPredicate ePredicate)
    {
        return Make(PSCRegType::Predicate, static_cast<uint32_t>(ePredicate));
    }
    static constexpr PSCOperand NotPredicate(PSCPredicate ePredicate)
    {
        return {.uRegister = static_cast<uint32_t>(ePredicate), .bNegate = true, .eType = PSCRegType::Predicate};
    }

    constexpr bool Is(PSCRegType eWanted) const { return eType == eWanted; }
    constexpr bool Is32() const { return eSize == PSCSize::Bits32; }
    constexpr bool Is64() const { return eSize == PSCSize::Bits64; }
    constexpr bool IsRegister() const { return Is(PSCRegType::Temp) || Is(PSCRegType::PTemp); }
    constexpr bool IsConstant() const { return Is(PSCRegType::Const) || Is(PSCRegType::Immediate); }
    constexpr uint32_t Dwords() const { return Is64() ? 2 : 1; }
    constexpr uint64_t Value64() const { return uint64_t{uSecond} << 32 | uRegister; }
};

// The bits of an instruction's flags word, by the opcodes that read them.
namespace PSCFlag {
// Every memory operation: how far the access must be coherent.
inline constexpr uint32_t kBypassCaches = 1u << 30;
inline constexpr uint32_t kCoherent = 1u << 31;

// DMA and IDFetch: the store of the shader core that receives the data; without any, a task's own inputs.
inline constexpr uint32_t kToShared = 0x1;
inline constexpr uint32_t kToLocal = 0x2;
inline constexpr uint32_t kToCoefficients = 0x4;

// Mov: any of these makes it a write into the shader core.
inline constexpr uint32_t kMovToInputs = 0x1;
inline constexpr uint32_t kMovToShared = 0x2;
inline constexpr uint32_t kMovToLocal = 0x4;
inline constexpr uint32_t kMovToCoefficients = 0x8;

inline constexpr uint32_t kFetchRobust = 0x1;
inline constexpr uint32_t kFetchPerInstance = 0x2;
inline constexpr uint32_t kFetchRobustOES = 0x4;
inline constexpr uint32_t kFetchStrideFromCaller = 0x8;

inline constexpr uint32_t kFenceCompute = 0x1;
inline constexpr uint32_t kFenceDataOutput = 0x2;

inline constexpr uint32_t kStoreWithoutFence = 0x1;
inline constexpr uint32_t kInvalidateAndWait = 0x1;
inline constexpr uint32_t kFlushAndInvalidate = 0x1;
inline constexpr uint32_t kFlushWithoutWait = 0x2;
inline constexpr uint32_t kAtomicSigned = 0x1;

inline constexpr uint32_t kStreamOutTestOverflow = 0x1;
inline constexpr uint32_t kStreamOutContinue = 0x2; // the set-up of the previous one may still be in place
inline constexpr uint32_t kStreamOutLast = 0x4;
} // namespace PSCFlag

// IDFetch's source 0 in a vertex program.
namespace PSCVertexID {
inline constexpr uint32_t kVertexFromBase = 0x1;
inline constexpr uint32_t kInstanceFromBase = 0x2;
inline constexpr uint32_t kDrawIndex = 0x8;
inline constexpr uint32_t kInstance = 0x10;
inline constexpr uint32_t kBaseInstance = 0x20;
inline constexpr uint32_t kBaseVertex = 0x40;
inline constexpr uint32_t kVertex = 0x80;
inline constexpr uint32_t kThird = 0x100;
} // namespace PSCVertexID

// IDFetch's source 0 in a compute program.
namespace PSCComputeID {
inline constexpr uint32_t kLocalX = 0x10000;
inline constexpr uint32_t kLocalYZ = 0x20000;
inline constexpr uint32_t kAddWorkGroupOffset = 0x40000;

// Asks for the work-group id of an axis, that many dwords behind the destination.
constexpr uint32_t WorkGroup(uint32_t uAxis, uint32_t uPosition)
{
    return 1u << uAxis | uPosition << 4 * (uAxis + 1);
}
} // namespace PSCComputeID

// Exec's source 2.
enum class PSCSampleRate : uint32_t {
    Full = 1,
    Instance = 2,
    Selective = 3,
    InstanceDualPhase = 4, // the dual-phase rates come with a second temp count
    SelectiveDualPhase = 5,
    InstanceWithBarrier = 0x1002, // compute programs
};

struct PSCInstruction {
    PSCOpcode eOpcode = PSCOpcode::End;
    uint32_t uFlags = 0;
    bool bPredicated = false;
    PSCOperand sDest{};
    PSCOperand sSource0{};
    PSCOperand sSource1{};
    PSCOperand sSource2{};

    constexpr bool Has(uint32_t uAnyOf) const { return (uFlags & uAnyOf) != 0; }
};

// A list remembers that an instruction could not be added, so that a generator asks only once.
struct PSCInstructionList {
    std::vector<PSCInstruction> asInstruction;
    bool bOutOfMemory = false;
};

void CreateInstruction(PSCInstructionList& sList, const PSCInstruction& sInstruction);
