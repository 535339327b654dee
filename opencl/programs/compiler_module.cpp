/*
 * Loads the compiler library on request, keeps its entry points in the global context and prepares
 * the blocks that are passed to them. Loading has to succeed before the table can be fetched or a
 * kernel finalised. The global mutex guards the library handle and the table, which are set and
 * cleared together.
 */
#include "opencl/programs/compiler_module.h"

#include "opencl/core/context.h"
#include "opencl/programs/program.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// A lookup that fails leaves the pointer as it was, so the table must start out with null entries.
// A lookup that succeeds with a null address counts as missing too.
template <typename Function>
bool FindEntryPoint(void* hLibrary, const char* pszName, Function*& pfnEntry)
{
    void* pvEntry = nullptr;
    if (ZOLSRVGetLibFuncAddr(hLibrary, pszName, &pvEntry) == ZOLSRV_OK)
        pfnEntry = reinterpret_cast<Function*>(pvEntry);
    return pfnEntry != nullptr;
}

// All entry points are required; the search stops at the first one missing, and the caller then
// drops the whole table.
bool FindEntryPoints(void* hLibrary, OCL_CompilerModuleTable& sTable)
{
    return FindEntryPoint(hLibrary, "OCLCompileProgram", sTable.pfnCompileProgram) &&
           FindEntryPoint(hLibrary, "OCLLinkProgram", sTable.pfnLinkProgram) &&
           FindEntryPoint(hLibrary, "OCLBuildProgram", sTable.pfnBuildProgram) &&
           FindEntryPoint(hLibrary, "OCLRecompileKernel", sTable.pfnRecompileKernel) &&
           FindEntryPoint(hLibrary, "OCLFinaliseKernel", sTable.pfnFinaliseKernel) &&
           FindEntryPoint(hLibrary, "OCLGetSPIRVSpecConstInfo", sTable.pfnGetSPIRVSpecConstInfo) &&
           FindEntryPoint(hLibrary, "OCLFreeSPIRVSpecConstInfo", sTable.pfnFreeSPIRVSpecConstInfo);
}

// The front end was loaded after start-up, so its own exit handlers run before the driver's teardown: the builds and
// recompiles on the driver's threads end before the front end takes its state away.
void FinishCompilesAtExit()
{
    if (OCL_GlobalContext* gc = OCL_GetGlobalContext()) {
        for (const OCL_TaskContextIndex eIndex :
             {OCL_TaskContextIndex::ProgramBuilds, OCL_TaskContextIndex::Recompiles})
            gc->TaskContext(eIndex).Flush();
    }
}

} // namespace

// May be called repeatedly: once the library is in place, later calls return true at once. The
// mutex is held throughout, so two threads cannot both load it. A failure leaves the context
// untouched, and a later call tries again.
bool OCL_LoadCompilerModule()
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc)
        return false;
    const ScopedLock lock(gc->sGlobalMutex);
    if (gc->sCompiler.hLibrary)
        return true;

    // Allocated before the library is loaded, so that running out of memory leaves nothing to
    // unload.
    auto psTable = TryNew<OCL_CompilerModuleTable>();
    if (!psTable) {
        NJ_ERROR("Failed to create function table for compiler module");
        return false;
    }
    void* hLibrary = ZOLSRVLoadLibrary("libcvxwriter.so");
    if (!hLibrary) {
        // Fetched before anything is logged, because another dl call made meanwhile could replace
        // the text. It can be null.
        const char* pszReason = dlerror();
        NJ_ERROR("Failed to load library libcvxwriter.so");
        NJ_ERROR("%s: %s", __func__, pszReason ? pszReason : "");
        return false;
    }
    if (!FindEntryPoints(hLibrary, *psTable)) {
        ZOLSRVUnloadLibrary(hLibrary);
        NJ_ERROR("Failed to load compiler function table");
        return false;
    }
    gc->sCompiler = {hLibrary, std::move(psTable)};
    // Exit handlers run in reverse order of registration. Registered after the load, this one runs
    // ahead of those that the library registered while it was loading.
    std::atexit(FinishCompilesAtExit);
    return true;
}

// When unloading fails, the handle and the table are kept, so the context still describes a loaded
// library. Without a library this just clears an empty record.
void OCL_UnloadCompilerModule(OCL_GlobalContext& gc)
{
    const ScopedLock lock(gc.sGlobalMutex);
    if (gc.sCompiler.hLibrary && ZOLSRVUnloadLibrary(gc.sCompiler.hLibrary) != ZOLSRV_OK)
        NJ_ERROR("OCL_UnloadCompilerModule: Unloading the module caused an error");
    else
        gc.sCompiler = {};
}

// Null, with a message, when nothing is loaded. The mutex is released on return, so the table may
// be used only as long as the module is not unloaded.
const OCL_CompilerModuleTable* OCL_GetCompilerModule()
{
    OCL_GlobalContext& gc = OCL_Global();
    const ScopedLock lock(gc.sGlobalMutex);
    if (!gc.sCompiler.hLibrary)
        NJ_ERROR("OCL compiler module has not been loaded.");
    return gc.sCompiler.psTable.get();
}

// The block keeps a pointer to the text of the options, so the string must outlive it and stay
// unchanged. Input, output and specialisation values remain zero here, for the caller to fill in.
OCL_CompileOptionsBlock OCL_SetupCompileOptions(const OCL_Program& sProgram, const std::string& options)
{
    const OCL_Settings& sHints = OCL_GetSettings();
    OCL_CompileOptionsBlock sBlock{};
    sBlock.pszOptions = options.c_str();

    // Device addresses always have 64 bits, so that switch stays off.
    OCL_CompileSettings& sSettings = sBlock.sSettings;
    sSettings.uSharedRegisterLimit = kSharedRegisterLimit;
    sSettings.uMaxTempsPerInstance = sHints.uMaxTempsPerInstance;
    sSettings.uFlags.Assign(OCL_CompileFlag::KeepIntermediateText, sHints.bDumpShaderAnalysis);
    sSettings.uSwitches.Assign(OCL_CompileSwitch::IntCoords, sHints.bIntCoords);
    sSettings.uSwitches.Assign(OCL_CompileSwitch::MultiMCUAtomics, sHints.bMultiMCUAtomics);
    sSettings.uSwitches.Assign(OCL_CompileSwitch::CoefficientUpdate, sHints.bEnableCoefficientUpdate);
    sSettings.uSwitches.Assign(OCL_CompileSwitch::DumpRecompile, sHints.bDumpRecompile);
    sSettings.uSwitches.Assign(OCL_CompileSwitch::ContextFlag, sProgram.psContext->bDetailedFaults);
    sSettings.uSwitches.Assign(OCL_CompileSwitch::DoublePrecision, sHints.bEnableSupportFP64);
    return sBlock;
}

// Changes the compiled program in place, so the caller must hold the mutex of the program that it
// belongs to. The index is passed on unchecked.
OCL_CompilerResult OCL_FinaliseKernel(OCL_CompiledProgram& sCompiled, uint32_t uKernelIndex)
{
    const OCL_CompilerModuleTable* psModule = OCL_GetCompilerModule();
    return psModule ? psModule->pfnFinaliseKernel(&sCompiled, uKernelIndex) : OCL_CompilerResult::NotLoaded;
}
