/*
 * Creates compiled programs and frees everything that hangs from them once the last owner lets go.
 * Kernels are taken apart first, then the program's own blocks, and in both cases the contents of
 * an array go before the array.
 */
#include "opencl/programs/compiled_program.h"

#include "common/services/host_memory.h"
#include "opencl/programs/corvex_lease.h"

#include <cstdlib>

namespace {

void FreeAll(std::initializer_list<void*> blocks)
{
    for (void* pvBlock : blocks)
        std::free(pvBlock);
}

// The context may be null, in which case the parts that need it for their cleanup are passed over
// and the host blocks are still freed.
void OCL_FreeCompiledKernel(OCL_CompiledKernel& sKernel, CorvexContext* hCorvex)
{
    for (void* pvBlock : sKernel.apvFrontEndBlocks)
        std::free(pvBlock);
    if (hCorvex && sKernel.psSymbolicDebug)
        ZOLCleanupCorvexSymbolicDebug(hCorvex, sKernel.psSymbolicDebug);
    // The hardware part is cleaned up only for a kernel that has been finalised.
    if (hCorvex && sKernel.IsFinalised())
        ZOLCleanupCorvexHw(hCorvex, &sKernel.sHw);

    for (const OCL_KernelArgInfo& sArg : sKernel.Args())
        FreeAll({sArg.pszTypeName, sArg.pszName});
    for (const OCL_SpilledConstant& sConstant : sKernel.SpilledConstants())
        std::free(sConstant.pData);
    for (char* pszFormat : std::span(sKernel.ppszPrintfFormats, sKernel.uPrintfFormatCount))
        std::free(pszFormat);
    FreeAll({sKernel.psArgs, sKernel.pszInternalName, sKernel.pszKernelName, sKernel.puList, sKernel.puListBits,
             sKernel.piSamplers, sKernel.psSpilledConstants, sKernel.ppszPrintfFormats, sKernel.psConstantLoads,
             sKernel.pszIntermediateText});
}

void OCL_FreeCompiledProgram(OCL_CompiledProgram& sCompiled)
{
    // A program without kernels has nothing to clean up through Corvex, so no lease is taken.
    if (sCompiled.uKernelCount != 0) {
        const CorvexLease corvex;
        for (OCL_CompiledKernel& sKernel : sCompiled.Kernels())
            OCL_FreeCompiledKernel(sKernel, corvex.Get());
    }
    for (const OCL_NamedRecord& sRecord : sCompiled.NamedRecords())
        std::free(sRecord.pszName);
    FreeAll({sCompiled.pszBuildLog, sCompiled.psKernels, sCompiled.pIntermediate, sCompiled.psNamedRecords,
             sCompiled.pGlobalData, sCompiled.puRelocations, sCompiled.pSignature});
}

// The shared pointer remembers the type it was made with, so this destructor runs although the
// owners hold a pointer to the base.
struct OwnedCompiledProgram : OCL_CompiledProgram {
    // Naming the base here zeroes its plain fields. A record dropped before it was filled then
    // hands only null pointers to free, which ignores them.
    OwnedCompiledProgram() : OCL_CompiledProgram() {}
    ~OwnedCompiledProgram() { OCL_FreeCompiledProgram(*this); }
};

} // namespace

CompiledProgramPtr OCL_NewCompiledProgram()
{
    CompiledProgramPtr psCompiled;
    return TryAllocating([&] { psCompiled = std::make_shared<OwnedCompiledProgram>(); }) ? psCompiled : nullptr;
}

void* OCL_CallocCallback(size_t uSize)
{
    return std::calloc(1, uSize);
}

void* OCL_MallocCallback(size_t uSize)
{
    return std::malloc(uSize);
}
