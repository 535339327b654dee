/*
 * Turns instruction words into the decoded form and back, driven by the field lists of a
 * USCLayout. Decoding finds the layout by opcode, takes words that were left out from the layout's
 * defaults, then gathers and checks the fields one by one. Encoding first checks limits and rules,
 * then uses the first layout of the kind that can hold the instruction and cuts the trailing words
 * that the decoder would restore.
 */
#include "gles1/linker/usc_layout.h"

#include <algorithm>
#include <optional>

namespace {

using Form = USCField::Form;

// A selector is coded like an operand, with its class for the bank.
constexpr USCBankRange kSelectorRanges[] = {{0, 0, kUSCNoSelector}, {1, 3, 1}, {4, 5, 0}};

// The second value of kind 12 counts with this many bits, also in the form that has none for it.
constexpr uint32_t kValueBMask = (1u << 18) - 1;

// A raw value in a gap between ranges, or past the last one, gives nothing. With kSelectorRanges
// raw 5 is class 0, index 1, while 6 and 7 are refused.
std::optional<USCOperand> DecodeOperand(std::span<const USCBankRange> ranges, uint32_t uRaw)
{
    for (const USCBankRange& range : ranges) {
        if (uRaw >= range.uFirst && uRaw <= range.uLast)
            return USCOperand{range.uBank, uRaw - range.uFirst};
    }
    return std::nullopt;
}

std::optional<uint32_t> EncodeOperand(std::span<const USCBankRange> ranges, USCOperand operand)
{
    // The first match is enough, as no table lists a bank twice.
    const auto range = std::ranges::find(ranges, operand.uBank, &USCBankRange::uBank);
    if (range == ranges.end() || operand.uNumber > static_cast<uint32_t>(range->uLast - range->uFirst))
        return std::nullopt;
    return range->uFirst + operand.uNumber;
}

bool DecodeField(const USCField& field, uint32_t uRaw, USCDecodedInstruction& instruction)
{
    switch (field.eForm) {
    case Form::Plain:
    case Form::Exact: instruction.*field.puMember = uRaw; return true;
    case Form::Bounded: instruction.*field.puMember = uRaw; return uRaw <= field.uValue;
    case Form::Constant:
    case Form::Implied: instruction.*field.puMember = field.uValue; return true;
    case Form::AbsentOperand: return true;
    case Form::OneBasedOperand: instruction.*field.psOperand = {0, uRaw ? uRaw : field.bits.Max() + 1}; return true;
    case Form::Operand:
    case Form::Selector: break;
    }

    const bool bSelector = field.eForm == Form::Selector;
    const std::optional<USCOperand> operand = DecodeOperand(bSelector ? kSelectorRanges : field.ranges, uRaw);
    if (operand && bSelector) {
        instruction.uSelClass = operand->uBank;
        instruction.uSelIndex = operand->uNumber;
    } else if (operand) {
        instruction.*field.psOperand = *operand;
    }
    return operand.has_value();
}

// Nothing when the field cannot hold what the instruction has.
std::optional<uint32_t> EncodeField(const USCField& field, const USCDecodedInstruction& instruction)
{
    const uint32_t uValue = field.puMember ? instruction.*field.puMember : 0;
    const auto valueIf = [&](bool bFits) { return bFits ? std::optional(uValue) : std::nullopt; };
    switch (field.eForm) {
    // Too large a value is not refused here: Scatter takes the low bits and drops the rest.
    case Form::Plain: return uValue;
    case Form::Exact: return valueIf(uValue <= field.bits.Max());
    case Form::Bounded: return valueIf(uValue <= field.uValue);
    case Form::Constant:
    case Form::Implied: return valueIf(uValue == field.uValue);
    case Form::AbsentOperand: return valueIf((instruction.*field.psOperand).uBank == 0);
    case Form::Selector: return EncodeOperand(kSelectorRanges, {instruction.uSelClass, instruction.uSelIndex});
    case Form::Operand:
    case Form::OneBasedOperand: break;
    }
    return EncodeOperand(field.ranges, instruction.*field.psOperand);
}

std::optional<USCWords> Pack(const USCLayout& layout, const USCDecodedInstruction& instruction)
{
    // Scatter only sets bits, so the words start clear apart from the opcode. With the layout's
    // defaults mixed in, a field of 0 could not clear a default bit.
    USCWords words{layout.uOpcode};
    for (const USCField& field : layout.fields) {
        const std::optional<uint32_t> uRaw = EncodeField(field, instruction);
        if (!uRaw)
            return std::nullopt;
        field.bits.Scatter(*uRaw, words);
    }
    return words;
}

// Trailing words equal to the defaults can go, as the decoder puts them back. This must run before
// the last-word bit is set, which would spoil the comparison.
uint32_t ShortestLength(const USCLayout& layout, const USCWords& words)
{
    uint32_t uLength = kUSCMaxWords;
    while (uLength > 1 && words[uLength - 1] == layout.auDefaultWords[uLength - 1])
        --uLength;
    return uLength;
}

} // namespace

USCResult GetUSCInstructionLength(std::span<const uint32_t> words)
{
    for (uint32_t i = 0; i < kUSCMaxWords; ++i) {
        if (i == words.size())
            return {0, USCTooFewWords};
        if (words[i] & kUSCLastWordBit)
            return {i + 1, USCNoError};
    }
    return {0, USCMalformed};
}

USCResult DecodeUSCInstruction(std::span<const uint32_t> words, USCDecodedInstruction& instruction)
{
    if (words.empty())
        return {0, USCTooFewWords};
    const USCLayout* psLayout = FindUSCLayout(words[0]);
    if (!psLayout)
        return {0, USCMalformed};
    const USCResult result = GetUSCInstructionLength(words);
    if (result.uError)
        return result;

    USCWords fullForm = psLayout->auDefaultWords;
    for (uint32_t i = 0; i < result.uLength; ++i) {
        // Bits that no field owns must be clear. Word 0 may also carry its opcode, which the
        // layout lookup has already matched.
        const uint32_t uUsedBits = psLayout->auFieldBits[i] | kUSCLastWordBit | (i == 0 ? kUSCOpcodeMask : 0);
        if (words[i] & ~uUsedBits)
            return {0, USCMalformed};
        fullForm[i] = words[i];
    }

    // Clears whatever the caller had, uEncodeVariant included, so encoding the result again picks
    // the shortest length. If a field is refused below, the instruction stays partly filled.
    instruction = {psLayout->uKind};
    for (const USCField& field : psLayout->fields) {
        if (!DecodeField(field, field.bits.Gather(fullForm), instruction))
            return {0, field.uErrorCode};
    }
    return result;
}

USCResult EncodeUSCInstruction(const USCDecodedInstruction& instruction, USCWords& words)
{
    const std::span<const USCLayout> layouts = GetUSCLayouts(instruction.uKind);
    if (layouts.empty())
        return {0, USCUnknownKind};
    // The last layout of a kind carries all its error codes, so a value out of range is reported
    // under its own code and not as USCNoEncoding.
    for (const USCField& field : layouts.back().fields) {
        if (field.uErrorCode != 0 && !EncodeField(field, instruction))
            return {0, field.uErrorCode};
    }
    if (const uint32_t uError = CheckUSCRules(instruction))
        return {0, uError};

    USCDecodedInstruction trimmed = instruction;
    // A uValueB of 0x40000 becomes 0 here, which the form of kind 12 without bits for it accepts.
    trimmed.uValueB &= kValueBMask;
    for (const USCLayout& layout : layouts) {
        if (const std::optional<USCWords> fullForm = Pack(layout, trimmed)) {
            // A uEncodeVariant of 0 gives the shortest length and 9 gives four words; the extra
            // words spell out defaults.
            const uint32_t uLength =
                std::clamp(instruction.uEncodeVariant, ShortestLength(layout, *fullForm), kUSCMaxWords);
            std::copy_n(fullForm->begin(), uLength, words.begin());
            words[uLength - 1] |= kUSCLastWordBit;
            return {uLength, USCNoError};
        }
    }
    return {0, USCNoEncoding};
}
