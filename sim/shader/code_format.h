// The stand-in's machine code, which the stand-in back end writes and the stand-in shader core reads.
//
// A compiled program is a PartHeader, its operations and kEndInstruction. That word is a real instruction of the
// shader core, so the driver's linker can clear its end bit and lay another part behind it.
#pragma once

#include "platform/corvex/instruction.h"

#include <array>
#include <cstdint>

namespace sim::shader {

inline constexpr uint32_t kPartMagic = 0x58565243;
inline constexpr uint32_t kEndInstruction = 0x8000202A;
inline constexpr uint32_t kEndBit = 1u << 13;

struct PartHeader {
    uint32_t uMagic;
    uint32_t uOperationCount;
    uint32_t uTempWords;
};

inline constexpr uint32_t kEndOfTileMagic = 0x20544F45;

struct EndOfTileCode {
    uint32_t uMagic;
    uint32_t uPBEAddressLow;
    uint32_t uPBEWord1;
    uint32_t uPBEAccumMode;
};

inline constexpr unsigned kTempWords = 1280;
inline constexpr unsigned kInputWords = 128;
inline constexpr unsigned kOutputWords = 68;
inline constexpr unsigned kPixelWords = 4;
inline constexpr unsigned kWordsPerIndex = 16;

enum class Bank : uint8_t {
    Immediate,
    Shared,
    SharedIndexed,
    Temp,
    Input,
    Output,
    Pixel,
    Colour,
    Position,
    FrontFacing,
    Index,
};

// For each channel, the word that it reads; in the immediate bank, its value.
struct Source {
    std::array<uint32_t, kCorvexChannels> word;
    std::array<Bank, kCorvexChannels> bank;
    uint32_t uModifier;
};

enum class Op : uint8_t {
    Add,
    AddInteger,
    Sub,
    Mul,
    Mad,
    Dot3,
    Dot4,
    Rcp,
    Rsq,
    Exp2,
    Log2,
    IntegerPart,
    Lerp,
    Min,
    Max,
    Abs,
    And,
    Not,
    Or,
    Xor,
    Mov,
    ToIndex,
    Compare,
    AlphaTest,
    If,
    Else,
    EndIf,
    Sample,
    Unpack,
    UnpackFixed,
    Pack,
    PixelBlend,
    NotModelled,
};

// The width of an element in a pack mode; 0 for a mode that is not modelled.
constexpr uint32_t ElementBits(PackMode eMode)
{
    switch (eMode) {
    case PackMode::U8:
    case PackMode::S8: return 8;
    case PackMode::U16:
    case PackMode::S16:
    case PackMode::F16: return 16;
    case PackMode::F32: return 32;
    default: return 0;
    }
}

inline constexpr uint32_t kWordBits = 32;

struct BlendFactor {
    uint8_t uTerm; // a CorvexBlendTerm
    uint8_t bOneMinus;
};

// One of each for colour, then for alpha.
struct Blend {
    std::array<uint8_t, 2> equation; // CorvexBlendEquation
    std::array<BlendFactor, 2> source;
    std::array<BlendFactor, 2> dest;
};

struct Operation {
    Op op;
    uint8_t uSourceCount;
    uint8_t uReadMask;  // the channels of the sources that are read
    uint8_t uWriteMask; // channels; elements for Pack and PixelBlend
    uint8_t uResult;    // CorvexResult
    uint8_t bPredicated;
    uint8_t uMode; // a PackMode or a CorvexSampleDimension
    uint8_t bNormalise;
    std::array<uint8_t, kCorvexChannels>
        element; // Unpack and PixelBlend: what each channel selects of the packed value
    Blend blend;
    Bank destBank;
    uint8_t uPadding;
    uint32_t uDestWord;
    std::array<Source, 3> sources;
};

} // namespace sim::shader
