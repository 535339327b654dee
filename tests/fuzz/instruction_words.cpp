/*
 * Decodes arbitrary words as a USC instruction and, when they decode, checks the reported length
 * and that encoding and decoding again gives an equal instruction.
 */
#include "gles1/linker/usc_instruction.h"
#include "tests/fuzz/fuzzing.h"

namespace {

std::vector<uint8_t> NoSeed()
{
    return {};
}

// What decodes and encodes again decodes to the same.
bool RoundTrip(FuzzInput input)
{
    // The division drops a tail of up to three bytes: 10 bytes give two words, and fewer than four
    // give none.
    std::vector<uint32_t> words(input.size() / sizeof(uint32_t));
    std::copy_n(input.data(), words.size() * sizeof(uint32_t), reinterpret_cast<uint8_t*>(words.data()));

    USCDecodedInstruction decoded, again;
    USCWords encoded{};
    const USCResult sDecoded = DecodeUSCInstruction(words, decoded);
    if (sDecoded.uError)
        return false;
    Require(sDecoded.uLength == GetUSCInstructionLength(words).uLength, "the decoder agrees with the length");
    const USCResult sEncoded = EncodeUSCInstruction(decoded, encoded);
    // Words that decode but cannot be encoded still count as accepted.
    if (sEncoded.uError)
        return true;
    const USCResult sAgain = DecodeUSCInstruction(encoded, again);
    Require(!sAgain.uError && sAgain.uLength == sEncoded.uLength && again == decoded, "the encoding decodes the same");
    return true;
}

} // namespace

NJ_FUZZ_TARGET(InstructionWords, NoSeed, RoundTrip)
