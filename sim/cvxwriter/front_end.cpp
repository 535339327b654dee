// The stand-in compiler front end. Clang compiles OpenCL C to bitcode, which is the intermediate code; cvxtool links it
// and compiles each kernel for the machine that runs the stand-in device; lld makes a shared object of that.
#include "common/services/host_memory.h"
#include "sim/cvxwriter/options.h"
#include "sim/cvxwriter/records.h"
#include "sim/cvxwriter/specialisation.h"
#include "sim/cvxwriter/validation.h"
#include "sim/cvxwriter/workspace.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sstream>

namespace sim::cvx {
namespace {

using Command = std::vector<std::string>;

// SPIR-V starts with the word 0x07230203, and these are its bytes in little-endian order. A module
// in the other byte order matches neither magic, and Compile would hand it to clang as source.
constexpr std::string_view kSPIRVMagic = "\x03\x02\x23\x07";
constexpr std::string_view kBitcodeMagic = "BC\xC0\xDE";

// The tool and the built-ins lie in a folder beside the library. The driver may still compile on its own threads while
// the process runs its exit handlers, so the name lies in static storage that nothing destroys; it owns no heap memory,
// which would be lost once the library is unloaded.
std::string SupportPath(std::string_view name)
{
    // The folder's parent is cut to PATH_MAX below, so parent and leaf together fit. No NUL is
    // stored, since the view carries the length.
    constexpr std::string_view kLeaf = "cvxwriter/";
    static char s_acFolder[PATH_MAX + kLeaf.size()];
    // The first call works the folder out, and the language makes other threads wait for it. Later
    // calls only append a name.
    static const std::string_view folder = [&] {
        Dl_info sInfo{};
        // Any function of this library would do here. Its address leads dladdr to the file that
        // the code was loaded from.
        dladdr(reinterpret_cast<void*>(&ParseOptions), &sInfo);
        // Following symbolic links gives the folder of the real file. If realpath fails, the name
        // that the loader knows is used as it is.
        const std::unique_ptr<char, decltype(&std::free)> pszLibrary(realpath(sInfo.dli_fname, nullptr), std::free);
        const std::string_view library = pszLibrary ? pszLibrary.get() : sInfo.dli_fname;
        // Keeps everything up to the last slash: /opt/x/lib.so gives /opt/x/, and the folder
        // becomes /opt/x/cvxwriter/. Without a slash, rfind answers npos, which plus 1 wraps to 0,
        // so the parent is empty and the folder is relative.
        const std::string_view parent = library.substr(0, library.rfind('/') + 1).substr(0, PATH_MAX);
        parent.copy(s_acFolder, parent.size());
        kLeaf.copy(s_acFolder + parent.size(), kLeaf.size());
        return std::string_view(s_acFolder, parent.size() + kLeaf.size());
    }();
    return std::string(folder).append(name);
}

// The device's extensions and features, as the driver reports them with or without double precision.
std::string FeatureFolder(const OCL_CompileOptionsBlock& sBlock)
{
    // The slash at the end lets callers append a file name directly.
    return SupportPath(sBlock.sSettings.uSwitches.Any(OCL_CompileSwitch::DoublePrecision) ? "fp1/" : "fp0/");
}

std::string_view IntermediateOf(const OCL_CompiledProgram& sProgram)
{
    // A view into the program's own block, so it holds only as long as the program keeps that
    // block.
    return {reinterpret_cast<const char*>(sProgram.pIntermediate), sProgram.uIntermediateSize};
}

template <typename Description>
Description Parse(Workspace& workspace, const std::string& bytes)
{
    Description description;
    // The fields are read in the order in which Fields lists them, so library and tool must be
    // built from the same description. Running out of bytes early sets the stream's fail state,
    // which Transfer answers as false.
    if (!Transfer(std::istringstream(bytes), description))
        workspace.Fail("the tool's answer is incomplete");
    return description;
}

void WriteHeaders(Workspace& workspace, const OCL_CompileOptionsBlock& sBlock)
{
    for (uint32_t i = 0; i < sBlock.uHeaderCount; ++i) {
        const std::string name = sBlock.ppszHeaderNames[i];
        // The added slash also catches a name that starts by going up: ../a.h becomes /../a.h and
        // is refused, while a..b/c.h passes.
        if (('/' + name).find("/../") != std::string::npos)
            workspace.Fail("header name '" + name + "' leaves its folder");
        workspace.Write("include/" + name, {sBlock.ppHeaderSources[i], sBlock.puHeaderLengths[i]});
    }
}

// The source comes through standard input, so that no temporary name gets into the bitcode and its cache key.
std::string CompileSource(Workspace& workspace, const OCL_CompileOptionsBlock& sBlock, const Options& sOptions,
                          std::string_view source)
{
    // The headers have to be on disk before clang runs, because -I points it at them.
    WriteHeaders(workspace, sBlock);
    const std::string features = FeatureFolder(sBlock);
    const std::string output = workspace.Path("object.bc");
    // With -O2 clang emits code that may be optimised later, and -disable-llvm-passes, added
    // below, keeps it from running those passes itself. At -O0 it would mark every function as not
    // to be optimised.
    Command command{CVX_CLANG, "-x", "cl", "-target", "spir64", "-cl-kernel-arg-info", "-O2", "-ffp-contract=off"};
    command.insert(command.end(), {"-Xclang", "-disable-llvm-passes", "-fno-crash-diagnostics", "-c", "-emit-llvm"});
    // The whole content of the extensions file goes to clang as one argument. The included files
    // are read in the order given, so each may use what the ones before it define.
    command.insert(command.end(), {"-Xclang", workspace.Read(features + "extensions"), "-cl-no-stdinc", "-Xclang",
                                   "-fdeclare-opencl-builtins", "-include", "opencl-c-base.h", "-include",
                                   features + "macros.h", "-include", SupportPath("declarations.h")});
    // OpenCL writes a version as three digits, so 300 means 3.0.
    command.insert(command.end(), {"-D__OPENCL_VERSION__=300", "-D__EMBEDDED_PROFILE__=1", "-D__IMAGE_SUPPORT__=1"});
    command.push_back("-Wno-format"); // without doubles, clang objects to every float that is printed
    command.push_back("-I" + workspace.Path("include"));
    // Clang searches include folders in the order given, so a folder from the program's own -I
    // comes after the workspace's headers.
    command.insert(command.end(), sOptions.forClang.begin(), sOptions.forClang.end());
    // The lone dash makes clang read standard input. With no file name to judge by, it needs the
    // -x cl above to know the language.
    command.insert(command.end(), {"-o", output, "-"});
    return workspace.Run(command, output, workspace.Write("source.cl", source));
}

// The specialisation constants of a SPIR-V module, from the translator's listing of them.
std::vector<OCL_SpecConstant> SpecConstantsOf(Workspace& workspace, const std::string& module)
{
    std::istringstream lines(workspace.Print({CVX_LLVM_SPIRV, "--spec-const-info", module}));
    std::vector<OCL_SpecConstant> constants;
    OCL_SpecConstant sConstant{};
    for (std::string line; std::getline(lines, line);) {
        // Only a line that yields both numbers counts, and every other line of the listing is
        // skipped. The line "Spec const id = 7, size in bytes = 4" gives the constant {7, 4}.
        if (std::sscanf(line.c_str(), "Spec const id = %u, size in bytes = %u", &sConstant.uId, &sConstant.uSize) == 2)
            constants.push_back(sConstant);
    }
    return constants;
}

// SPIR-V becomes the bitcode that clang would have made of the OpenCL C that it was made from. The translator trusts
// its input: on an invalid module it may crash, never end, or make code that does, so the validator sees it first.
std::string TranslateSPIRV(Workspace& workspace, const OCL_CompileOptionsBlock& sBlock, std::string_view input)
{
    const std::string module = workspace.Write("module.spv", input);
    ValidateSPIRV(workspace, module, input, workspace.Read(FeatureFolder(sBlock) + "extensions"));
    const std::span<const OCL_SpecConstValue> values(sBlock.psSpecConstValues, sBlock.uSpecConstCount);
    // Specialise expects a module that has passed the validator, so it comes after that step.
    // Without values the translator reads the module as it was written.
    const std::string specialised =
        values.empty() ? module : workspace.Write("specialised.spv", Specialise(input, values));
    const std::string output = workspace.Path("object.bc");
    return workspace.Run({CVX_LLVM_SPIRV, "-r", "--spirv-target-env=CL2.0", "-o", output, specialised}, output);
}

std::string Compile(Workspace& workspace, const OCL_CompileOptionsBlock& sBlock)
{
    // The options are parsed before the kind of input is known. A bad option is therefore refused
    // for SPIR-V and bitcode too, although only source makes use of the parsed ones.
    const Options sOptions = ParseOptions(sBlock.pszOptions);
    const std::string_view input(static_cast<const char*>(sBlock.pvInput), sBlock.uInputSize);
    if (input.starts_with(kSPIRVMagic))
        return TranslateSPIRV(workspace, sBlock, input);
    // Bitcode is passed on unchanged, and whatever carries neither magic is taken for source.
    return input.starts_with(kBitcodeMagic) ? std::string(input) : CompileSource(workspace, sBlock, sOptions, input);
}

void Link(Workspace& workspace, const OCL_CompileOptionsBlock& sBlock, const std::vector<std::string_view>& modules)
{
    const bool bLibrary = ParseOptions(sBlock.pszOptions).bCreateLibrary;
    const std::string bitcode = workspace.Path("linked.bc");
    const std::string description = workspace.Path("program");
    const std::string tool = SupportPath("cvxtool");
    // A library has the linked bitcode as its only output. An executable also gets the built-ins
    // linked in, and a description of its kernels and data.
    Command command = bLibrary ? Command{tool, "library", bitcode}
                               : Command{tool, "executable", description, bitcode, SupportPath("builtins.bc")};
    // Numbered names keep the inputs apart, and the command lists them in the caller's order.
    for (size_t i = 0; i < modules.size(); ++i)
        command.push_back(workspace.Write("input" + std::to_string(i) + ".bc", modules[i]));

    if (bLibrary) {
        // A library gets no kernel records; those are filled in once it is linked into an
        // executable.
        SetIntermediate(*sBlock.psOutput, workspace.Run(command, bitcode), OCL_BinaryType::Library);
        return;
    }
    // This one run of the tool writes both the description and the bitcode, so it has to come
    // before the bitcode is read below.
    const auto sProgram = Parse<LinkedProgram>(workspace, workspace.Run(command, description));
    SetIntermediate(*sBlock.psOutput, workspace.Read(bitcode), OCL_BinaryType::Executable);
    SetKernels(*sBlock.psOutput, sProgram.kernels, sBlock.sSettings);
    SetProgramData(*sBlock.psOutput, sProgram.sData);
}

// What finalising yields: the tool's account of registers and memory, and the bytes of the shared
// object. SetCode needs both.
struct FinalisedKernel {
    KernelLayout sLayout;
    std::string sharedObject;
};

// Works in two steps: cvxtool makes an object file and its layout from the program's bitcode, then
// lld turns the object into a shared object. An empty entry in the known arguments means that the
// value is read at run time.
FinalisedKernel Finalise(Workspace& workspace, const OCL_CompiledProgram& sProgram, const char* pszName,
                         KnownArguments known)
{
    // The tool gets the values in the form that Archive gives a vector of strings. An empty entry
    // and a four-byte one take 28 bytes: a count of 8, a length of 8, another length of 8, and the
    // 4 bytes.
    std::stringbuf knownBytes;
    Transfer(std::ostream(&knownBytes), known);

    const std::string layout = workspace.Path("layout");
    const std::string object = workspace.Path("kernel.o");
    const std::string description = workspace.Run({SupportPath("cvxtool"), "finalise", layout, object, CVX_TRIPLE,
                                                   workspace.Write("program.bc", IntermediateOf(sProgram)), pszName,
                                                   workspace.Write("known", knownBytes.view())},
                                                  layout);

    const std::string shared = workspace.Path("kernel.so");
    // Braces evaluate from left to right, so the layout is parsed before lld starts. With -z defs
    // a symbol that nothing defines fails here, at the link, instead of when the kernel is loaded
    // or run.
    return {Parse<KernelLayout>(workspace, description),
            workspace.Run({CVX_LLD, "-shared", "-s", "-Bsymbolic", "-z", "defs", "--as-needed", "--threads=1", "-o",
                           shared, object, CVX_RUNTIME_LIBRARIES},
                          shared)};
}

KnownArguments ValuesOf(const OCL_RecompileRequest& sRequest)
{
    KnownArguments known;
    for (const OCL_ArgSpecialisation& sArg : std::span(sRequest.psArgs, sRequest.uArgCount)) {
        // Each argument gets an entry, even if it stays empty, because the position in the list is
        // the argument's index. If only the second of three has a value, the list is empty, bytes,
        // empty.
        known.emplace_back();
        if (sArg.Holds() && sArg.eKind == OCL_SpecialisationKind::Value)
            known.back().assign(reinterpret_cast<const char*>(sArg.pValue), sArg.uLength);
    }
    return known;
}

// Runs one call's work in a workspace of its own, and hands the log to the program when one is given.
OCL_CompilerResult Guarded(OCL_CompiledProgram* psLogOwner, auto work)
{
    OCL_CompilerResult eResult = OCL_CompilerResult::Success;
    const bool bHadMemory = TryAllocating([&] {
        Workspace workspace;
        std::string log;
        // The failures are caught inside the workspace's scope, so that its log can still be
        // copied after a step has failed.
        try {
            work(workspace);
        } catch (const StepFailed&) {
            eResult = OCL_CompilerResult::BadProgram;
        } catch (const BadOption& sBad) {
            eResult = OCL_CompilerResult::BadOptions;
            log = "error: invalid option '" + sBad.option + "'\n";
        }
        // Reached after success and failure alike. The line about a bad option comes before
        // whatever the tools wrote.
        if (psLogOwner)
            psLogOwner->pszBuildLog = CopyBytes(log + workspace.Log());
    });
    // Lack of memory outranks the other results, since copying the log may run out after the work
    // itself has ended.
    return bHadMemory ? eResult : OCL_CompilerResult::OutOfMemory;
}

} // namespace
} // namespace sim::cvx

using namespace sim::cvx;

OCL_CompilerResult OCLCompileProgram(const OCL_CompileOptionsBlock* psBlock)
{
    return Guarded(psBlock->psOutput, [&](Workspace& workspace) {
        // Compile finishes before the output's bitcode is touched, so a failed compile sets no
        // intermediate code.
        SetIntermediate(*psBlock->psOutput, Compile(workspace, *psBlock), OCL_BinaryType::Object);
    });
}

OCL_CompilerResult OCLLinkProgram(const OCL_CompileOptionsBlock* psBlock)
{
    return Guarded(psBlock->psOutput, [&](Workspace& workspace) {
        std::vector<std::string_view> modules;
        for (const OCL_CompiledProgram* psInput : psBlock->LinkInputs()) {
            // The views point into the input programs, which have to stay unchanged until Link has
            // written them to files.
            modules.push_back(IntermediateOf(*psInput));
            workspace.AddToLog(psInput->pszBuildLog ? psInput->pszBuildLog : ""); // keeps the compile's warnings
        }
        Link(workspace, *psBlock, modules);
    });
}

OCL_CompilerResult OCLBuildProgram(const OCL_CompileOptionsBlock* psBlock)
{
    // The list holds a view of the string that Compile returns. That temporary lives until the end
    // of the full expression, and so through the whole of Link.
    return Guarded(psBlock->psOutput,
                   [&](Workspace& workspace) { Link(workspace, *psBlock, {Compile(workspace, *psBlock)}); });
}

OCL_CompilerResult OCLFinaliseKernel(OCL_CompiledProgram* psProgram, uint32_t uKernelIndex)
{
    // No log is handed over, so a failure shows only in the result. The index must be below the
    // program's kernel count.
    return Guarded(nullptr, [&](Workspace& workspace) {
        OCL_CompiledKernel& sKernel = psProgram->psKernels[uKernelIndex];
        const FinalisedKernel sFinal = Finalise(workspace, *psProgram, sKernel.pszKernelName, {});
        SetCode(sKernel, sFinal.sLayout, sFinal.sharedObject);
    });
}

OCL_CompilerResult OCLRecompileKernel(const OCL_CompileOptionsBlock* psBlock, const OCL_RecompileRequest* psRequest)
{
    // The output record is also the input: it must already hold the bitcode that Finalise reads.
    OCL_CompiledProgram& sOutput = *psBlock->psOutput;
    return Guarded(&sOutput, [&](Workspace& workspace) {
        const FinalisedKernel sFinal = Finalise(workspace, sOutput, psRequest->pszKernelName, ValuesOf(*psRequest));
        sOutput.eBinaryType = OCL_BinaryType::Executable;
        // The record is expected to have no kernels yet, so that this single one lands at index 0,
        // where SetCode then fills it in.
        SetKernels(sOutput, std::span(&sFinal.sLayout.sSignature, 1), psBlock->sSettings);
        SetCode(sOutput.psKernels[0], sFinal.sLayout, sFinal.sharedObject);
    });
}

OCL_CompilerResult OCLGetSPIRVSpecConstInfo(const void* pvIL, size_t uSize, uint32_t* puCount,
                                            OCL_SpecConstant** ppsConstants)
{
    *puCount = 0;
    *ppsConstants = nullptr;
    return Guarded(nullptr, [&](Workspace& workspace) {
        const std::vector<OCL_SpecConstant> constants =
            SpecConstantsOf(workspace, workspace.Write("module.spv", {static_cast<const char*>(pvIL), uSize}));
        // A module without constants is a success, and leaves the count at zero and the pointer
        // null.
        if (constants.empty())
            return;
        auto* psCopy = static_cast<OCL_SpecConstant*>(std::malloc(constants.size() * sizeof(OCL_SpecConstant)));
        // Thrown so that Guarded answers OutOfMemory. The caller's pointer and count are set only
        // after this, so they never describe a block that was not made.
        if (!psCopy)
            throw std::bad_alloc();
        std::ranges::copy(constants, psCopy);
        *ppsConstants = psCopy;
        *puCount = static_cast<uint32_t>(constants.size());
    });
}

void OCLFreeSPIRVSpecConstInfo(OCL_SpecConstant* psConstants)
{
    // The block came from malloc. A null pointer, the answer for a module without constants, is
    // accepted as well.
    std::free(psConstants);
}
