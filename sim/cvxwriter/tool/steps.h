// The steps from compiled modules to a kernel's machine code. Each ends the process, with a log, when it cannot go on.
#pragma once

#include "sim/cvxwriter/kernel_description.h"
#include "sim/cvxwriter/tool/ir.h"

namespace sim::cvx {

// Functions that the finalising replaces, so that nothing has to define them.
inline constexpr const char* kPrintf = "printf";
inline constexpr const char* kSamplerLiteral = "__translate_sampler_initializer";

// The built-ins that generated code calls begin with this.
inline constexpr std::string_view kHelperPrefix = "__cvx_";

// A function of the built-ins that the finalising defines.
inline constexpr const char* kLocalVariableTest = "__cvx_is_local_variable";

LLVMModuleRef LinkModules(const std::vector<std::string>& paths);

// A module in the form of SPIR 1.2 gets clang's: first its kernels' metadata and inlined functions, and once its
// samplers are in registers, its calls of built-ins.
void PrepareSPIRModule(LLVMModuleRef hModule);
void CallBuiltinsAsClangDoes(LLVMModuleRef hModule, LLVMModuleRef hBuiltins);

ProgramData LinkBuiltins(LLVMModuleRef hModule, const std::string& path);

// At the link: gives each writable program-scope variable its place in the program's data.
ProgramData LayOutProgramVariables(LLVMModuleRef hModule);

// At the finalising: makes the code reach the variables in the program's buffer. Answers the bytes that they take.
uint64_t MoveProgramVariables(LLVMModuleRef hModule);

bool IsKernel(LLVMValueRef hFunction);
KernelSignature DescribeKernel(LLVMValueRef hKernel);

// Turns every call of printf into the writing of a record, and answers the string table.
std::vector<std::string> RewritePrintf(LLVMModuleRef hModule);

// Adds the functions that the runner calls, and lays out the constants and samplers that they read.
void AddEntryPoints(LLVMValueRef hKernel, const KnownArguments& known, uint64_t uProgramDataBytes,
                    KernelLayout& sLayout);

// Makes single-precision arithmetic read and write no subnormal numbers, as the device's does.
void FlushSingleSubnormals(LLVMModuleRef hModule);

KernelLayout FinaliseKernel(LLVMModuleRef hModule, const std::string& name, const KnownArguments& known);
// Answers the private memory that a work-item's frames take at most.
uint64_t EmitObject(LLVMModuleRef hModule, const std::string& triple, const std::string& path);

} // namespace sim::cvx
