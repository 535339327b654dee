// The device's single-precision arithmetic has no subnormal numbers: it takes them for zeros of their sign, and gives
// such a zero where the exact result would be one. The host's arithmetic keeps them, so the code flushes them itself.
// Double and half precision keep theirs, and conversions, comparisons and moves leave every value as it is.
#include "sim/cvxwriter/tool/steps.h"

#include <algorithm>
#include <array>

namespace sim::cvx {
namespace {

constexpr uint64_t kSignBit = 0x80000000;
constexpr uint64_t kExponentBits = 0x7F800000;

constexpr std::array kArithmetic{LLVMFAdd, LLVMFSub, LLVMFMul, LLVMFDiv, LLVMFRem};
constexpr std::array<std::string_view, 2> kFusedIntrinsics{"llvm.fma", "llvm.fmuladd"};

bool IsSingle(LLVMTypeRef hType)
{
    return LLVMGetTypeKind(IsVector(hType) ? LLVMGetElementType(hType) : hType) == LLVMFloatTypeKind;
}

LLVMTypeRef WordsLike(LLVMTypeRef hType)
{
    return IsVector(hType) ? LLVMVectorType(LLVMInt32Type(), LLVMGetVectorSize(hType)) : LLVMInt32Type();
}

// A value whose exponent field is zero keeps only its sign. Answers the instruction that reads the value, and the
// result.
std::pair<LLVMValueRef, LLVMValueRef> Flush(LLVMBuilderRef hBuilder, LLVMValueRef hValue)
{
    LLVMTypeRef hType = LLVMTypeOf(hValue);
    LLVMTypeRef hWords = WordsLike(hType);
    LLVMValueRef hBits = LLVMBuildBitCast(hBuilder, hValue, hWords, "");
    LLVMValueRef hExponent = LLVMBuildAnd(hBuilder, hBits, Splat(hWords, kExponentBits), "");
    LLVMValueRef hTiny = LLVMBuildICmp(hBuilder, LLVMIntEQ, hExponent, LLVMConstNull(hWords), "");
    LLVMValueRef hSign = LLVMBuildAnd(hBuilder, hBits, Splat(hWords, kSignBit), "");
    LLVMValueRef hFlushed = LLVMBuildSelect(hBuilder, hTiny, hSign, hBits, "");
    return {hBits, LLVMBuildBitCast(hBuilder, hFlushed, hType, "")};
}

bool IsSingleArithmetic(LLVMValueRef hInstruction)
{
    if (!IsSingle(LLVMTypeOf(hInstruction)))
        return false;
    if (std::ranges::find(kArithmetic, LLVMGetInstructionOpcode(hInstruction)) != kArithmetic.end())
        return true;
    if (!LLVMIsACallInst(hInstruction))
        return false;
    const unsigned uIntrinsic = LLVMGetIntrinsicID(LLVMGetCalledValue(hInstruction));
    return uIntrinsic != 0 && std::ranges::any_of(kFusedIntrinsics, [&](std::string_view name) {
               return LLVMLookupIntrinsicID(name.data(), name.size()) == uIntrinsic;
           });
}

void FlushAround(LLVMValueRef hInstruction)
{
    LLVMBuilderRef hBefore = BuilderBefore(hInstruction);
    const int iOperands =
        LLVMIsACallInst(hInstruction) ? LLVMGetNumArgOperands(hInstruction) : LLVMGetNumOperands(hInstruction);
    for (int i = 0; i < iOperands; ++i)
        LLVMSetOperand(hInstruction, i, Flush(hBefore, LLVMGetOperand(hInstruction, i)).second);

    // Every use of the result moves to the flushed value, except the flush's own.
    const auto [hRead, hResult] = Flush(BuilderBefore(LLVMGetNextInstruction(hInstruction)), hInstruction);
    LLVMReplaceAllUsesWith(hInstruction, hResult);
    LLVMSetOperand(hRead, 0, hInstruction);
}

} // namespace

void FlushSingleSubnormals(LLVMModuleRef hModule)
{
    for (LLVMValueRef hInstruction : Instructions(hModule)) {
        if (IsSingleArithmetic(hInstruction))
            FlushAround(hInstruction);
    }
}

} // namespace sim::cvx
