// Turns Corvex instructions into the stand-in's operations, with every operand resolved to register words.
#pragma once

#include "platform/corvex/compile.h"
#include "sim/shader/code_format.h"

#include <map>
#include <set>
#include <vector>

namespace sim::corvex {

// Thrown for a program that the back end refuses.
struct InvalidProgram {};

// A constant word by its buffer and its index there. Until the constants are placed, a source in a shared bank holds
// one of these in place of a register number.
struct ConstantWord {
    uint16_t uIndex;
    uint16_t uBuffer;
};

// The input register that the sprite coordinate is iterated into.
inline constexpr uint32_t kPointCoordRegister = 15;

struct Translation {
    std::vector<shader::Operation> operations;
    std::map<uint32_t, uint32_t> tempSlots;                           // by register number
    std::map<CorvexConstantBuffer, std::set<uint32_t>> constantsRead; // indices by buffer
    std::set<uint32_t> iteratedRegisters;
    uint32_t uAttributeWords = 0;
};

Translation Translate(const CorvexInstruction* psFirst);

} // namespace sim::corvex
