// The compiler front end, loaded on first use, and the options block that every call hands it. The global mutex guards
// the loading; the table never changes afterwards.
#pragma once

#include "opencl/programs/compiled_program.h"

#include <span>
#include <string>

struct OCL_GlobalContext;
struct OCL_Program;

inline constexpr uint32_t kSharedRegisterLimit = 2048;

struct OCL_CompilerModuleTable {
    decltype(&OCLCompileProgram) pfnCompileProgram;
    decltype(&OCLLinkProgram) pfnLinkProgram;
    decltype(&OCLBuildProgram) pfnBuildProgram;
    decltype(&OCLRecompileKernel) pfnRecompileKernel;
    decltype(&OCLFinaliseKernel) pfnFinaliseKernel;
    decltype(&OCLGetSPIRVSpecConstInfo) pfnGetSPIRVSpecConstInfo;
    decltype(&OCLFreeSPIRVSpecConstInfo) pfnFreeSPIRVSpecConstInfo;
};

struct CompilerModule {
    void* hLibrary = nullptr;
    std::unique_ptr<OCL_CompilerModuleTable> psTable;
};

bool OCL_LoadCompilerModule();

// Takes the global mutex.
void OCL_UnloadCompilerModule(OCL_GlobalContext& gc);

// Null, with a message, while the module is not loaded.
const OCL_CompilerModuleTable* OCL_GetCompilerModule();

// The settings and the option text for a call on the program's behalf; the caller adds the input and the output.
OCL_CompileOptionsBlock OCL_SetupCompileOptions(const OCL_Program& sProgram, const std::string& options);

OCL_CompilerResult OCL_FinaliseKernel(OCL_CompiledProgram& sCompiled, uint32_t uKernelIndex);
