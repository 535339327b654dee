// Conveniences over the LLVM C interface. The tool does one job and exits, so it disposes of nothing.
#pragma once

#include <llvm-c/Core.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim::cvx {

enum AddressSpace : unsigned { kPrivateSpace = 0, kGlobalSpace = 1, kConstantSpace = 2, kLocalSpace = 3 };

// Writes a line of the build log and ends the process.
[[noreturn]] void Fail(const std::string& message);

// A lazy module reads the body of a function only when it is linked.
enum class Loading { Whole, Lazy };
LLVMModuleRef ReadModule(const std::string& path, Loading eLoading = Loading::Whole);
void RunPasses(LLVMModuleRef hModule, const char* pszPipeline);

// These are copies, so the module may be edited during a walk.
std::vector<LLVMValueRef> Functions(LLVMModuleRef hModule);
std::vector<LLVMValueRef> Globals(LLVMModuleRef hModule);
std::vector<LLVMValueRef> Instructions(LLVMModuleRef hModule);
std::vector<LLVMValueRef> CallsTo(LLVMModuleRef hModule, const char* pszFunction);

std::string NameOf(LLVMValueRef hValue);
uint32_t SizeOf(LLVMModuleRef hModule, LLVMTypeRef hType);
unsigned AttributeKind(std::string_view name);
void Replace(LLVMValueRef hInstruction, LLVMValueRef hReplacement);

inline LLVMValueRef Word(uint32_t uValue)
{
    return LLVMConstInt(LLVMInt32Type(), uValue, false);
}

inline bool IsVector(LLVMTypeRef hType)
{
    return LLVMGetTypeKind(hType) == LLVMVectorTypeKind;
}

inline bool IsPointer(LLVMTypeRef hType)
{
    return LLVMGetTypeKind(hType) == LLVMPointerTypeKind;
}

// An integer of the type, or a vector of integers with the value in each lane.
LLVMValueRef Splat(LLVMTypeRef hType, uint64_t uValue);

LLVMBuilderRef BuilderBefore(LLVMValueRef hInstruction);

// Calls one of the built-ins' helpers, casting pointers to what it takes.
LLVMValueRef CallHelper(LLVMBuilderRef hBuilder, const char* pszName, std::vector<LLVMValueRef> args);

} // namespace sim::cvx
