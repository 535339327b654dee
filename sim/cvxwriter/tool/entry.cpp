// A kernel's two entry points. The set-up unpacks the shared registers into one variable for each argument, and the
// item function calls the kernel with those variables.
#include "sim/compute/kernel_abi.h"
#include "sim/cvxwriter/tool/steps.h"

#include <algorithm>
#include <climits>

namespace sim::cvx {
namespace {

// In bytes, the alignment of OpenCL's largest vectors, such as long16 with 16 times 8 bytes.
constexpr unsigned kLargestAlignment = 128;

LLVMBuilderRef BeginFunction(LLVMModuleRef hModule, const char* pszName)
{
    // A new function has external linkage, so the symbol can be found in the finished shared
    // object. It takes no arguments, because everything reaches it through registers and
    // variables.
    LLVMValueRef hFunction = LLVMAddFunction(hModule, pszName, LLVMFunctionType(LLVMVoidType(), nullptr, 0, false));
    LLVMBuilderRef hBuilder = LLVMCreateBuilder();
    LLVMPositionBuilderAtEnd(hBuilder, LLVMAppendBasicBlock(hFunction, ""));
    return hBuilder;
}

// Builds both functions side by side. Each register that the set-up reads is recorded in the
// layout's constants at the same moment, which tells the driver what to load there.
class EntryBuilder {
public:
    // Members are initialised in the order of their declaration, so the module is known before
    // BeginFunction needs it.
    EntryBuilder(LLVMValueRef hKernel, KernelLayout& sLayout)
        : m_hKernel(hKernel), m_hModule(LLVMGetGlobalParent(hKernel)), m_sLayout(sLayout),
          m_hSetup(BeginFunction(m_hModule, KERNEL_SETUP_SYMBOL)), m_hItem(BeginFunction(m_hModule, KERNEL_ITEM_SYMBOL))
    {}

    void Build(const KnownArguments& known, uint64_t uProgramDataBytes)
    {
        // Has to come first, because these constants have fixed places at the start of the
        // registers.
        AddWorkItemConstants();
        if (uProgramDataBytes != 0) {
            // The register number is taken before the two entries are added, so it names the first
            // of the pair.
            LLVMValueRef hHigh = Word(m_sLayout.constants.size());
            for (uint32_t uHalf : {0, 1})
                m_sLayout.constants.push_back({OCL_ConstantKind::GlobalBuffer, uHalf, 0, 0});
            CallHelper(m_hSetup, "__cvx_open_program_data",
                       {hHigh, LLVMConstInt(LLVMInt64Type(), uProgramDataBytes, false)});
        }
        std::vector<LLVMValueRef> args;
        for (uint32_t i = 0; i < LLVMCountParams(m_hKernel); ++i)
            args.push_back(Argument(i, i < known.size() ? known[i] : std::string()));
        // Runs after the arguments, so new registers for literals follow theirs.
        ReplaceSamplerLiterals();

        LLVMValueRef hCall =
            LLVMBuildCall2(m_hItem, LLVMGlobalGetValueType(m_hKernel), m_hKernel, args.data(), args.size(), "");
        // Attribute index 0 stands for the return value, so parameters count from 1. The call must
        // repeat byval from the kernel's declaration, or caller and callee would disagree on how
        // the structure is passed.
        for (unsigned i = 1; i <= args.size(); ++i) {
            if (LLVMAttributeRef hByValue = LLVMGetEnumAttributeAtIndex(m_hKernel, i, AttributeKind("byval")))
                LLVMAddCallSiteAttribute(hCall, i, hByValue);
        }
        // Both builders append at the end of their block, so the returns have to come last.
        LLVMBuildRetVoid(m_hSetup);
        LLVMBuildRetVoid(m_hItem);
    }

private:
    // Answers the first register.
    LLVMValueRef AddConstants(OCL_ConstantKind eKind, uint32_t uIndex, uint32_t uComponents)
    {
        // A register's number is its index in the constants. The work-item constants take 1 + 4 *
        // 3 = 13 entries, so without printf and program data the first buffer argument gets
        // registers 13 and 14.
        LLVMValueRef hFirst = Word(m_sLayout.constants.size());
        for (uint32_t i = 0; i < uComponents; ++i)
            m_sLayout.constants.push_back({eKind, uIndex, i, 0});
        return hFirst;
    }

    void AddWorkItemRun(OCL_WorkItemConstant eFirst, uint32_t uCount)
    {
        // Relies on the X, Y and Z values of a constant following one another in the enumeration.
        for (uint32_t i = 0; i < uCount; ++i)
            AddConstants(OCL_ConstantKind::WorkItem, ToUnderlying(eFirst) + i, 1);
    }

    // In the order of KernelRegister.
    void AddWorkItemConstants()
    {
        using enum OCL_WorkItemConstant;
        AddWorkItemRun(Dimensions, 1);
        for (const OCL_WorkItemConstant eFirst : {GlobalSizeX, LocalSizeX, GlobalOffsetX, GroupCountX})
            AddWorkItemRun(eFirst, 3);
        if (!m_sLayout.printfFormats.empty()) {
            AddWorkItemRun(PrintfAddressHigh, 3);
            CallHelper(m_hSetup, "__cvx_open_printf", {});
        }
    }

    LLVMValueRef Sampler(LLVMBuilderRef hBuilder, int32_t iSource)
    {
        std::vector<int32_t>& samplers = m_sLayout.samplers;
        // A source that was seen before shares its register. The samplers and m_samplerRegisters
        // grow together, so one index serves both.
        const size_t uIndex = std::ranges::find(samplers, iSource) - samplers.begin();
        if (uIndex == samplers.size()) {
            samplers.push_back(iSource);
            m_samplerRegisters.push_back(AddConstants(OCL_ConstantKind::SamplerState, uIndex, 1));
        }
        return CallHelper(hBuilder, "__cvx_sampler", {m_samplerRegisters[uIndex]});
    }

    void ReplaceSamplerLiterals()
    {
        for (LLVMValueRef hCall : CallsTo(m_hModule, kSamplerLiteral)) {
            const auto iLiteral = static_cast<int32_t>(LLVMConstIntGetZExtValue(LLVMGetOperand(hCall, 0)));
            LLVMBuilderRef hBuilder = BuilderBefore(hCall);
            // Setting the top bit makes the source negative, which keeps literals apart from the
            // indices of sampler arguments in the same list: literal 5 is stored as 0x80000005.
            Replace(hCall,
                    LLVMBuildPointerCast(hBuilder, Sampler(hBuilder, INT_MIN | iLiteral), LLVMTypeOf(hCall), ""));
        }
    }

    LLVMValueRef AddVariable(LLVMValueRef hContents)
    {
        LLVMValueRef hVariable = LLVMAddGlobal(m_hModule, LLVMTypeOf(hContents), "argument");
        LLVMSetInitializer(hVariable, hContents);
        // The variable may be an array of bytes that is later read as a vector, so it gets an
        // alignment that suits any type.
        LLVMSetAlignment(hVariable, kLargestAlignment);
        return hVariable;
    }

    // A buffer, a piece of local memory, an image or a sampler.
    LLVMValueRef Reference(uint32_t uIndex, const OCL_KernelArgInfo& sInfo)
    {
        constexpr uint32_t kImageRegisters = sizeof(ImageRegisters) / sizeof(unsigned);
        if (sInfo.IsSampler())
            return Sampler(m_hSetup, static_cast<int32_t>(uIndex));
        if (sInfo.IsImage())
            return CallHelper(m_hSetup, "__cvx_registers",
                              {AddConstants(OCL_ConstantKind::ImageProperty, uIndex, kImageRegisters)});
        // Local memory needs one register, while a buffer's 64-bit address below needs two.
        if (sInfo.IsLocal())
            return CallHelper(m_hSetup, "__cvx_local", {AddConstants(OCL_ConstantKind::Argument, uIndex, 1)});
        return CallHelper(m_hSetup, "__cvx_address", {AddConstants(OCL_ConstantKind::Argument, uIndex, 2)});
    }

    // The variable that holds the bytes of a value or a structure.
    LLVMValueRef ValueVariable(uint32_t uIndex, const OCL_KernelArgInfo& sInfo, const std::string& known)
    {
        const uint32_t uSize = sInfo.uElementSize * sInfo.uElementCount;
        // A value is folded in only if its size is exactly the argument's. An unknown one is empty
        // and goes on to the registers.
        if (known.size() == uSize) {
            // The last argument leaves out the terminating NUL, so the array is exactly uSize
            // bytes long.
            LLVMValueRef hVariable = AddVariable(LLVMConstString(known.data(), uSize, true));
            // Marked constant, so that the optimiser may put the value straight into the code.
            LLVMSetGlobalConstant(hVariable, true);
            return hVariable;
        }

        LLVMValueRef hVariable = AddVariable(LLVMConstNull(LLVMArrayType(LLVMInt8Type(), uSize)));
        // An unused argument keeps its zeroes and takes up no registers.
        if (!sInfo.bUsed)
            return hVariable;
        if (sInfo.IsStructure()) {
            // A structure arrives as an address in two registers, and the set-up copies its bytes
            // from there.
            CallHelper(m_hSetup, "__cvx_copy",
                       {hVariable, AddConstants(OCL_ConstantKind::Argument, uIndex, 2), Word(uSize)});
        } else {
            // Each register carries at most four bytes. A long2 of 16 bytes takes 4 registers of 4
            // bytes, and a char4 takes 4 registers of 1 byte.
            const uint32_t uBytesEach = std::min<uint32_t>(sInfo.uElementSize, sizeof(uint32_t));
            CallHelper(m_hSetup, "__cvx_unpack",
                       {hVariable, AddConstants(OCL_ConstantKind::Argument, uIndex, uSize / uBytesEach),
                        Word(uSize / uBytesEach), Word(uBytesEach)});
        }
        return hVariable;
    }

    LLVMValueRef Argument(uint32_t uIndex, const std::string& known)
    {
        const OCL_KernelArgInfo& sInfo = m_sLayout.sSignature.args[uIndex].sInfo;
        LLVMTypeRef hType = LLVMTypeOf(LLVMGetParam(m_hKernel, uIndex));
        // Tested before the check for use: the kernel takes a structure by pointer, so even an
        // unused one needs a variable to point at.
        if (sInfo.IsStructure())
            return LLVMConstPointerCast(ValueVariable(uIndex, sInfo, known), hType);
        if (!sInfo.bUsed)
            return LLVMConstNull(hType);

        LLVMValueRef hVariable = nullptr;
        if (IsPointer(hType)) {
            // The set-up stores the pointer here, and the item function loads it below.
            hVariable = AddVariable(LLVMConstNull(hType));
            LLVMBuildStore(m_hSetup, LLVMBuildPointerCast(m_hSetup, Reference(uIndex, sInfo), hType, ""), hVariable);
        } else {
            hVariable =
                LLVMConstPointerCast(ValueVariable(uIndex, sInfo, known), LLVMPointerType(hType, kPrivateSpace));
        }
        // The load lies in the item function, so the set-up must have run before any item does.
        return LLVMBuildLoad2(m_hItem, hType, hVariable, "");
    }

    LLVMValueRef m_hKernel;
    LLVMModuleRef m_hModule;
    KernelLayout& m_sLayout;
    LLVMBuilderRef m_hSetup;
    LLVMBuilderRef m_hItem;
    std::vector<LLVMValueRef> m_samplerRegisters;
};

} // namespace

void AddEntryPoints(LLVMValueRef hKernel, const KnownArguments& known, uint64_t uProgramDataBytes,
                    KernelLayout& sLayout)
{
    // The layout must already hold the kernel's signature and printf formats, since both decide
    // which registers are added.
    EntryBuilder(hKernel, sLayout).Build(known, uProgramDataBytes);
}

} // namespace sim::cvx
