// A compiler front end that ignores its input and returns the records that a test describes. It reaches what the
// stand-in front end refuses or never produces, and it costs no time.
#pragma once

#include "platform/cvxwriter.h"

#include <functional>
#include <string>
#include <vector>

namespace scripted {

// Its first argument is a buffer. A launch writes into it the number of the recompile that made the code, which is 0
// for the ordinary kernel, and then the values of the constants.
struct Kernel {
    std::string name = "k";
    std::vector<OCL_KernelArgInfo> furtherArgs;
    std::vector<OCL_ConstantLoad> constants;
    std::vector<int32_t> samplers;
    std::vector<std::string> spilledConstants;
    std::vector<std::string> printfFormats;
    uint32_t uCodePadding = 0;
    std::function<void(OCL_CompiledKernel&)> edit; // for the plain fields
};

// What a recompile was told that it may assume.
struct Recompile {
    std::vector<std::string> assumed; // by argument; empty where nothing holds
    bool bGlobalSizesMatch;
    OCL_WorkSizes sWorkSizes;
};

// The driver's threads use it without a lock, so a test reads it only while they are idle.
struct Script {
    std::vector<Kernel> kernels{1};
    std::string globalData;
    std::vector<uint32_t> relocations;
    std::vector<OCL_SpecConstant> specConstants;
    OCL_CompilerResult eCompileResult{};
    OCL_CompilerResult eLinkResult{};
    OCL_CompilerResult eFinaliseResult{};
    OCL_CompilerResult eRecompileResult{};
    std::function<void()> duringCompile;

    std::string lastOptions;
    std::vector<OCL_SpecConstValue> lastSpecValues;
    uint32_t uLinks = 0;
    std::vector<Recompile> recompiles;
};

Script& TheScript();

OCL_KernelArgInfo ValueArg(uint32_t uElementSize, uint32_t uElementCount = 1);
OCL_KernelArgInfo PointerArg(OCL_AddressSpace eSpace);
OCL_KernelArgInfo OpaqueArg(OCL_KernelArgKind eKind);

} // namespace scripted
