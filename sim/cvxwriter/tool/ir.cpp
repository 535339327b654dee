#include "sim/cvxwriter/tool/ir.h"

#include <llvm-c/BitReader.h>
#include <llvm-c/Target.h>
#include <llvm-c/Transforms/PassBuilder.h>

#include <cstdio>
#include <cstdlib>

namespace sim::cvx {
namespace {

template <typename Item>
std::vector<Item> Collect(Item hFirst, Item (*pfnNext)(Item))
{
    std::vector<Item> items;
    for (Item hItem = hFirst; hItem; hItem = pfnNext(hItem))
        items.push_back(hItem);
    return items;
}

} // namespace

void Fail(const std::string& message)
{
    std::fprintf(stderr, "error: %s\n", message.c_str());
    std::exit(EXIT_FAILURE);
}

LLVMModuleRef ReadModule(const std::string& path, Loading eLoading)
{
    LLVMMemoryBufferRef hBuffer = nullptr;
    LLVMModuleRef hModule = nullptr;
    char* pszError = nullptr;
    const auto pfnRead = eLoading == Loading::Lazy ? LLVMGetBitcodeModule2 : LLVMParseBitcode2;
    if (LLVMCreateMemoryBufferWithContentsOfFile(path.c_str(), &hBuffer, &pszError) || pfnRead(hBuffer, &hModule))
        Fail("cannot read the intermediate code");
    return hModule;
}

void RunPasses(LLVMModuleRef hModule, const char* pszPipeline)
{
    if (LLVMErrorRef hError = LLVMRunPasses(hModule, pszPipeline, nullptr, LLVMCreatePassBuilderOptions()))
        Fail(LLVMGetErrorMessage(hError));
}

std::vector<LLVMValueRef> Functions(LLVMModuleRef hModule)
{
    return Collect(LLVMGetFirstFunction(hModule), LLVMGetNextFunction);
}

std::vector<LLVMValueRef> Globals(LLVMModuleRef hModule)
{
    return Collect(LLVMGetFirstGlobal(hModule), LLVMGetNextGlobal);
}

std::vector<LLVMValueRef> Instructions(LLVMModuleRef hModule)
{
    std::vector<LLVMValueRef> all;
    for (LLVMValueRef hFunction : Functions(hModule)) {
        for (LLVMBasicBlockRef hBlock : Collect(LLVMGetFirstBasicBlock(hFunction), LLVMGetNextBasicBlock)) {
            for (LLVMValueRef hInstruction : Collect(LLVMGetFirstInstruction(hBlock), LLVMGetNextInstruction))
                all.push_back(hInstruction);
        }
    }
    return all;
}

std::vector<LLVMValueRef> CallsTo(LLVMModuleRef hModule, const char* pszFunction)
{
    std::vector<LLVMValueRef> calls = Instructions(hModule);
    const LLVMValueRef hFunction = LLVMGetNamedFunction(hModule, pszFunction);
    std::erase_if(calls, [&](LLVMValueRef h) { return !LLVMIsACallInst(h) || LLVMGetCalledValue(h) != hFunction; });
    return calls;
}

std::string NameOf(LLVMValueRef hValue)
{
    size_t uLength = 0;
    const char* pszName = LLVMGetValueName2(hValue, &uLength);
    return {pszName, uLength};
}

uint32_t SizeOf(LLVMModuleRef hModule, LLVMTypeRef hType)
{
    return static_cast<uint32_t>(LLVMABISizeOfType(LLVMGetModuleDataLayout(hModule), hType));
}

unsigned AttributeKind(std::string_view name)
{
    return LLVMGetEnumAttributeKindForName(name.data(), name.size());
}

void Replace(LLVMValueRef hInstruction, LLVMValueRef hReplacement)
{
    LLVMReplaceAllUsesWith(hInstruction, hReplacement);
    LLVMInstructionEraseFromParent(hInstruction);
}

LLVMValueRef Splat(LLVMTypeRef hType, uint64_t uValue)
{
    if (!IsVector(hType))
        return LLVMConstInt(hType, uValue, false);
    std::vector<LLVMValueRef> lanes(LLVMGetVectorSize(hType), Splat(LLVMGetElementType(hType), uValue));
    return LLVMConstVector(lanes.data(), lanes.size());
}

LLVMBuilderRef BuilderBefore(LLVMValueRef hInstruction)
{
    LLVMBuilderRef hBuilder = LLVMCreateBuilder();
    LLVMPositionBuilderBefore(hBuilder, hInstruction);
    return hBuilder;
}

LLVMValueRef CallHelper(LLVMBuilderRef hBuilder, const char* pszName, std::vector<LLVMValueRef> args)
{
    LLVMModuleRef hModule = LLVMGetGlobalParent(LLVMGetBasicBlockParent(LLVMGetInsertBlock(hBuilder)));
    LLVMValueRef hHelper = LLVMGetNamedFunction(hModule, pszName);
    if (!hHelper)
        Fail("the program is not linked");
    for (unsigned i = 0; i < args.size(); ++i) {
        if (IsPointer(LLVMTypeOf(args[i])))
            args[i] = LLVMBuildPointerCast(hBuilder, args[i], LLVMTypeOf(LLVMGetParam(hHelper, i)), "");
    }
    return LLVMBuildCall2(hBuilder, LLVMGlobalGetValueType(hHelper), hHelper, args.data(), args.size(), "");
}

} // namespace sim::cvx
