// Writable program-scope variables live in the program's global data, which the driver copies into a buffer of its
// own, with the buffer's device address added where the data holds the address of a variable. A kernel reaches the
// buffer through the two registers that hold its address. Addresses of variables that are kept in variables travel as
// device addresses, like the ones that the driver wrote there.
#include "sim/cvxwriter/tool/steps.h"

#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <cstring>

namespace sim::cvx {
namespace {

constexpr const char* kOffsetKind = "cvx.program.offset";

// Set at the link.
uint64_t OffsetOf(const llvm::GlobalVariable& variable)
{
    const auto* psNode = variable.getMetadata(kOffsetKind);
    return llvm::mdconst::extract<llvm::ConstantInt>(psNode->getOperand(0))->getZExtValue();
}

bool IsProgramVariable(const llvm::GlobalVariable& variable)
{
    return variable.getAddressSpace() == kGlobalSpace && !variable.isConstant() && !variable.isDeclaration();
}

class DataWriter {
public:
    DataWriter(const llvm::DataLayout& layout, ProgramData& sData) : m_layout(layout), m_sData(sData) {}

    void Write(const llvm::Constant* psValue, uint64_t uAt, const llvm::GlobalVariable& variable)
    {
        if (llvm::isa<llvm::UndefValue>(psValue) || psValue->isNullValue())
            return;
        if (const auto* psInteger = llvm::dyn_cast<llvm::ConstantInt>(psValue))
            return Bytes(psInteger->getValue(), uAt);
        if (const auto* psFloat = llvm::dyn_cast<llvm::ConstantFP>(psValue))
            return Bytes(psFloat->getValueAPF().bitcastToAPInt(), uAt);
        if (const auto* psSequence = llvm::dyn_cast<llvm::ConstantDataSequential>(psValue)) {
            const llvm::StringRef raw = psSequence->getRawDataValues();
            std::memcpy(m_sData.bytes.data() + uAt, raw.data(), raw.size());
            return;
        }
        if (const auto* psStructure = llvm::dyn_cast<llvm::ConstantStruct>(psValue)) {
            const llvm::StructLayout* psLayout = m_layout.getStructLayout(psStructure->getType());
            for (unsigned i = 0; i < psStructure->getNumOperands(); ++i)
                Write(psStructure->getOperand(i), uAt + psLayout->getElementOffset(i), variable);
            return;
        }
        if (llvm::isa<llvm::ConstantArray>(psValue) || llvm::isa<llvm::ConstantVector>(psValue)) {
            const uint64_t uStride = m_layout.getTypeAllocSize(psValue->getOperand(0)->getType());
            for (unsigned i = 0; i < psValue->getNumOperands(); ++i)
                Write(llvm::cast<llvm::Constant>(psValue->getOperand(i)), uAt + i * uStride, variable);
            return;
        }
        Address(const_cast<llvm::Constant*>(psValue), uAt, variable);
    }

private:
    void Bytes(const llvm::APInt& value, uint64_t uAt)
    {
        for (unsigned i = 0; i < value.getBitWidth(); i += 8)
            m_sData.bytes[uAt + i / 8] =
                static_cast<char>(value.extractBitsAsZExtValue(std::min(8u, value.getBitWidth() - i), i));
    }

    // Only the address of another variable can be relocated, also as a generic pointer.
    void Address(llvm::Constant* psValue, uint64_t uAt, const llvm::GlobalVariable& variable)
    {
        if (const auto* psCast = llvm::dyn_cast<llvm::ConstantExpr>(psValue);
            psCast && psCast->getOpcode() == llvm::Instruction::AddrSpaceCast)
            psValue = psCast->getOperand(0);
        llvm::GlobalValue* psBase = nullptr;
        llvm::APInt offset;
        auto* psTarget = llvm::dyn_cast_or_null<llvm::GlobalVariable>(
            llvm::IsConstantOffsetFromGlobal(psValue, psBase, offset, m_layout) ? psBase : nullptr);
        if (!psTarget || !psTarget->getMetadata(kOffsetKind) ||
            m_layout.getTypeAllocSize(psValue->getType()) != sizeof(uint64_t))
            Fail("the initial value of '" + variable.getName().str() + "' holds an address that cannot be relocated");
        const uint64_t uAddress = OffsetOf(*psTarget) + offset.getSExtValue();
        std::memcpy(m_sData.bytes.data() + uAt, &uAddress, sizeof(uAddress));
        m_sData.relocations.push_back(static_cast<uint32_t>(uAt));
    }

    const llvm::DataLayout& m_layout;
    ProgramData& m_sData;
};

// A copy, so that the uses may change during a walk.
std::vector<llvm::Use*> UsesOf(llvm::Value& value)
{
    std::vector<llvm::Use*> uses;
    for (llvm::Use& use : value.uses())
        uses.push_back(&use);
    return uses;
}

// The instruction before which a use in the instruction can be computed.
llvm::Instruction* PlaceFor(llvm::Use& use)
{
    auto* psUser = llvm::cast<llvm::Instruction>(use.getUser());
    if (auto* psPhi = llvm::dyn_cast<llvm::PHINode>(psUser))
        return psPhi->getIncomingBlock(use)->getTerminator();
    return psUser;
}

// Turns the constant expressions that use the value into instructions, so that every use is an instruction's.
void ExpandConstantUses(llvm::Constant* psValue)
{
    for (llvm::User* psUser : std::vector<llvm::User*>(psValue->user_begin(), psValue->user_end())) {
        auto* psExpression = llvm::dyn_cast<llvm::ConstantExpr>(psUser);
        if (!psExpression)
            continue;
        ExpandConstantUses(psExpression);
        for (llvm::Use* psUse : UsesOf(*psExpression)) {
            if (llvm::isa<llvm::Instruction>(psUse->getUser())) {
                llvm::Instruction* psCopy = psExpression->getAsInstruction();
                psCopy->insertBefore(PlaceFor(*psUse));
                psUse->set(psCopy);
            }
        }
    }
}

llvm::Function* Helper(llvm::Module& module, const char* pszName)
{
    llvm::Function* psHelper = module.getFunction(pszName);
    if (!psHelper)
        Fail("the program is not linked");
    return psHelper;
}

// Whether the pointer operand leads, through casts and offsets, to a variable in the program's data.
bool PointsIntoData(llvm::Value* psPointer, llvm::Function* psData)
{
    psPointer = psPointer->stripPointerCasts();
    while (auto* psStep = llvm::dyn_cast<llvm::GetElementPtrInst>(psPointer))
        psPointer = psStep->getPointerOperand()->stripPointerCasts();
    const auto* psCall = llvm::dyn_cast<llvm::CallInst>(psPointer);
    return psCall && psCall->getCalledFunction() == psData;
}

// Calls the helper that translates a pointer, and answers the result as the pointer's own type.
llvm::Value* Translated(llvm::IRBuilder<>& builder, llvm::Function* psHelper, llvm::Value* psPointer)
{
    llvm::Type* psTaken = psHelper->getFunctionType()->getParamType(0);
    llvm::Value* psResult =
        builder.CreateCall(psHelper, builder.CreatePointerBitCastOrAddrSpaceCast(psPointer, psTaken));
    return builder.CreatePointerBitCastOrAddrSpaceCast(psResult, psPointer->getType());
}

// Pointers that are loaded from the data, or stored into it.
void TranslateStoredPointers(llvm::Module& module, llvm::Function* psData)
{
    llvm::Function* psFromDevice = Helper(module, "__cvx_from_device");
    llvm::Function* psToDevice = Helper(module, "__cvx_to_device");
    for (llvm::Function& function : module) {
        for (llvm::Instruction& instruction : llvm::make_early_inc_range(llvm::instructions(function))) {
            if (auto* psLoad = llvm::dyn_cast<llvm::LoadInst>(&instruction)) {
                if (!psLoad->getType()->isPointerTy() || !PointsIntoData(psLoad->getPointerOperand(), psData))
                    continue;
                const std::vector<llvm::Use*> uses = UsesOf(*psLoad);
                llvm::IRBuilder<> builder(psLoad->getNextNode());
                llvm::Value* psHost = Translated(builder, psFromDevice, psLoad);
                for (llvm::Use* psUse : uses)
                    psUse->set(psHost);
            } else if (auto* psStore = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
                llvm::Value* psValue = psStore->getValueOperand();
                if (!psValue->getType()->isPointerTy() || !PointsIntoData(psStore->getPointerOperand(), psData))
                    continue;
                llvm::IRBuilder<> builder(psStore);
                psStore->setOperand(0, Translated(builder, psToDevice, psValue));
            }
        }
    }
}

} // namespace

ProgramData LayOutProgramVariables(LLVMModuleRef hModule)
{
    llvm::Module& module = *llvm::unwrap(hModule);
    const llvm::DataLayout& layout = module.getDataLayout();
    std::vector<llvm::GlobalVariable*> variables;
    uint64_t uSize = 0;
    for (llvm::GlobalVariable& variable : module.globals()) {
        if (variable.isDeclaration())
            Fail("variable '" + variable.getName().str() + "' is not defined");
        if (!IsProgramVariable(variable))
            continue;
        const uint64_t uAt = llvm::alignTo(uSize, layout.getPreferredAlign(&variable));
        uSize = uAt + layout.getTypeAllocSize(variable.getValueType());
        llvm::IntegerType* psWord = llvm::Type::getInt64Ty(module.getContext());
        variable.setMetadata(
            kOffsetKind,
            llvm::MDNode::get(module.getContext(), llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(psWord, uAt))));
        variables.push_back(&variable);
    }
    if (uSize > UINT32_MAX)
        Fail("the program's variables are too large");

    ProgramData sData;
    sData.bytes.resize(uSize);
    DataWriter writer(layout, sData);
    for (const llvm::GlobalVariable* psVariable : variables)
        writer.Write(psVariable->getInitializer(), OffsetOf(*psVariable), *psVariable);
    return sData;
}

uint64_t MoveProgramVariables(LLVMModuleRef hModule)
{
    llvm::Module& module = *llvm::unwrap(hModule);
    std::vector<llvm::GlobalVariable*> variables;
    uint64_t uEnd = 0;
    for (llvm::GlobalVariable& variable : module.globals()) {
        if (variable.getMetadata(kOffsetKind)) {
            variables.push_back(&variable);
            uEnd =
                std::max(uEnd, OffsetOf(variable) + module.getDataLayout().getTypeAllocSize(variable.getValueType()));
        }
    }
    if (variables.empty())
        return 0;

    llvm::Function* psData = Helper(module, "__cvx_program_data");
    for (llvm::GlobalVariable* psVariable : variables) {
        ExpandConstantUses(psVariable);
        for (llvm::Use* psUse : UsesOf(*psVariable)) {
            if (!llvm::isa<llvm::Instruction>(psUse->getUser()))
                continue;
            llvm::IRBuilder<> builder(PlaceFor(*psUse));
            llvm::Value* psAddress =
                builder.CreateConstGEP1_64(builder.getInt8Ty(), builder.CreateCall(psData), OffsetOf(*psVariable));
            psUse->set(builder.CreatePointerCast(psAddress, psVariable->getType()));
        }
    }
    TranslateStoredPointers(module, psData);
    for (llvm::GlobalVariable* psVariable : variables)
        psVariable->setInitializer(llvm::UndefValue::get(psVariable->getValueType()));
    for (llvm::GlobalVariable* psVariable : variables) {
        psVariable->removeDeadConstantUsers();
        if (psVariable->use_empty())
            psVariable->eraseFromParent();
    }
    return uEnd;
}

} // namespace sim::cvx
