// Two exports through which outside tools read a program's table of compiled kernels.
#include "common/services/export.h"
#include "opencl/programs/program.h"

namespace {

// An invalid program and one without a compiled result both give an empty table, so callers see a
// count of 0 and null kernels. The mutex covers the lookup alone.
std::span<OCL_CompiledKernel> KernelTableOf(cl_program hProgram)
{
    OCL_Program* psProgram = FromHandle(hProgram);
    if (!OCL_IsProgramValid(psProgram))
        return {};
    const ScopedLock lock(psProgram->sMutex);
    return psProgram->sBuild.psCompiled ? psProgram->sBuild.psCompiled->Kernels() : std::span<OCL_CompiledKernel>();
}

} // namespace

NJ_EXPORT uint32_t getComputeKernelNum(cl_program hProgram)
{
    return static_cast<uint32_t>(KernelTableOf(hProgram).size());
}

NJ_EXPORT OCL_CompiledKernel* getComputeKernel(cl_program hProgram, uint32_t uIndex)
{
    const std::span<OCL_CompiledKernel> kernels = KernelTableOf(hProgram);
    // With three kernels, indices 0 to 2 give a pointer into the program's own table, and 3 gives
    // null.
    return uIndex < kernels.size() ? &kernels[uIndex] : nullptr;
}
