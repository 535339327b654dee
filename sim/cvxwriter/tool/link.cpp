// Linking: the program's modules with each other, and an executable with the built-in functions.
#include "sim/cvxwriter/tool/steps.h"

#include <llvm-c/Analysis.h>
#include <llvm-c/Linker.h>

#include <cstdio>
#include <cstdlib>

namespace sim::cvx {
namespace {

void LinkInto(LLVMModuleRef hModule, LLVMModuleRef hOther)
{
    if (LLVMLinkModules2(hModule, hOther))
        Fail("the modules cannot be linked");
}

// The name of an overloaded function, without the types of its parameters.
std::string PlainName(const std::string& symbol)
{
    if (!symbol.starts_with("_Z"))
        return symbol;
    char* pszName = nullptr;
    const size_t uLength = std::strtoul(symbol.c_str() + 2, &pszName, 10);
    return std::string(pszName).substr(0, uLength);
}

std::vector<std::string> NeededFunctions(LLVMModuleRef hModule)
{
    std::vector<std::string> names;
    for (LLVMValueRef hFunction : Functions(hModule)) {
        const std::string name = NameOf(hFunction);
        if (LLVMIsDeclaration(hFunction) && LLVMGetFirstUse(hFunction) && !LLVMGetIntrinsicID(hFunction) &&
            name != kPrintf && name != kSamplerLiteral)
            names.push_back(name);
    }
    return names;
}

void RequireDefinitions(LLVMModuleRef hModule, const std::vector<std::string>& names)
{
    bool bMissing = false;
    for (const std::string& name : names) {
        if (LLVMIsDeclaration(LLVMGetNamedFunction(hModule, name.c_str()))) {
            std::fprintf(stderr, "error: function '%s' is not defined or not supported\n", PlainName(name).c_str());
            bMissing = true;
        }
    }
    if (bMissing)
        std::exit(EXIT_FAILURE);
}

} // namespace

LLVMModuleRef LinkModules(const std::vector<std::string>& paths)
{
    LLVMModuleRef hModule = ReadModule(paths.front());
    for (size_t i = 1; i < paths.size(); ++i)
        LinkInto(hModule, ReadModule(paths[i]));
    if (LLVMVerifyModule(hModule, LLVMPrintMessageAction, nullptr))
        Fail("the intermediate code is malformed");
    return hModule;
}

ProgramData LinkBuiltins(LLVMModuleRef hModule, const std::string& path)
{
    // With its variables in registers, a kernel shows which of its arguments it uses.
    PrepareSPIRModule(hModule);
    RunPasses(hModule, "always-inline,function(sroa),globaldce");
    LLVMModuleRef hBuiltins = ReadModule(path, Loading::Lazy);
    CallBuiltinsAsClangDoes(hModule, hBuiltins);
    ProgramData sData = LayOutProgramVariables(hModule);
    const std::vector<std::string> needed = NeededFunctions(hModule);

    // The linker takes a link-once function only when something calls it.
    for (LLVMValueRef hFunction : Functions(hBuiltins)) {
        if (!LLVMIsDeclaration(hFunction) && LLVMGetLinkage(hFunction) == LLVMExternalLinkage &&
            !NameOf(hFunction).starts_with(kHelperPrefix))
            LLVMSetLinkage(hFunction, LLVMLinkOnceODRLinkage);
    }
    LinkInto(hModule, hBuiltins);
    RequireDefinitions(hModule, needed);
    return sData;
}

} // namespace sim::cvx
