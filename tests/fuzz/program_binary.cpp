#include "opencl/programs/program_binary.h"

#include "tests/fuzz/sound_program.h"

NJ_FUZZER_ENTRY LLVMFuzzerInitialize(int*, char***)
{
    WriteFile("corpus/seed", BuildSoundBinary());
    return 0;
}

NJ_FUZZER_ENTRY LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    OCL_ReadProgramBinary({pData, uSize}, Checksum::Without);
    sim::TakeMessages();
    return 0;
}
