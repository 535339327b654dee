#include "gles1/linker/elf_object.h"
#include "tests/fuzz/fuzzing.h"

#include <cstdlib>

namespace {
std::vector<uint8_t> g_sound;
}

NJ_FUZZER_ENTRY LLVMFuzzerInitialize(int*, char***)
{
    Require(std::system("printf '.globl a\\na: .long b\\n.data\\n.long a\\n' | as -o corpus/seed") == 0);
    g_sound = ReadFile("corpus/seed");
    return 0;
}

NJ_FUZZER_ENTRY LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    ELFMergeImages({pData, uSize}, g_sound, std::span(pData, uSize / 8));
    ELFMergeImages(g_sound, {pData, uSize}, std::nullopt);
    return 0;
}
