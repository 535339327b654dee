// The host program that does the front end's work on LLVM bitcode, which keeps LLVM out of the application's process.
// The log goes to standard error, and the first file named is written last and only on success.
//
//   cvxtool library    <bitcode out> <bitcode>...
//   cvxtool executable <program out> <bitcode out> <built-ins> <bitcode>...
//   cvxtool finalise   <layout out> <object out> <triple> <bitcode> <kernel> <known arguments>
#include "sim/cvxwriter/tool/steps.h"

#include <llvm-c/BitWriter.h>

#include <fstream>

namespace sim::cvx {
namespace {

using Arguments = std::vector<std::string>;

void WriteBitcode(LLVMModuleRef hModule, const std::string& path)
{
    if (LLVMWriteBitcodeToFile(hModule, path.c_str()))
        Fail("cannot write " + path);
}

void WriteDescription(auto& description, const std::string& path)
{
    if (!Transfer(std::ofstream(path, std::ios::binary), description))
        Fail("cannot write " + path);
}

void MakeLibrary(const Arguments& args)
{
    WriteBitcode(LinkModules({args.begin() + 1, args.end()}), args[0]);
}

void MakeExecutable(const Arguments& args)
{
    LLVMModuleRef hModule = LinkModules({args.begin() + 3, args.end()});
    LinkedProgram sProgram{.sData = LinkBuiltins(hModule, args[2])};
    for (LLVMValueRef hFunction : Functions(hModule)) {
        if (IsKernel(hFunction))
            sProgram.kernels.push_back(DescribeKernel(hFunction));
    }
    WriteBitcode(hModule, args[1]);

    // Finalising may come much later, when nobody would see its log.
    RewritePrintf(hModule);
    WriteDescription(sProgram, args[0]);
}

void Finalise(const Arguments& args)
{
    KnownArguments known;
    if (!Transfer(std::ifstream(args[5], std::ios::binary), known))
        Fail("cannot read " + args[5]);

    LLVMModuleRef hModule = ReadModule(args[3]);
    KernelLayout sLayout = FinaliseKernel(hModule, args[4], known);
    sLayout.uPrivateBytes = EmitObject(hModule, args[2], args[1]);
    WriteDescription(sLayout, args[0]);
}

struct Command {
    std::string_view name;
    size_t uLeastArguments;
    void (*pfnRun)(const Arguments&);
};

constexpr Command kCommands[] = {
    {"library", 2, MakeLibrary},
    {"executable", 4, MakeExecutable},
    {"finalise", 6, Finalise},
};

} // namespace
} // namespace sim::cvx

int main(int argc, char** argv)
{
    using namespace sim::cvx;
    for (const Command& command : kCommands) {
        if (static_cast<size_t>(argc) >= 2 + command.uLeastArguments && argv[1] == command.name) {
            command.pfnRun({argv + 2, argv + argc});
            return 0;
        }
    }
    Fail("unknown command");
}
