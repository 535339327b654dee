#include "opencl/programs/program_binary.h"

#include "tests/fuzz/sound_program.h"

namespace {

bool ReadBinary(FuzzInput input)
{
    const bool bRead = OCL_ReadProgramBinary(input, Checksum::Without) != nullptr;
    sim::TakeMessages();
    return bRead;
}

} // namespace

NJ_FUZZ_TARGET(ProgramBinary, BuildSoundBinary, ReadBinary)
