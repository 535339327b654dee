// Finalising: one kernel is cut out of a linked program, made safe to run as native code, and compiled.
#include "sim/compute/kernel_abi.h"
#include "sim/cvxwriter/tool/steps.h"

#include <llvm-c/Analysis.h>
#include <llvm-c/Target.h>
#include <llvm-c/TargetMachine.h>
#include <llvm-c/Transforms/PassBuilder.h>

#include <map>

namespace sim::cvx {
namespace {

// Removes whatever the symbols that the predicate accepts do not need.
void KeepOnly(LLVMModuleRef hModule, auto isRoot)
{
    for (const std::vector<LLVMValueRef>& values : {Functions(hModule), Globals(hModule)}) {
        for (LLVMValueRef hValue : values) {
            const std::string name = NameOf(hValue);
            if (!LLVMIsDeclaration(hValue) && name != KERNEL_ENVIRONMENT_SYMBOL && !isRoot(name))
                LLVMSetLinkage(hValue, LLVMInternalLinkage);
        }
    }
    RunPasses(hModule, "globaldce");
}

// A division by zero, or one that overflows, has no defined result but must not trap.
void GuardDivisor(LLVMValueRef hDivision, bool bSigned)
{
    LLVMBuilderRef hBuilder = BuilderBefore(hDivision);
    LLVMValueRef hDivisor = LLVMBuildFreeze(hBuilder, LLVMGetOperand(hDivision, 1), "");
    LLVMTypeRef hType = LLVMTypeOf(hDivisor);
    LLVMValueRef hTraps = LLVMBuildIsNull(hBuilder, hDivisor, "");
    if (bSigned) {
        const unsigned uBits = LLVMGetIntTypeWidth(IsVector(hType) ? LLVMGetElementType(hType) : hType);
        LLVMValueRef hLowest = LLVMConstShl(Splat(hType, 1), Splat(hType, uBits - 1));
        LLVMValueRef hOverflows =
            LLVMBuildAnd(hBuilder, LLVMBuildICmp(hBuilder, LLVMIntEQ, LLVMGetOperand(hDivision, 0), hLowest, ""),
                         LLVMBuildICmp(hBuilder, LLVMIntEQ, hDivisor, LLVMConstAllOnes(hType), ""), "");
        hTraps = LLVMBuildOr(hBuilder, hTraps, hOverflows, "");
    }
    LLVMSetOperand(hDivision, 1, LLVMBuildSelect(hBuilder, hTraps, Splat(hType, 1), hDivisor, ""));
}

bool IsAtomic(LLVMValueRef hInstruction)
{
    switch (LLVMGetInstructionOpcode(hInstruction)) {
    case LLVMAtomicRMW:
    case LLVMAtomicCmpXchg: return true;
    case LLVMLoad:
    case LLVMStore: return LLVMGetOrdering(hInstruction) != LLVMAtomicOrderingNotAtomic;
    default: return false;
    }
}

// A work-item that spins on an atomic may wait for another of its work-group, which must get its turn. The helper
// counts the atomics and now and then lets the others run.
void GiveTurnsAtAtomics(LLVMModuleRef hModule)
{
    for (LLVMValueRef hInstruction : Instructions(hModule)) {
        if (IsAtomic(hInstruction))
            CallHelper(BuilderBefore(hInstruction), "__cvx_atomic_turn", {});
    }
}

void AdaptInstructions(LLVMModuleRef hModule, KernelLayout& sLayout)
{
    for (LLVMValueRef hInstruction : Instructions(hModule)) {
        const LLVMOpcode eOpcode = LLVMGetInstructionOpcode(hInstruction);
        if (eOpcode == LLVMSDiv || eOpcode == LLVMSRem || eOpcode == LLVMUDiv || eOpcode == LLVMURem)
            GuardDivisor(hInstruction, eOpcode == LLVMSDiv || eOpcode == LLVMSRem);
        else if (eOpcode == LLVMCall)
            LLVMSetInstructionCallConv(hInstruction, LLVMCCallConv);
        else if (IsAtomic(hInstruction))
            sLayout.uFlags |= CorvexHwFlag::UsesAtomics;
        ++sLayout.uInstructionCount;
    }
}

// During a barrier the other work-items run the same functions on the same memory.
void AdaptFunctions(LLVMModuleRef hModule)
{
    for (LLVMValueRef hFunction : Functions(hModule)) {
        LLVMSetFunctionCallConv(hFunction, LLVMCCallConv);
        if (LLVMIsDeclaration(hFunction))
            continue;
        LLVMRemoveEnumAttributeAtIndex(hFunction, LLVMAttributeFunctionIndex, AttributeKind("norecurse"));
        for (unsigned i = 1; i <= LLVMCountParams(hFunction); ++i)
            LLVMRemoveEnumAttributeAtIndex(hFunction, i, AttributeKind("noalias"));
    }
    // A function of a sub-group knows the place that calls it by its return address, so two calls in different
    // branches must not become one.
    for (LLVMValueRef hRead : CallsTo(hModule, "llvm.returnaddress")) {
        LLVMValueRef hFunction = LLVMGetBasicBlockParent(LLVMGetInstructionParent(hRead));
        LLVMAddAttributeAtIndex(hFunction, LLVMAttributeFunctionIndex,
                                LLVMCreateEnumAttribute(LLVMGetModuleContext(hModule), AttributeKind("nomerge"), 0));
    }
}

// The built-ins of generic pointers ask whether an address lies in one of the kernel's local variables.
void DefineLocalVariableTest(LLVMModuleRef hModule, const std::vector<LLVMValueRef>& variables)
{
    LLVMValueRef hTest = LLVMGetNamedFunction(hModule, kLocalVariableTest);
    if (!hTest)
        return;
    LLVMBuilderRef hBuilder = LLVMCreateBuilder();
    LLVMPositionBuilderAtEnd(hBuilder, LLVMAppendBasicBlock(hTest, ""));
    LLVMValueRef hAddress = LLVMGetParam(hTest, 0);
    LLVMTypeRef hAddressType = LLVMTypeOf(hAddress);
    LLVMValueRef hInside = LLVMConstNull(LLVMInt1Type());
    for (LLVMValueRef hVariable : variables) {
        LLVMValueRef hOffset =
            LLVMBuildSub(hBuilder, hAddress, LLVMBuildPtrToInt(hBuilder, hVariable, hAddressType, ""), "");
        LLVMValueRef hSize = LLVMConstInt(hAddressType, SizeOf(hModule, LLVMGlobalGetValueType(hVariable)), false);
        hInside = LLVMBuildOr(hBuilder, hInside, LLVMBuildICmp(hBuilder, LLVMIntULT, hOffset, hSize, ""), "");
    }
    LLVMBuildRet(hBuilder, LLVMBuildZExt(hBuilder, hInside, LLVMGetReturnType(LLVMGlobalGetValueType(hTest)), ""));
    LLVMSetLinkage(hTest, LLVMInternalLinkage);
}

// Exporting a local variable keeps the optimiser from taking it for one work-item's own. Answers their size.
uint32_t ExportLocalVariables(LLVMModuleRef hModule)
{
    uint32_t uBytes = 0;
    std::vector<LLVMValueRef> variables;
    for (LLVMValueRef hGlobal : Globals(hModule)) {
        if (LLVMGetPointerAddressSpace(LLVMTypeOf(hGlobal)) != kLocalSpace)
            continue;
        LLVMSetInitializer(hGlobal, LLVMConstNull(LLVMGlobalGetValueType(hGlobal)));
        LLVMSetLinkage(hGlobal, LLVMExternalLinkage);
        LLVMSetVisibility(hGlobal, LLVMHiddenVisibility);
        uBytes += SizeOf(hModule, LLVMGlobalGetValueType(hGlobal));
        variables.push_back(hGlobal);
    }
    DefineLocalVariableTest(hModule, variables);
    return uBytes;
}

// The frames of a work-item's calls hold its private memory. Kernels do not recurse, and a module that does anyway
// counts each function once on a path.
uint64_t DeepestFrames(LLVMValueRef hFunction, std::map<LLVMValueRef, uint64_t>& deepest)
{
    if (const auto it = deepest.find(hFunction); it != deepest.end())
        return it->second;
    deepest[hFunction] = 0;
    const LLVMTargetDataRef hLayout = LLVMGetModuleDataLayout(LLVMGetGlobalParent(hFunction));
    uint64_t uFrame = 0, uCallees = 0;
    for (LLVMBasicBlockRef hBlock = LLVMGetFirstBasicBlock(hFunction); hBlock; hBlock = LLVMGetNextBasicBlock(hBlock)) {
        for (LLVMValueRef hInstruction = LLVMGetFirstInstruction(hBlock); hInstruction;
             hInstruction = LLVMGetNextInstruction(hInstruction)) {
            if (LLVMIsAAllocaInst(hInstruction)) {
                LLVMValueRef hCount = LLVMGetOperand(hInstruction, 0);
                const uint64_t uCount = LLVMIsAConstantInt(hCount) ? LLVMConstIntGetZExtValue(hCount) : 1;
                uFrame += LLVMABISizeOfType(hLayout, LLVMGetAllocatedType(hInstruction)) * uCount;
            } else if (LLVMIsACallInst(hInstruction)) {
                LLVMValueRef hCallee = LLVMGetCalledValue(hInstruction);
                if (LLVMIsAFunction(hCallee) && !LLVMIsDeclaration(hCallee))
                    uCallees = std::max(uCallees, DeepestFrames(hCallee, deepest));
            }
        }
    }
    return deepest[hFunction] = uFrame + uCallees;
}

LLVMTargetMachineRef CreateMachine(const std::string& triple)
{
    LLVMInitializeAllTargetInfos();
    LLVMInitializeAllTargets();
    LLVMInitializeAllTargetMCs();
    LLVMInitializeAllAsmPrinters();

    LLVMTargetRef hTarget = nullptr;
    char* pszError = nullptr;
    if (LLVMGetTargetFromTriple(triple.c_str(), &hTarget, &pszError))
        Fail(pszError);
    return LLVMCreateTargetMachine(hTarget, triple.c_str(), "", "", LLVMCodeGenLevelDefault, LLVMRelocPIC,
                                   LLVMCodeModelDefault);
}

} // namespace

KernelLayout FinaliseKernel(LLVMModuleRef hModule, const std::string& name, const KnownArguments& known)
{
    LLVMValueRef hKernel = LLVMGetNamedFunction(hModule, name.c_str());
    if (!hKernel || !IsKernel(hKernel))
        Fail("there is no kernel '" + name + "'");

    KernelLayout sLayout;
    sLayout.sSignature = DescribeKernel(hKernel);
    KeepOnly(hModule, [&](const std::string& symbol) { return symbol == name || symbol.starts_with(kHelperPrefix); });
    const uint64_t uProgramDataBytes = MoveProgramVariables(hModule);
    sLayout.printfFormats = RewritePrintf(hModule);
    AddEntryPoints(hKernel, known, uProgramDataBytes, sLayout);
    GiveTurnsAtAtomics(hModule);
    KeepOnly(hModule,
             [](const std::string& symbol) { return symbol == KERNEL_SETUP_SYMBOL || symbol == KERNEL_ITEM_SYMBOL; });

    sLayout.uFlags.Assign(CorvexHwFlag::UsesBarrier, LLVMGetNamedFunction(hModule, "__cvx_barrier") ||
                                                         LLVMGetNamedFunction(hModule, "__cvx_sub_group_barrier"));
    sLayout.uLocalMemoryBytes = ExportLocalVariables(hModule);
    FlushSingleSubnormals(hModule);
    AdaptInstructions(hModule, sLayout);
    AdaptFunctions(hModule);
    return sLayout;
}

uint64_t EmitObject(LLVMModuleRef hModule, const std::string& triple, const std::string& path)
{
    LLVMTargetMachineRef hMachine = CreateMachine(triple);
    LLVMSetTarget(hModule, triple.c_str());
    LLVMSetModuleDataLayout(hModule, LLVMCreateTargetDataLayout(hMachine));

    // Protected, so that the code reaches it directly.
    LLVMValueRef hEnvironment = LLVMGetNamedGlobal(hModule, KERNEL_ENVIRONMENT_SYMBOL);
    LLVMSetVisibility(hEnvironment, LLVMProtectedVisibility);
    if (LLVMVerifyModule(hModule, LLVMPrintMessageAction, nullptr))
        Fail("the kernel is malformed");

    if (LLVMErrorRef hError = LLVMRunPasses(hModule, "default<O2>", hMachine, LLVMCreatePassBuilderOptions()))
        Fail(LLVMGetErrorMessage(hError));
    std::map<LLVMValueRef, uint64_t> deepest;
    const uint64_t uPrivateBytes = DeepestFrames(LLVMGetNamedFunction(hModule, KERNEL_ITEM_SYMBOL), deepest);

    std::string writablePath = path;
    char* pszError = nullptr;
    if (LLVMTargetMachineEmitToFile(hMachine, hModule, writablePath.data(), LLVMObjectFile, &pszError))
        Fail(pszError);
    return uPrivateBytes;
}

} // namespace sim::cvx
