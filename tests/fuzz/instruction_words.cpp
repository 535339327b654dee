#include "gles1/linker/usc_instruction.h"
#include "tests/fuzz/fuzzing.h"

#include <algorithm>

NJ_FUZZER_ENTRY LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<uint32_t> words(uSize / sizeof(uint32_t));
    std::copy_n(pData, words.size() * sizeof(uint32_t), reinterpret_cast<uint8_t*>(words.data()));

    USCDecodedInstruction decoded, again;
    USCWords encoded{};
    if (!DecodeUSCInstruction(words, decoded).uError && !EncodeUSCInstruction(decoded, encoded).uError)
        Require(!DecodeUSCInstruction(encoded, again).uError && again == decoded);
    return 0;
}
