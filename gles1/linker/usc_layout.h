// How an instruction's fields lie in its words. One description serves the decoder and the encoder.
#pragma once

#include "gles1/linker/usc_instruction.h"

// A field's bits, lowest first, written as "word.bit" or "word.first-last" with blanks between.
class USCBitList {
public:
    constexpr USCBitList() = default;

    consteval USCBitList(const char* pszText)
    {
        while (*pszText) {
            const uint32_t uWord = TakeNumber(pszText);
            const uint32_t uFirst = TakeNumber(pszText);
            const uint32_t uLast = pszText[-1] == '-' ? TakeNumber(pszText) : uFirst;
            for (uint32_t uBit = uFirst; uBit <= uLast; ++uBit)
                m_auPositions[m_uCount++] = static_cast<uint8_t>(uWord * 32 + uBit);
        }
    }

    constexpr uint32_t Max() const { return static_cast<uint32_t>((uint64_t{1} << m_uCount) - 1); }

    constexpr uint32_t Gather(const USCWords& words) const
    {
        uint32_t uRaw = 0;
        for (uint32_t i = 0; i < m_uCount; ++i)
            uRaw |= (words[m_auPositions[i] / 32] >> m_auPositions[i] % 32 & 1) << i;
        return uRaw;
    }

    constexpr void Scatter(uint32_t uRaw, USCWords& words) const
    {
        for (uint32_t i = 0; i < m_uCount; ++i)
            words[m_auPositions[i] / 32] |= (uRaw >> i & 1) << m_auPositions[i] % 32;
    }

private:
    // Also steps over the separator behind the number.
    static constexpr uint32_t TakeNumber(const char*& pszText)
    {
        uint32_t uNumber = 0;
        for (; *pszText >= '0' && *pszText <= '9'; ++pszText)
            uNumber = uNumber * 10 + static_cast<uint32_t>(*pszText - '0');
        pszText += *pszText != '\0';
        return uNumber;
    }

    std::array<uint8_t, 32> m_auPositions{};
    uint8_t m_uCount = 0;
};

struct USCBankRange {
    uint16_t uFirst;
    uint16_t uLast;
    uint16_t uBank;
};

struct USCField {
    enum class Form : uint8_t {
        Plain,           // cut to its bits
        Exact,           // the layout suits only a value that fits its bits
        Bounded,         // from 0 to uValue
        Constant,        // always uValue, without bits
        Implied,         // without bits in this layout, which suits only uValue
        Selector,        // the class and index of the head
        Operand,         // an index into ranges of banks
        OneBasedOperand, // a raw 0 decodes as one past the range, which the encoder then refuses
        AbsentOperand,   // without bits in this layout, which suits only bank 0
    };

    Form eForm;
    uint16_t uErrorCode;
    USCBitList bits;
    uint32_t USCDecodedInstruction::*puMember;
    uint32_t uValue;
    USCOperand USCDecodedInstruction::*psOperand;
    std::span<const USCBankRange> ranges;
};

namespace USCFieldForms {

using Member = uint32_t USCDecodedInstruction::*;
using OperandMember = USCOperand USCDecodedInstruction::*;
using Ranges = std::span<const USCBankRange>;
using Form = USCField::Form;

// clang-format off
constexpr USCField Plain(Member member, USCBitList bits) { return {Form::Plain, 0, bits, member}; }
constexpr USCField Exact(Member member, USCBitList bits) { return {Form::Exact, 0, bits, member}; }
constexpr USCField Constant(Member member, uint32_t uValue, uint16_t uCode) { return {Form::Constant, uCode, {}, member, uValue}; }
constexpr USCField Implied(Member member, uint32_t uValue) { return {Form::Implied, 0, {}, member, uValue}; }
constexpr USCField Selector(USCBitList bits, uint16_t uCode) { return {Form::Selector, uCode, bits}; }
constexpr USCField AbsentOperand(OperandMember member) { return {Form::AbsentOperand, 0, {}, nullptr, 0, member}; }
// clang-format on

constexpr USCField Bounded(Member member, USCBitList bits, uint32_t uMax, uint16_t uCode)
{
    return {Form::Bounded, uCode, bits, member, uMax};
}

constexpr USCField Operand(OperandMember member, USCBitList bits, Ranges ranges, uint16_t uCode)
{
    return {Form::Operand, uCode, bits, nullptr, 0, member, ranges};
}

constexpr USCField OneBasedOperand(OperandMember member, USCBitList bits, Ranges ranges, uint16_t uCode)
{
    return {Form::OneBasedOperand, uCode, bits, nullptr, 0, member, ranges};
}

} // namespace USCFieldForms

struct USCLayout {
    consteval USCLayout(uint32_t uInstructionKind, uint32_t uOpcodeBits, std::span<const USCField> fieldList,
                        std::array<uint32_t, kUSCMaxWords - 1> auLaterWords)
        : uKind(uInstructionKind), uOpcode(uOpcodeBits),
          fields(fieldList), auDefaultWords{0, auLaterWords[0], auLaterWords[1], auLaterWords[2]}
    {
        for (const USCField& field : fields) {
            if (field.bits.Gather(auFieldBits) != 0)
                throw "two fields share a bit";
            field.bits.Scatter(field.bits.Max(), auFieldBits);
        }
    }

    uint32_t uKind;
    uint32_t uOpcode;
    std::span<const USCField> fields; // in the order in which they are checked
    USCWords auDefaultWords;          // what the words left out of a short instruction hold
    USCWords auFieldBits{};
};

// Null for an invalid opcode.
const USCLayout* FindUSCLayout(uint32_t uFirstWord);

// In the encoder's order of preference. The last one has the limits of every field.
std::span<const USCLayout> GetUSCLayouts(uint32_t uKind);
