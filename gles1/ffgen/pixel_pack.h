// Conversion between colours and a render target's value in the tile: as instructions, and on the CPU for the clear
// colour. All of it is pure.
#pragma once

#include "platform/corvex/instruction.h"

#include <optional>
#include <span>

enum class PixelFormat : uint32_t;

// How a render target's value is held in the tile. Fixed-function rendering uses UNorm8 and F16.
enum class PFORegisterFormat : uint32_t {
    None = 0,
    UNorm8 = 1,
    SNorm8 = 2,
    UNorm16 = 3,
    SNorm16 = 4,
    F16 = 5,
    F32 = 6,
    U8 = 7,
    U16 = 8,
    U32 = 9,
    S8 = 10,
    S16 = 11,
    S32 = 12,
    U1010102 = 13,
    S1010102 = 14,
    UNorm1010102 = 15,
};

// UNorm8 when the application asks for it and no channel of the format has more than eight bits, else F16.
PFORegisterFormat ChooseRegisterFormat(PixelFormat eFormat, bool bUseU8Accum);

enum class OperandWidth : bool { Normal, Wide };

struct RegisterFormatCodes {
    CorvexDataFormat eDest;
    CorvexDataFormat eSource;
};

RegisterFormatCodes PFORegisterFormatCodes(PFORegisterFormat eRegisterFormat, OperandWidth eWidth);

std::optional<PackMode> SelectPackMode(PixelFormat eFormat, PFORegisterFormat eRegisterFormat);

enum class PackDirection { Unpack, Pack, PackByMove };

// One or two instructions, in the order in which they run.
struct PackInstructions {
    std::array<CorvexInstruction, 2> asInstructions;
    uint32_t uCount;

    auto begin() const { return asInstructions.begin(); }
    auto end() const { return asInstructions.begin() + uCount; }
};

// Converts from `source` to `dest`; empty when the format has no packing.
std::optional<PackInstructions> SetupPackInstructions(PixelFormat eFormat, PFORegisterFormat eRegisterFormat,
                                                      PackDirection eDirection, const CorvexOperand& dest,
                                                      const CorvexOperand& source, CorvexPackRounding eRounding);

// Writes up to 16 bytes at byte uRegister * 4 + uByteOffset of the destination; false when the format has no packing.
bool PackClearColour(PixelFormat eFormat, PFORegisterFormat eRegisterFormat, uint32_t uRegister, uint32_t uByteOffset,
                     std::span<const float, 4> afColour, void* pvDest);

uint16_t FloatToHalfSaturate(float fValue);
