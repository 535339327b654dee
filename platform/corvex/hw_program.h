// A compiled program as the shader-compiler back end returns it. Every block that it points at, except the compile
// parameters, comes from the allocator of the compiler context and is released by ZOLCleanupCorvexHw.
#pragma once

#include "platform/corvex/context.h"
#include "platform/flags.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct CorvexCompileParams;
struct CorvexSymbolicDebug;
enum class CorvexConstantBuffer : uint32_t;

enum class CorvexProgramType : uint32_t { Pixel = 0, Vertex = 1, Compute = 3 };

enum class CorvexHwFlag : uint32_t {
    ModeSwitch = 0x40,         // uModeSwitchValue is valid
    SharedProperty = 0x10000,  // holds for a linked program only when it holds for both parts
    WantsPrologue = 0x40000,   // the link prologue has to run before this program
    PrologueInFront = 0x80000, // a later part's prologue may be put in front of this program
    AlphaIsOne = 0x400000,     // the colour that the program writes always has alpha 1
    AlphaIsZero = 0x800000,

    // Of compute kernels only.
    SpillsLocalArgs = 0x100, // local-memory arguments live in the spill buffer
    UsesBarrier = 0x200,
    UsesAtomics = 0x400,
    NoWork = SharedProperty, // the kernel has no effect and need not be run
};
NJ_DECLARE_FLAGS(CorvexHwFlag);

// How often a pixel program runs.
enum class CorvexExecutionMode : uint32_t { Unspecified = 0, PerPixel = 1, SelectedSamples = 2, PerSample = 3 };

// One constant word and the shared register that the program expects it in.
struct CorvexConstantPlacement {
    uint32_t uKind;   // in the back end's own buffer: what the word is for
    uint32_t uSource; // the word's value in the built-in and literal buffers, elsewhere see SourceIndex
    uint32_t uReserved0;
    uint16_t uHwWord; // counted from the program's uSharedRegisterBase
    uint8_t auReserved1[6];

    // Constant number * 4 + component.
    uint16_t SourceIndex() const { return static_cast<uint16_t>(uSource); }
};
static_assert(sizeof(CorvexConstantPlacement) == 20 && offsetof(CorvexConstantPlacement, uHwWord) == 12);

inline constexpr uint32_t kCorvexScratchAddressKind = 3;

// The words of one constant buffer that the program reads: from shared registers, and from memory.
struct CorvexBufferUse {
    uint32_t uRegisterCount;
    CorvexConstantPlacement* psInRegisters;
    uint32_t uMemoryCount;
    CorvexConstantPlacement* psInMemory;
    uint64_t uReserved;

    std::span<const CorvexConstantPlacement> InRegisters() const { return {psInRegisters, uRegisterCount}; }
};
static_assert(sizeof(CorvexBufferUse) == 40 && offsetof(CorvexBufferUse, uMemoryCount) == 16);

inline constexpr uint32_t kCorvexConstantBufferCount = 42;

struct CorvexConstantTable {
    uint32_t auHead[2];
    std::array<CorvexBufferUse, kCorvexConstantBufferCount> asBuffers;

    const CorvexBufferUse& operator[](CorvexConstantBuffer eBuffer) const { return asBuffers[ToUnderlying(eBuffer)]; }
};
static_assert(sizeof(CorvexConstantTable) == 1688);

enum class CorvexInputKind : uint32_t { Iterated = 0, PointCoord = 5, Depth = 6 };

// A value that has to be iterated into an input register before a pixel program runs.
struct CorvexInputLoad {
    CorvexInputKind eKind;
    uint32_t uRegister;
    uint32_t uComponentIndex; // input number * 4 + first component
    uint32_t uComponentCount;
};
static_assert(sizeof(CorvexInputLoad) == 16);

struct CorvexCodeRange {
    uint32_t uPosition; // bytes from the start of the code
    uint32_t uReserved0;
    CorvexCodeRange* psNext;
    uint8_t auReserved1[16];
};
static_assert(sizeof(CorvexCodeRange) == 32);

inline constexpr uint32_t kCorvexNoIndex = 0xFFFFFFFF;

// What a compute kernel needs beside its registers.
struct CorvexComputeNeeds {
    uint32_t uLocalMemoryDwords; // for the variables that it declares itself
    uint32_t uSpilledLocalBytes;
    uint32_t uScratchBytes; // for each core
    uint32_t uSlotWidth;    // work-items in a slot; 0 stands for 128
    uint32_t uCycleCount;
    uint32_t uPrivateBytes; // of each work-item, beyond its registers
};

// The fields that are named for their byte offset mean something to the back end alone; the linker carries them over.
struct CorvexHwProgram {
    Flags<CorvexHwFlag> uFlags;
    uint32_t uCodeSize;
    uint32_t uInstructionCount;
    uint32_t uEntryOffset;
    uint32_t uWord16;
    uint32_t uSecondaryCodeSize;
    uint32_t uSecondaryInstructionCount;
    uint32_t uAttributeCount; // words of vertex input and output
    uint32_t uTempCount;
    uint32_t uSecondaryTempCount;
    uint32_t uReserved40;
    uint32_t uTempsBeforeModeSwitch;
    uint32_t uTempsAfterModeSwitch;
    uint32_t uPrologueStepCount;
    uint32_t auReserved56[3];
    uint32_t uInputLoadCount;
    uint32_t uCoefficientCount; // three for each iterated component
    uint32_t uReserved76;
    uint32_t uTableCount;
    uint32_t uConstantCount;
    uint32_t uWord88;
    uint32_t uReserved92;
    uint32_t uSharedRegisterCount;
    uint32_t uSharedRegisterBase;
    std::array<uint32_t, 4> auInputUsage; // a bit for each vertex input component that is read
    std::array<uint8_t, 256> auBlock120;
    uint32_t uReserved376;
    uint32_t uModeSwitchValue;
    std::array<uint32_t, 8> auWords384;
    std::array<uint32_t, 256> auOutputRegister; // by the semantic id of a vertex output
    uint8_t uByte1440;
    uint8_t auReserved1441[1029];
    std::array<uint8_t, 512> auBlock2470;
    uint8_t auReserved2982[66];
    CorvexExecutionMode uEntryMode;
    CorvexExecutionMode uExitMode;
    uint32_t uTempGranule;
    uint32_t uELFImageSize;
    uint8_t auReserved3064[32];
    uint32_t uEndIndex;  // word index of the last instruction, or kCorvexNoIndex
    uint32_t uCodeIndex; // likewise
    uint32_t uCodeIndexCount;
    std::array<uint8_t, 180> auBlock3108;
    CorvexProgramType uProgramType;
    CorvexComputeNeeds sCompute;
    uint8_t auReserved3316[20];
    CorvexInputLoad* psInputLoads;
    uint8_t* pSecondaryCode;
    uint8_t* pCode;
    CorvexConstantTable* psTables; // one for each linked part
    CorvexCompileParams* psParams; // stays the compile caller's; a linked program only borrows it
    uint8_t* pELFImage;
    uint32_t* puCodeIndexList;
    CorvexCodeRange* psRanges;
    uint32_t uExtraEntryCount;
    uint32_t uWord3404;
    uint64_t* puExtraEntries;
    uint64_t uReserved3416;

    std::span<const uint8_t> Code() const { return {pCode, uCodeSize}; }
    std::span<const uint8_t> SecondaryCode() const { return {pSecondaryCode, uSecondaryCodeSize}; }
    std::span<const CorvexInputLoad> InputLoads() const { return {psInputLoads, uInputLoadCount}; }
    std::span<const CorvexConstantTable> Tables() const { return {psTables, uTableCount}; }
};
static_assert(sizeof(CorvexHwProgram) == 3424);
static_assert(offsetof(CorvexHwProgram, uTempCount) == 32 && offsetof(CorvexHwProgram, uPrologueStepCount) == 52);
static_assert(offsetof(CorvexHwProgram, uInputLoadCount) == 68 && offsetof(CorvexHwProgram, uTableCount) == 80);
static_assert(offsetof(CorvexHwProgram, uSharedRegisterCount) == 96 && offsetof(CorvexHwProgram, auInputUsage) == 104);
static_assert(offsetof(CorvexHwProgram, uModeSwitchValue) == 380 && offsetof(CorvexHwProgram, auOutputRegister) == 416);
static_assert(offsetof(CorvexHwProgram, uByte1440) == 1440 && offsetof(CorvexHwProgram, auBlock2470) == 2470);
static_assert(offsetof(CorvexHwProgram, uEntryMode) == 3048 && offsetof(CorvexHwProgram, uEndIndex) == 3096);
static_assert(offsetof(CorvexHwProgram, uProgramType) == 3288 && offsetof(CorvexHwProgram, psInputLoads) == 3336);
static_assert(offsetof(CorvexHwProgram, psParams) == 3368 && offsetof(CorvexHwProgram, uExtraEntryCount) == 3400);

extern "C" {
// Releases the blocks of a compiled, linked or zeroed record, but neither the record nor its parameters.
void ZOLCleanupCorvexHw(CorvexContext* hContext, CorvexHwProgram* psHw);
void ZOLCleanupCorvexSymbolicDebug(CorvexContext* hContext, CorvexSymbolicDebug* psDebug);

// Both answer the size of the program's block, which begins with that size as a 32-bit word. Without a destination
// the writer only measures. The reader fills a zeroed record, and answers 0 for a malformed block or a full host.
uint32_t ZOLCorvexWriteHWBinary(CorvexContext* hContext, const CorvexHwProgram* psHw, void* pvDest);
uint32_t ZOLCorvexReadHWBinary(CorvexContext* hContext, const void* pvSource, CorvexHwProgram* psHw);
}
