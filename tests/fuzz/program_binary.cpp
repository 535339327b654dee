#include "opencl/programs/program_binary.h"

#include "tests/fuzz/sound_program.h"

#include <algorithm>

namespace {

// A program that reads is written and read again, and the second writing is the same as the first. Kernels without
// code are left out, since writing them would compile them.
bool ReadBinary(FuzzInput input)
{
    const CompiledProgramPtr psCompiled = OCL_ReadProgramBinary(input, Checksum::Without);
    if (psCompiled && std::ranges::all_of(psCompiled->Kernels(), &OCL_CompiledKernel::IsFinalised)) {
        const std::vector<uint8_t> written = OCL_CreateProgramBinary(*psCompiled, Checksum::Without);
        const CompiledProgramPtr psAgain = OCL_ReadProgramBinary(written, Checksum::Without);
        Require(psAgain != nullptr, "a written binary reads again");
        Require(OCL_CreateProgramBinary(*psAgain, Checksum::Without) == written, "it is written the same again");
    }
    sim::TakeMessages();
    return psCompiled != nullptr;
}

} // namespace

NJ_FUZZ_TARGET(ProgramBinary, BuildSoundBinary, ReadBinary)
