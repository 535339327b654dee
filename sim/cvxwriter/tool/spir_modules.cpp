// Modules in the form of SPIR 1.2, as the standard's own compilers write them, differ from what clang makes in three
// ways: the kernels' metadata is one named node, a sampler is an integer, and the built-ins' names are mangled a little
// otherwise. Each becomes clang's form before the built-ins are linked.
#include "sim/cvxwriter/tool/steps.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <cctype>

namespace sim::cvx {
namespace {

constexpr const char* kKernelList = "opencl.kernels";
constexpr const char* kSamplerType = "opencl.sampler_t";

// SPIR 1.2 names an image type without its access, which only a write takes apart.
constexpr std::pair<std::string_view, std::string_view> kImageTypes[] = {
    {"ocl_image1d", "ocl_image1d"},
    {"ocl_image1darray", "ocl_image1d_array"},
    {"ocl_image1dbuffer", "ocl_image1d_buffer"},
    {"ocl_image2d", "ocl_image2d"},
    {"ocl_image2darray", "ocl_image2d_array"},
    {"ocl_image3d", "ocl_image3d"},
};

constexpr std::string_view kCVQualifiers = "rVK"; // in the order of the mangling

bool IsCVQualifier(char c)
{
    return kCVQualifiers.find(c) != kCVQualifiers.npos;
}

std::string CVQualifiers(std::string_view given)
{
    std::string ordered;
    for (const char c : kCVQualifiers) {
        if (given.find(c) != given.npos)
            ordered += c;
    }
    return ordered;
}

// Reads the <length><name> that begins at uAt; answers false when the symbol is too short for it.
bool ReadSourceName(std::string_view symbol, size_t& uAt, std::string_view& name)
{
    size_t uLength = 0;
    while (uAt < symbol.size() && std::isdigit(static_cast<unsigned char>(symbol[uAt])) && uLength <= symbol.size())
        uLength = uLength * 10 + (symbol[uAt++] - '0');
    if (uLength == 0 || uLength > symbol.size() - uAt)
        return false;
    name = symbol.substr(uAt, uLength);
    uAt += uLength;
    return true;
}

std::string SourceName(std::string_view name)
{
    return std::to_string(name.size()) + std::string(name);
}

// The name that clang gives the same declaration. SPIR 1.2 puts a pointer's const and volatile before its address
// space (PKU3AS1i where clang writes PU3AS1Ki). A name that is already clang's comes back as it is.
std::string ClangName(std::string_view symbol)
{
    std::string_view function;
    size_t uAt = 2;
    if (!symbol.starts_with("_Z") || !ReadSourceName(symbol, uAt, function))
        return std::string(symbol);
    const std::string_view access = function.starts_with("write_image") ? "_wo" : "_ro";

    std::string name(symbol.substr(0, uAt));
    while (uAt < symbol.size()) {
        const std::string_view rest = symbol.substr(uAt);
        if (std::isdigit(static_cast<unsigned char>(rest[0]))) {
            std::string_view type;
            if (!ReadSourceName(symbol, uAt, type))
                return std::string(symbol);
            const auto* psImage =
                std::ranges::find(kImageTypes, type, &std::pair<std::string_view, std::string_view>::first);
            name += psImage == std::end(kImageTypes) ? SourceName(type)
                                                     : SourceName(std::string(psImage->second) + std::string(access));
        } else if (rest.starts_with("Dv") || rest[0] == 'S') {
            // A vector's element count and a substitution's number are not names.
            const size_t uEnd = rest.find('_');
            if (uEnd == rest.npos)
                return std::string(symbol);
            name += rest.substr(0, uEnd + 1);
            uAt += uEnd + 1;
        } else if (rest[0] == 'P') {
            size_t uQualifiers = 1;
            while (uQualifiers < rest.size() && IsCVQualifier(rest[uQualifiers]))
                ++uQualifiers;
            size_t uSpaceEnd = uAt + uQualifiers + 1;
            std::string_view space;
            if (uQualifiers > 1 && uQualifiers < rest.size() && rest[uQualifiers] == 'U' &&
                ReadSourceName(symbol, uSpaceEnd, space)) {
                name += "PU" + SourceName(space) + CVQualifiers(rest.substr(1, uQualifiers - 1));
                uAt = uSpaceEnd;
            } else {
                name += 'P';
                ++uAt;
            }
        } else {
            name += rest[0];
            ++uAt;
        }
    }
    return name;
}

// The kernels' metadata goes onto each kernel, under the name that the first operand of each of its nodes gives. A
// kernel without the base types of its arguments has only the names of their types.
void MoveKernelMetadata(llvm::Module& module, llvm::NamedMDNode& kernels)
{
    llvm::LLVMContext& context = module.getContext();
    for (const llvm::MDNode* psKernel : kernels.operands()) {
        llvm::Constant* psValue =
            psKernel->getNumOperands()
                ? llvm::mdconst::dyn_extract_or_null<llvm::Constant>(psKernel->getOperand(0).get())
                : nullptr;
        auto* psFunction = psValue ? llvm::dyn_cast<llvm::Function>(psValue->stripPointerCasts()) : nullptr;
        if (!psFunction)
            continue;
        for (const llvm::MDOperand& operand : llvm::drop_begin(psKernel->operands())) {
            const auto* psNode = llvm::dyn_cast<llvm::MDNode>(operand.get());
            const auto* psName =
                psNode && psNode->getNumOperands() ? llvm::dyn_cast<llvm::MDString>(psNode->getOperand(0)) : nullptr;
            if (!psName || psFunction->getMetadata(psName->getString()))
                continue;
            const std::vector<llvm::Metadata*> values(psNode->op_begin() + 1, psNode->op_end());
            psFunction->setMetadata(psName->getString(), llvm::MDNode::get(context, values));
        }
        if (!psFunction->getMetadata("kernel_arg_base_type"))
            psFunction->setMetadata("kernel_arg_base_type", psFunction->getMetadata("kernel_arg_type"));
    }
    kernels.eraseFromParent();
}

// A sampler that reaches a built-in through the parameters of a function shows where it was made only once that
// function is inlined. OpenCL C has no recursion, so every function can be, and none is needed after the link.
void InlineFunctions(llvm::Module& module)
{
    for (llvm::Function& function : module) {
        if (function.isDeclaration() || IsKernel(llvm::wrap(&function)))
            continue;
        function.removeFnAttr(llvm::Attribute::NoInline);
        function.removeFnAttr(llvm::Attribute::OptimizeNone);
        function.addFnAttr(llvm::Attribute::AlwaysInline);
        function.setLinkage(llvm::GlobalValue::InternalLinkage);
    }
}

bool IsSamplerArgument(const llvm::Function& kernel, unsigned uIndex)
{
    const llvm::MDNode* psTypes = kernel.getMetadata("kernel_arg_base_type");
    if (!psTypes || uIndex >= psTypes->getNumOperands() || !kernel.getArg(uIndex)->getType()->isIntegerTy())
        return false;
    const auto* psName = llvm::dyn_cast<llvm::MDString>(psTypes->getOperand(uIndex));
    return psName && psName->getString() == "sampler_t";
}

llvm::PointerType* SamplerType(llvm::LLVMContext& context)
{
    llvm::StructType* psType = llvm::StructType::getTypeByName(context, kSamplerType);
    return llvm::PointerType::get(psType ? psType : llvm::StructType::create(context, kSamplerType), kConstantSpace);
}

// A kernel takes its samplers as clang's kernels do; its body sees each as the integer that it had.
void RetypeSamplerArguments(llvm::Function& kernel)
{
    std::vector<llvm::Type*> types = kernel.getFunctionType()->params();
    llvm::AttributeList attributes = kernel.getAttributes();
    bool bHasSampler = false;
    for (unsigned i = 0; i < types.size(); ++i) {
        if (IsSamplerArgument(kernel, i)) {
            types[i] = SamplerType(kernel.getContext());
            attributes = attributes.removeParamAttributes(kernel.getContext(), i);
            bHasSampler = true;
        }
    }
    if (!bHasSampler)
        return;

    // In the kernel's place, which keeps the order of the program's kernels.
    llvm::Function* psRetyped = llvm::Function::Create(llvm::FunctionType::get(kernel.getReturnType(), types, false),
                                                       kernel.getLinkage(), kernel.getAddressSpace());
    kernel.getParent()->getFunctionList().insert(kernel.getIterator(), psRetyped);
    psRetyped->takeName(&kernel);
    psRetyped->copyAttributesFrom(&kernel);
    psRetyped->setAttributes(attributes);
    psRetyped->copyMetadata(&kernel, 0);
    psRetyped->getBasicBlockList().splice(psRetyped->begin(), kernel.getBasicBlockList());

    llvm::IRBuilder<> builder(&psRetyped->getEntryBlock(), psRetyped->getEntryBlock().begin());
    for (unsigned i = 0; i < types.size(); ++i) {
        llvm::Argument* psOld = kernel.getArg(i);
        llvm::Argument* psNew = psRetyped->getArg(i);
        psNew->takeName(psOld);
        psOld->replaceAllUsesWith(psNew->getType() == psOld->getType()
                                      ? static_cast<llvm::Value*>(psNew)
                                      : builder.CreatePtrToInt(psNew, psOld->getType()));
    }
    kernel.replaceAllUsesWith(llvm::ConstantExpr::getBitCast(psRetyped, kernel.getType()));
    kernel.eraseFromParent();
}

// The sampler that an integer stands for: a literal, the value of a constant variable, or an argument of the kernel.
llvm::Value* SamplerOf(llvm::Value* psValue, llvm::Type* psType, llvm::IRBuilder<>& builder)
{
    llvm::Module& module = *builder.GetInsertBlock()->getModule();
    if (auto* psLoad = llvm::dyn_cast<llvm::LoadInst>(psValue)) {
        auto* psVariable = llvm::dyn_cast<llvm::GlobalVariable>(psLoad->getPointerOperand()->stripPointerCasts());
        if (psVariable && psVariable->isConstant() && psVariable->hasDefinitiveInitializer())
            psValue = psVariable->getInitializer();
    }
    if (auto* psLiteral = llvm::dyn_cast<llvm::ConstantInt>(psValue)) {
        llvm::Function* psTranslate = module.getFunction(kSamplerLiteral);
        if (!psTranslate) {
            psTranslate = llvm::Function::Create(llvm::FunctionType::get(psType, {psLiteral->getType()}, false),
                                                 llvm::GlobalValue::ExternalLinkage, kSamplerLiteral, module);
        }
        return builder.CreatePointerCast(builder.CreateCall(psTranslate, {psLiteral}), psType);
    }
    if (auto* psFromKernel = llvm::dyn_cast<llvm::PtrToIntInst>(psValue))
        return builder.CreatePointerCast(psFromKernel->getPointerOperand(), psType);
    Fail("a sampler must be a literal, a constant or an argument of the kernel");
}

llvm::Value* ArgumentAs(llvm::Value* psValue, llvm::Type* psType, llvm::IRBuilder<>& builder)
{
    if (psValue->getType() == psType)
        return psValue;
    if (psType->isPointerTy() && psValue->getType()->isPointerTy())
        return builder.CreatePointerBitCastOrAddrSpaceCast(psValue, psType);
    if (psType->isPointerTy() && psValue->getType()->isIntegerTy())
        return SamplerOf(psValue, psType, builder);
    Fail("an argument of a built-in function has the wrong type");
}

llvm::Value* ResultAs(llvm::Value* psValue, llvm::Type* psType, llvm::IRBuilder<>& builder)
{
    if (psValue->getType() != psType && !(psType->isPointerTy() && psValue->getType()->isPointerTy()))
        Fail("a built-in function gives a result of the wrong type");
    return builder.CreatePointerBitCastOrAddrSpaceCast(psValue, psType);
}

void CallInstead(llvm::CallInst& call, llvm::FunctionCallee callee)
{
    llvm::FunctionType* psType = callee.getFunctionType();
    if (call.arg_size() != psType->getNumParams())
        Fail("a built-in function is called with the wrong number of arguments");
    llvm::IRBuilder<> builder(&call);
    std::vector<llvm::Value*> args;
    for (unsigned i = 0; i < call.arg_size(); ++i)
        args.push_back(ArgumentAs(call.getArgOperand(i), psType->getParamType(i), builder));
    llvm::CallInst* psNew = builder.CreateCall(callee, args);
    psNew->setCallingConv(call.getCallingConv());
    if (!call.getType()->isVoidTy())
        call.replaceAllUsesWith(ResultAs(psNew, call.getType(), builder));
    call.eraseFromParent();
}

// Calls the built-in under clang's name, with the types that the built-ins give it.
void CallByClangName(llvm::Function& declaration, const llvm::Function& builtin)
{
    llvm::Module& module = *declaration.getParent();
    llvm::FunctionCallee callee = module.getOrInsertFunction(builtin.getName(), builtin.getFunctionType());
    for (llvm::User* psUser : std::vector<llvm::User*>(declaration.user_begin(), declaration.user_end())) {
        if (auto* psCall = llvm::dyn_cast<llvm::CallInst>(psUser); psCall && psCall->getCalledOperand() == &declaration)
            CallInstead(*psCall, callee);
    }
    auto* psCallee = llvm::cast<llvm::Constant>(callee.getCallee());
    declaration.replaceAllUsesWith(llvm::ConstantExpr::getBitCast(psCallee, declaration.getType()));
    declaration.eraseFromParent();
}

// What a kernel's samplers were as integers, where nothing needs that any more.
void RemoveUnusedConversions(llvm::Module& module)
{
    for (llvm::Function& function : module) {
        for (llvm::Instruction& instruction : llvm::make_early_inc_range(llvm::instructions(function))) {
            if (llvm::isa<llvm::PtrToIntInst>(instruction) && instruction.use_empty())
                instruction.eraseFromParent();
        }
    }
}

} // namespace

void PrepareSPIRModule(LLVMModuleRef hModule)
{
    llvm::Module& module = *llvm::unwrap(hModule);
    if (llvm::NamedMDNode* psKernels = module.getNamedMetadata(kKernelList)) {
        MoveKernelMetadata(module, *psKernels);
        InlineFunctions(module);
    }
}

void CallBuiltinsAsClangDoes(LLVMModuleRef hModule, LLVMModuleRef hBuiltins)
{
    llvm::Module& module = *llvm::unwrap(hModule);
    const llvm::Module& builtins = *llvm::unwrap(hBuiltins);
    std::vector<llvm::Function*> kernels;
    for (llvm::Function& function : module) {
        if (IsKernel(llvm::wrap(&function)))
            kernels.push_back(&function);
    }
    for (llvm::Function* psKernel : kernels)
        RetypeSamplerArguments(*psKernel);

    for (llvm::Function& function : llvm::make_early_inc_range(module)) {
        if (!function.isDeclaration() || function.isIntrinsic() || function.use_empty())
            continue;
        const std::string name = ClangName(function.getName());
        if (const llvm::Function* psBuiltin = builtins.getFunction(name); psBuiltin && name != function.getName())
            CallByClangName(function, *psBuiltin);
    }
    RemoveUnusedConversions(module);
}

} // namespace sim::cvx
