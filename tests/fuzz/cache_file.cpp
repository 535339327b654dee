#include "opencl/programs/blob_cache.h"
#include "opencl/programs/blob_store.h"
#include "opencl/programs/program_binary.h"
#include "tests/fuzz/sound_program.h"

namespace {

constexpr uint64_t kKey = 1;
std::filesystem::path g_entry;

} // namespace

NJ_FUZZER_ENTRY LLVMFuzzerInitialize(int*, char***)
{
    const CompiledProgramPtr psCompiled = OCL_ReadProgramBinary(BuildSoundBinary(), Checksum::Without);
    for (const auto& file : std::filesystem::directory_iterator(".shaders"))
        std::filesystem::remove(file);
    OCL_StoreProgramToBlobCache(*psCompiled, kKey);
    g_entry = *std::filesystem::directory_iterator(".shaders");
    WriteFile("corpus/seed", ReadFile(g_entry));
    return 0;
}

NJ_FUZZER_ENTRY LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    WriteFile(g_entry, {pData, uSize});
    OCL_LoadProgramFromBlobCache(kKey);
    sim::TakeMessages();
    return 0;
}
