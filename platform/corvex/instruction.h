// Corvex, the intermediate code that the shader-compiler back end reads: its instruction record and vocabulary.
#pragma once

#include "platform/corvex/context.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum class CorvexOpcode : uint32_t {
    Add = 0,
    Sub = 3,
    Mul = 4,
    Mad = 5,
    Dot3 = 8,
    Dot4 = 9,
    Rcp = 11,
    Rsq = 12,
    Exp2 = 13,
    Log2 = 14,
    IntegerPart = 18,
    Lerp = 23, // s0 * s2 + s1 * (1 - s2)
    Min = 25,
    Max = 26,
    Abs = 29,
    And = 71,
    Not = 74,
    Or = 75,
    Xor = 77,
    Sample = 93,
    SampleMultisampled = 107,
    AlphaTest = 136, // keeps the fragment when s0 compares with s1 as the code in s2 says
    Else = 137,
    EndIf = 138,
    End = 140,
    Compare = 144, // predicate = s0 compares with s2 as the code in s1 says
    Preamble = 145,
    If = 146,
    Nop = 189,
    Mov = 190,
    MovIndex = 192,
    Unpack = 198, // s1 pack mode, s2 normalise
    UnpackFixed = 199,
    Pack = 200, // s1 pack mode, s2 normalise, s3 rounding
    PackInteger = 203,
    UnpackInteger = 204,
    PixelBlend = 332, // s0 colour, s2 pixel, s3 encoded blend parameters, s4 pack mode
};

enum class CorvexRegisterType : uint32_t {
    Temp = 0,
    Iterated = 1,
    Constant = 2,
    Pixel = 4,    // the render target's value in the tile
    ColourIn = 5, // what the program in front wrote to ColourOut
    ColourOut = 6,
    Fragment = 7, // numbered by CorvexFragmentValue
    CompareCode = 8,
    Preamble = 9,
    Predicate = 10,
    VertexInput = 11,
    VertexOutput = 12,
    Index = 13,
    Immediate = 15,
    PointCoord = 16,
    SampleDimension = 24,
};

enum class CorvexFragmentValue : uint32_t { Position = 0, FrontFacing = 1, SampleNumber = 5 };

// The numbers of iterated inputs. Texture coordinate n is TexCoord0 + n.
enum class CorvexIterated : uint32_t {
    TexCoord0 = 0,
    TexCoord7 = 7,
    Colour = 10,
    BackColour = 11,
    SecondColour = 12,
    SecondBackColour = 13,
    Fog = 14,
    Auxiliary = 15,
    PerPoint = 27,
    PerPrimitive = 28,
};

inline constexpr uint32_t kCorvexCoverageMaskRegister = 17;

enum class CorvexCompareCode : uint32_t {
    Greater = 1,
    Equal = 2,
    GreaterEqual = 3,
    Less = 4,
    NotEqual = 5,
    LessEqual = 6,
    Never = 7,
    Always = 8,
};

enum class CorvexSampleDimension : uint32_t { Flat = 1, Layered = 2, Cube = 3 };

// How the bits of an operand's register are to be read.
enum class CorvexDataFormat : uint32_t {
    F32 = 0,
    F16 = 1,
    U8Component = 3,
    S32 = 4,
    U32 = 5,
    S16 = 6,
    U16 = 7,
    S8 = 9,
    U8 = 10,
};

// The storage of one element of a packed register.
enum class PackMode : uint32_t {
    U8 = 0,
    S8 = 1,
    U16 = 2,
    S16 = 3,
    U32 = 4,
    S32 = 5,
    U1010102 = 6,
    S1010102 = 7,
    F111110 = 8,
    F16 = 9,
    F32 = 10,
    CoverageMask = 11,
};

enum class CorvexPackRounding : uint32_t { Default = 0, Saturating = 1, Nearest = 2 };

// What one channel of a source reads.
enum class CorvexSelector : uint16_t { X = 0, Y = 1, Z = 2, W = 3, One = 4, Zero = 5, Unused = 6 };

// Three bits for each channel, x lowest.
enum class CorvexSwizzle : uint16_t {
    XXXX = 0x000,
    YYYY = 0x249,
    ZZZZ = 0x492,
    WWWW = 0x6DB,
    XYZW = 0x688,
    ZYXW = 0x60A,
};

inline constexpr unsigned kCorvexChannels = 4;
inline constexpr unsigned kCorvexSelectorBits = 3;

constexpr CorvexSwizzle MakeSwizzle(CorvexSelector x, CorvexSelector y, CorvexSelector z, CorvexSelector w)
{
    unsigned uBits = 0;
    for (const CorvexSelector eSelector : {w, z, y, x})
        uBits = uBits << kCorvexSelectorBits | static_cast<unsigned>(eSelector);
    return static_cast<CorvexSwizzle>(uBits);
}

constexpr CorvexSelector SelectorOf(CorvexSwizzle eSwizzle, unsigned uChannel)
{
    constexpr unsigned kSelectorMask = (1u << kCorvexSelectorBits) - 1;
    return static_cast<CorvexSelector>(static_cast<unsigned>(eSwizzle) >> uChannel * kCorvexSelectorBits &
                                       kSelectorMask);
}

namespace CorvexMask {
inline constexpr uint16_t kX = 1, kY = 2, kZ = 4, kW = 8;
inline constexpr uint16_t kXY = kX | kY, kXYZ = kXY | kZ, kXYZW = kXYZ | kW;
inline constexpr uint16_t kOutputInitialisation = 0x600; // marks a write that only gives an output its first value
} // namespace CorvexMask

// The modifier word of a source. The first three exclude each other.
namespace CorvexModifier {
inline constexpr uint16_t kOneMinus = 1, kExpand = 2, kBias = 3, kRangeMask = 3;
inline constexpr uint16_t kNegate = 8;
inline constexpr uint16_t kTexelCoordinate = 0x20;
} // namespace CorvexModifier

// The result word of a destination: one clamp and one scale.
namespace CorvexResult {
inline constexpr uint16_t kSaturate = 1, kClampSigned = 2, kClampPositive = 3, kClampMask = 3;
inline constexpr uint16_t kScale2 = 0x10, kScale4 = 0x20, kConvertCoordinate = 0x70, kScaleMask = 0x70;
} // namespace CorvexResult

enum class CorvexConstantBuffer : uint32_t {
    Ordinary = 0,
    TextureState = 1,
    SamplerData = 16,
    ImageData = 17,
    Builtin = 18,
    OutputData = 21,
    SurfaceData = 22,
    Backend = 40,
    Literal = 41,
};

enum class CorvexAddressing : uint32_t { Absolute = 0, ByIndexRegister = 1 };

struct CorvexOperand {
    uint32_t uNumber;
    CorvexRegisterType eType;
    CorvexDataFormat eFormat;
    uint16_t uChannels; // a destination's CorvexMask, a source's CorvexSwizzle
    uint16_t uFlags;    // a destination's CorvexResult, a source's CorvexModifier
    CorvexAddressing eAddressing;
    uint32_t auReserved[3];
    CorvexConstantBuffer eBuffer;
    uint32_t uWordsPerIndex;
    uint32_t uReserved;
};
static_assert(sizeof(CorvexOperand) == 44 && offsetof(CorvexOperand, uChannels) == 12 &&
              offsetof(CorvexOperand, eAddressing) == 16 && offsetof(CorvexOperand, eBuffer) == 32);

enum class CorvexPredicate : uint32_t { Always = 0, IfTrue = 0x40000000 };

inline constexpr uint32_t kCorvexMaxSources = 6;
inline constexpr uint32_t kCorvexBlendParamsSource = 3;
inline constexpr uint32_t kCorvexPreambleNumber = 0xFFFFFFFF;

struct CorvexInstruction {
    CorvexOpcode eOpcode;
    CorvexOperand sDest;
    CorvexOperand sSecondDest;
    std::array<CorvexOperand, kCorvexMaxSources> asSrc;
    uint8_t auReserved0[572];
    CorvexPredicate ePredicate;
    CorvexInstruction* psNext;
    uint8_t auReserved1[48];
};
static_assert(sizeof(CorvexInstruction) == 992 && offsetof(CorvexInstruction, asSrc) == 92 &&
              offsetof(CorvexInstruction, ePredicate) == 928 && offsetof(CorvexInstruction, psNext) == 936);

struct CorvexInstructionDesc {
    uint32_t uDestCount;
    uint32_t uSourceCount;
};

enum class CorvexBlendEquation : uint32_t { Add = 0, Subtract = 1, ReverseSubtract = 2, Min = 3, Max = 4, None = 6 };

enum class CorvexBlendTerm : uint32_t {
    Zero = 0,
    SourceColour = 1,
    SourceAlpha = 2,
    DestColour = 3,
    DestAlpha = 4,
    SourceAlphaSaturate = 7,
};

struct CorvexBlendFactor {
    CorvexBlendTerm eTerm;
    uint32_t bOneMinus;
};

struct CorvexPixelBlend {
    CorvexBlendEquation eColourEquation;
    CorvexBlendEquation eAlphaEquation;
    CorvexBlendFactor sSourceColour;
    CorvexBlendFactor sSourceAlpha;
    CorvexBlendFactor sDestColour;
    CorvexBlendFactor sDestAlpha;
    CorvexPackRounding eRounding;
};
static_assert(sizeof(CorvexPixelBlend) == 44);

extern "C" {
void ZOLCorvexInitInst(CorvexContext* hContext, CorvexInstruction* psInstruction);
const CorvexInstructionDesc* ZOLCorvexGetInputInstDesc(CorvexOpcode eOpcode);
void ZOLCorvexEncodePixelBlendParams(CorvexOperand* psOperand, const CorvexPixelBlend* psBlend);
}
