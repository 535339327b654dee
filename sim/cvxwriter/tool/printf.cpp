// Kernel printf. A call becomes a record: the number of its format, and for each conversion either the number of a
// string, or an element size and the elements, each in whole words.
#include "sim/cvxwriter/tool/steps.h"

#include <algorithm>
#include <cstring>

namespace sim::cvx {
namespace {

// A string in the constant address space cannot change, whether or not its variable says so; a SPIR-V module's
// strings often do not.
bool IsLiteral(LLVMValueRef hValue)
{
    return LLVMIsAGlobalVariable(hValue) && !LLVMIsDeclaration(hValue) &&
           (LLVMIsGlobalConstant(hValue) || LLVMGetPointerAddressSpace(LLVMTypeOf(hValue)) == kConstantSpace);
}

bool IsCast(LLVMValueRef hValue)
{
    if (LLVMIsACastInst(hValue))
        return true;
    if (!LLVMIsAConstantExpr(hValue))
        return false;
    const LLVMOpcode eOpcode = LLVMGetConstOpcode(hValue);
    return eOpcode == LLVMBitCast || eOpcode == LLVMAddrSpaceCast;
}

// The address of a string's first character, as clang makes it in a constant and a SPIR-V module in an instruction.
// Any other step would print the string from elsewhere than where the kernel points.
bool IsStepIntoString(LLVMValueRef hValue)
{
    const bool bStep = LLVMIsAGetElementPtrInst(hValue) ||
                       (LLVMIsAConstantExpr(hValue) && LLVMGetConstOpcode(hValue) == LLVMGetElementPtr);
    if (!bStep)
        return false;
    for (int i = 1; i < LLVMGetNumOperands(hValue); ++i) {
        LLVMValueRef hIndex = LLVMGetOperand(hValue, i);
        if (!LLVMIsAConstantInt(hIndex) || LLVMConstIntGetZExtValue(hIndex) != 0)
            return false;
    }
    return true;
}

// The literals that a pointer can be, through casts and choices.
void FindLiterals(LLVMValueRef hPointer, std::vector<LLVMValueRef>& seen, std::vector<LLVMValueRef>& literals)
{
    if (std::ranges::find(seen, hPointer) != seen.end())
        return;
    seen.push_back(hPointer);

    if (IsLiteral(hPointer)) {
        literals.push_back(hPointer);
    } else if (IsStepIntoString(hPointer)) {
        FindLiterals(LLVMGetOperand(hPointer, 0), seen, literals);
    } else if (IsCast(hPointer) || LLVMIsASelectInst(hPointer) || LLVMIsAPHINode(hPointer)) {
        for (int i = 0; i < LLVMGetNumOperands(hPointer); ++i) {
            if (IsPointer(LLVMTypeOf(LLVMGetOperand(hPointer, i))))
                FindLiterals(LLVMGetOperand(hPointer, i), seen, literals);
        }
    } else {
        Fail("printf takes only literal strings");
    }
}

std::vector<LLVMValueRef> Literals(LLVMValueRef hPointer)
{
    std::vector<LLVMValueRef> seen;
    std::vector<LLVMValueRef> literals;
    FindLiterals(hPointer, seen, literals);
    return literals;
}

std::string TextOf(LLVMValueRef hLiteral)
{
    LLVMValueRef hData = LLVMGetInitializer(hLiteral);
    if (!LLVMIsAConstantDataArray(hData) || !LLVMIsConstantString(hData))
        return {};
    size_t uLength = 0;
    const char* pszText = LLVMGetAsString(hData, &uLength);
    return {pszText, strnlen(pszText, uLength)};
}

// The letter that ends each conversion. OpenCL C has no '*' for a width or a precision, which would take an argument
// that the record has no place for.
std::string Conversions(const std::string& format)
{
    std::string letters;
    for (size_t i = format.find('%'); i != std::string::npos; i = format.find('%', i + 1)) {
        const size_t uStart = i;
        i = format.find_first_of("%diouxXcpnsaAeEfFgG", i + 1);
        if (format.substr(uStart, i - uStart).find('*') != std::string::npos)
            Fail("printf takes no '*' for a width or a precision");
        if (i == std::string::npos)
            break;
        if (format[i] != '%')
            letters += format[i];
    }
    return letters;
}

class RecordBuilder {
public:
    RecordBuilder(LLVMModuleRef hModule, LLVMValueRef hCall, std::vector<std::string>& strings)
        : m_hModule(hModule), m_hCall(hCall), m_hBuilder(BuilderBefore(hCall)), m_strings(strings)
    {}

    void ReplaceCall()
    {
        const std::vector<LLVMValueRef> formats = Literals(LLVMGetOperand(m_hCall, 0));
        if (formats.size() != 1)
            Fail("the format of printf must be one literal string");

        // The format is numbered first, so no string gets the number 1, which the driver refuses for one.
        m_words.push_back(AddString(formats.front()));
        const std::string letters = Conversions(m_strings.back());
        if (letters.size() >= LLVMGetNumArgOperands(m_hCall))
            Fail("too few arguments for the format of printf");
        for (unsigned i = 0; i < letters.size(); ++i) {
            if (letters[i] == 's')
                AddStringArgument(LLVMGetOperand(m_hCall, i + 1));
            else
                AddValue(LLVMGetOperand(m_hCall, i + 1));
        }
        Replace(m_hCall, WriteRecord());
    }

private:
    LLVMValueRef AddString(LLVMValueRef hLiteral)
    {
        m_strings.push_back(TextOf(hLiteral));
        return Word(m_strings.size());
    }

    void AddStringArgument(LLVMValueRef hPointer)
    {
        LLVMValueRef hNumber = nullptr;
        for (LLVMValueRef hLiteral : Literals(hPointer)) {
            LLVMValueRef hAddress = LLVMConstPointerCast(hLiteral, LLVMTypeOf(hPointer));
            LLVMValueRef hIsIt = LLVMBuildICmp(m_hBuilder, LLVMIntEQ, hPointer, hAddress, "");
            hNumber =
                hNumber ? LLVMBuildSelect(m_hBuilder, hIsIt, AddString(hLiteral), hNumber, "") : AddString(hLiteral);
        }
        m_words.push_back(hNumber);
    }

    void AddValue(LLVMValueRef hValue)
    {
        const bool bVector = IsVector(LLVMTypeOf(hValue));
        for (unsigned i = 0; i < (bVector ? LLVMGetVectorSize(LLVMTypeOf(hValue)) : 1); ++i) {
            LLVMValueRef hBits = BitsOf(bVector ? LLVMBuildExtractElement(m_hBuilder, hValue, Word(i), "") : hValue);
            const uint32_t uSize = SizeOf(m_hModule, LLVMTypeOf(hBits));
            if (i == 0)
                m_words.push_back(Word(uSize));
            AddLowWord(hBits);
            if (uSize == sizeof(uint64_t))
                AddLowWord(LLVMBuildLShr(m_hBuilder, hBits, LLVMConstInt(LLVMInt64Type(), 32, false), ""));
        }
    }

    LLVMValueRef BitsOf(LLVMValueRef hElement) const
    {
        switch (LLVMGetTypeKind(LLVMTypeOf(hElement))) {
        case LLVMIntegerTypeKind: return hElement;
        case LLVMPointerTypeKind: return LLVMBuildPtrToInt(m_hBuilder, hElement, LLVMInt64Type(), "");
        case LLVMDoubleTypeKind: return LLVMBuildBitCast(m_hBuilder, hElement, LLVMInt64Type(), "");
        default:
            return LLVMBuildBitCast(m_hBuilder, LLVMBuildFPCast(m_hBuilder, hElement, LLVMFloatType(), ""),
                                    LLVMInt32Type(), "");
        }
    }

    void AddLowWord(LLVMValueRef hBits)
    {
        m_words.push_back(LLVMBuildIntCast2(m_hBuilder, hBits, LLVMInt32Type(), false, ""));
    }

    LLVMValueRef WriteRecord() const
    {
        LLVMValueRef hFunction = LLVMGetBasicBlockParent(LLVMGetInstructionParent(m_hCall));
        LLVMBuilderRef hAtEntry = BuilderBefore(LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(hFunction)));
        LLVMValueRef hRecord = LLVMBuildArrayAlloca(hAtEntry, LLVMInt32Type(), Word(m_words.size()), "");
        for (unsigned i = 0; i < m_words.size(); ++i) {
            LLVMValueRef hIndex = Word(i);
            LLVMBuildStore(m_hBuilder, m_words[i], LLVMBuildGEP2(m_hBuilder, LLVMInt32Type(), hRecord, &hIndex, 1, ""));
        }
        return CallHelper(m_hBuilder, "__cvx_printf", {hRecord, Word(m_words.size())});
    }

    LLVMModuleRef m_hModule;
    LLVMValueRef m_hCall;
    LLVMBuilderRef m_hBuilder;
    std::vector<std::string>& m_strings;
    std::vector<LLVMValueRef> m_words;
};

} // namespace

std::vector<std::string> RewritePrintf(LLVMModuleRef hModule)
{
    std::vector<std::string> strings;
    for (LLVMValueRef hCall : CallsTo(hModule, kPrintf))
        RecordBuilder(hModule, hCall, strings).ReplaceCall();
    return strings;
}

} // namespace sim::cvx
