// The shader-compiler back end's compile call and its parameter record.
#pragma once

#include "platform/corvex/hw_program.h"
#include "platform/corvex/instruction.h"
#include "platform/flags.h"

struct CorvexRenderTargetSetup;

// The bits of the two flag words are named for the programs or options that set them.
enum class CorvexCompileFlag : uint32_t {
    FullPrecision = 0x1,
    SpecialObject = 0x2,
    Standard = 0x4,
    ConstantRanges = 0x8,
    ExtractConstantCalcs = 0x100,
    UnpackOptionA = 0x200,
    NoOptimisation = 0x4000,
    FirstLinkedPart = 0x20000,
    TransformAndLighting = 0x100000,
    Multisampled = 0x400000,
};
NJ_DECLARE_FLAGS(CorvexCompileFlag);

enum class CorvexTargetFlag : uint32_t {
    UnpackOptionA = 0x2,
    RenderTargetSetup = 0x8,
    RegisterConstants = 0x20,
    ProgramStart = 0x400,
    FollowsSampleRateCode = 0x40000,
    UnpackOptionB = 0x100000,
    BackgroundClear = 0x4000000,
};
NJ_DECLARE_FLAGS(CorvexTargetFlag);

// What a vertex output is for, and how it or the pixel input that it feeds is interpolated.
enum class CorvexVarying : uint16_t {
    Iterated = 0x1,
    ClipDistance = 0x4,
    Position = 0x8,
    Smooth = 0x10,
    Point = 0x20,
    Flat = 0x40,
    PointSize = 0x400,
};
NJ_DECLARE_FLAGS(CorvexVarying);

// Words [uFirst, uEnd) of a constant buffer, which are kept together and in order.
struct CorvexConstantRange {
    uint32_t uFirst;
    uint32_t uEnd;
};

// The fields that are named for their byte offset take fixed values that mean something to the back end alone.
struct CorvexCompileParams {
    Flags<CorvexCompileFlag> uFlags;
    Flags<CorvexTargetFlag> uTargetFlags;
    uint32_t uReserved8;
    CorvexProgramType eProgramType;
    CorvexExecutionMode eExecutionMode;
    uint32_t uSampleCount;
    uint32_t uReserved24;
    uint32_t uSharedRegisterBase;
    uint32_t uConstantSpace;
    uint8_t auReserved36[44];
    uint32_t uTempLimit;
    uint8_t auReserved84[100];
    std::array<uint32_t, 4> auWords184;
    uint8_t auReserved200[16];
    std::array<uint32_t, 4> auWords216;
    std::array<Flags<CorvexVarying>, 256> auVaryings; // by output component, or by iterated input number
    uint8_t auReserved744[36];
    uint32_t uWord780;
    uint32_t uWord784;
    uint8_t auReserved788[124];
    uint32_t uConstantRangeCount;
    const CorvexConstantRange* psConstantRanges;
    uint8_t auReserved928[40];
    uint32_t uTextureRangeCount;
    const CorvexConstantRange* psTextureRanges;
    const uint8_t* pbTextureRangeIsState;
    uint8_t auReserved992[2264];
    uint32_t uWord3256;
    const CorvexRenderTargetSetup* hRenderTargetSetup;
    uint8_t auReserved3272[80];
};
static_assert(sizeof(CorvexCompileParams) == 3352);
static_assert(offsetof(CorvexCompileParams, uSharedRegisterBase) == 28 &&
              offsetof(CorvexCompileParams, uTempLimit) == 80);
static_assert(offsetof(CorvexCompileParams, auWords184) == 184 && offsetof(CorvexCompileParams, auVaryings) == 232);
static_assert(offsetof(CorvexCompileParams, uWord780) == 780 && offsetof(CorvexCompileParams, psConstantRanges) == 920);
static_assert(offsetof(CorvexCompileParams, uTextureRangeCount) == 968);
static_assert(offsetof(CorvexCompileParams, hRenderTargetSetup) == 3264);

// The contents of the built-in constant buffer.
struct CorvexBuiltinConstants {
    uint32_t uCount;
    const uint32_t* puComponentMask;
    const float* pfValues;
};

enum class CorvexError : uint32_t { None = 0, InvalidProgram = 1, OutOfMemory = 2, TooManyConstants = 7 };

extern "C" {
// Fills the zeroed psHw, which keeps a reference to psParams.
CorvexError ZOLCorvexCompileToHw(CorvexContext* hContext, const CorvexInstruction* psFirst,
                                 const CorvexBuiltinConstants* psBuiltins, CorvexCompileParams* psParams,
                                 CorvexHwProgram* psHw);
}
