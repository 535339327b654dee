// Shader-core instructions in decoded form, and their way to and from words. Nothing here keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t kUSCMaxWords = 4;
inline constexpr uint32_t kUSCLastWordBit = 0x80000000;
inline constexpr uint32_t kUSCOpcodeMask = 0x7F;

using USCWords = std::array<uint32_t, kUSCMaxWords>;

// Besides these, every field has a code (100 to 377), and so has every rule between fields (380 to 418).
enum USCError : uint32_t {
    USCNoError = 0,
    USCMalformed = 2,
    USCUnknownKind = 3,
    USCTooFewWords = 4,
    USCNoEncoding = 5
};

struct USCOperand {
    uint32_t uBank;
    uint32_t uNumber;

    bool operator==(const USCOperand&) const = default;
};

inline constexpr uint32_t kUSCNoSelector = 2;

// Each of the sixteen kinds uses some of the fields, as its layout says; the others are 0.
struct USCDecodedInstruction {
    uint32_t uKind;

    // The head of every kind but 12.
    uint32_t uHeadCode, uSelClass, uSelIndex, uHeadField3, uHeadField2;

    USCOperand sOpA, sOpB, sOpC, sOpD, sOpE, sOpF, sOpG, sOpH, sOpI, sOpJ;
    uint32_t uCodeA, uCodeB, uCodeC, uCodeD, uCodeE, uCodeF, uCodeG, uCodeH, uCodeI;
    uint32_t uCodeJ, uCodeK, uCodeL, uCodeM, uCodeN, uCodeO, uCodeP, uCodeQ, uCodeR;
    uint32_t bFlagA, bFlagB, bFlagC, bFlagD, bFlagE, bFlagF, bFlagG, bFlagH, bFlagI, bFlagJ, bFlagK, bFlagL;
    uint32_t bEnd; // kinds 8 and 11: the program stops here
    uint32_t bImm32, uImm, uValue, uValueA, uValueB;

    uint32_t uEncodeVariant; // the fewest words that the encoder may produce

    bool operator==(const USCDecodedInstruction&) const = default;
};

// A length in words; 0 with an error.
struct USCResult {
    uint32_t uLength;
    uint32_t uError;
};

USCResult GetUSCInstructionLength(std::span<const uint32_t> words);
USCResult DecodeUSCInstruction(std::span<const uint32_t> words, USCDecodedInstruction& instruction);

// It refuses combinations that the decoder accepts, and leaves the words alone when it fails.
USCResult EncodeUSCInstruction(const USCDecodedInstruction& instruction, USCWords& words);

// The rules between the fields of an instruction: 0, or the code of the first that is broken.
uint32_t CheckUSCRules(const USCDecodedInstruction& instruction);
