/*
 * Implements the compiler's entry points by turning the records in the Script into compiled
 * programs, and notes there what the driver asked for. Compiling only passes the input on, linking
 * lists the kernels and the program's data, and finalising gives a kernel its code. A recompile
 * makes a program of one kernel and finalises it in the same call. Each step returns the result
 * that the script sets for it. All kernels share one object file, so they differ only in their
 * records and constants.
 */
#include "tests/support/scripted_front_end/script.h"

#include "sim/cvxwriter/records.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace sim::cvx;
using enum OCL_CompilerResult;

namespace scripted {
namespace {

// Copies the bytes as they are, so T must be trivially copyable; pointers inside the items are
// shared, not followed.
template <typename T>
T* CopyArray(const std::vector<T>& items)
{
    return reinterpret_cast<T*>(CopyBytes({reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T)}));
}

KernelSignature SignatureOf(const Kernel& sKernel)
{
    KernelSignature sSignature{.name = sKernel.name, .args = {{PointerArg(OCL_AddressSpace::Global), "uint*", "out"}}};
    // The buffer is already in the list, so the first further argument is named arg1.
    for (const OCL_KernelArgInfo& sInfo : sKernel.furtherArgs)
        sSignature.args.push_back({sInfo, "type", "arg" + std::to_string(sSignature.args.size())});
    return sSignature;
}

// The name must be one of the script's kernels, since the result of the search is used unchecked.
// Of two kernels with one name, the first is found.
const Kernel& KernelNamed(std::string_view name)
{
    return *std::ranges::find(TheScript().kernels, name, &Kernel::name);
}

// Runs once when the program is linked and again each time the kernel is finalised, so an edit
// must bear being repeated. It has to set fields rather than, say, add to them.
void Edit(OCL_CompiledKernel& sEntry)
{
    if (const auto& edit = KernelNamed(sEntry.pszKernelName).edit)
        edit(sEntry);
}

void Finalise(OCL_CompiledKernel& sEntry, uint32_t uRecompileNumber)
{
    using enum OCL_ConstantKind;
    const Kernel& sKernel = KernelNamed(sEntry.pszKernelName);
    KernelLayout sLayout{.samplers = sKernel.samplers, .printfFormats = sKernel.printfFormats};
    // The order is what the kernel's code in register_dump.cpp expects: two registers for the
    // buffer's address, one for the count, then the values to copy. The recompile number is the
    // first of these, hence the + 1: with two constants the count is 3.
    sLayout.constants = {{Argument, 0, 0},
                         {Argument, 0, 1},
                         {CompileTimeStatic, static_cast<uint32_t>(sKernel.constants.size() + 1)},
                         {CompileTimeStatic, uRecompileNumber}};
    sLayout.constants.insert(sLayout.constants.end(), sKernel.constants.begin(), sKernel.constants.end());

    std::ostringstream object;
    // The padding follows the object's own bytes, so it makes the code larger without changing
    // what runs.
    object << std::ifstream(KERNEL_OBJECT, std::ios::binary).rdbuf() << std::string(sKernel.uCodePadding, '\0');
    SetCode(sEntry, sLayout, object.view());

    std::vector<OCL_SpilledConstant> spilled;
    for (const std::string& bytes : sKernel.spilledConstants)
        spilled.push_back({0, static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(CopyBytes(bytes))});
    sEntry.psSpilledConstants = CopyArray(spilled);
    sEntry.uSpilledConstantCount = static_cast<uint32_t>(spilled.size());
    // Comes last, so that the edit has the final word over the fields filled in above.
    Edit(sEntry);
}

void FillExecutable(const OCL_CompileOptionsBlock& sBlock)
{
    const Script& sScript = TheScript();
    OCL_CompiledProgram& sProgram = *sBlock.psOutput;
    SetIntermediate(sProgram, "linked", OCL_BinaryType::Executable);
    // Sized beforehand, as transform writes over existing elements and adds none.
    std::vector<KernelSignature> signatures(sScript.kernels.size());
    std::ranges::transform(sScript.kernels, signatures.begin(), SignatureOf);
    SetKernels(sProgram, signatures, sBlock.sSettings);
    std::ranges::for_each(sProgram.Kernels(), Edit);

    sProgram.pGlobalData = reinterpret_cast<uint8_t*>(CopyBytes(sScript.globalData));
    sProgram.uGlobalDataSize = static_cast<uint32_t>(sScript.globalData.size());
    sProgram.puRelocations = CopyArray(sScript.relocations);
    sProgram.uRelocationCount = static_cast<uint32_t>(sScript.relocations.size());
    // Every linked program carries this one record, whatever the script says.
    sProgram.psNamedRecords = CopyArray<OCL_NamedRecord>({{CopyBytes("record"), {1, 2, 3}}});
    sProgram.uNamedRecordCount = 1;
}

} // namespace

Script& TheScript()
{
    static Script& sScript = *new Script; // the driver's exit handler may still call
    return sScript;
}

OCL_KernelArgInfo ValueArg(uint32_t uElementSize, uint32_t uElementCount)
{
    return {
        .uElementSize = uElementSize, .uElementCount = uElementCount, .bUsed = true, .eKind = OCL_KernelArgKind::Plain};
}

OCL_KernelArgInfo PointerArg(OCL_AddressSpace eSpace)
{
    // A pointer is passed as a plain value of pointer size, and only the fields below mark it as
    // one.
    OCL_KernelArgInfo sInfo = ValueArg(sizeof(void*));
    sInfo.bIsPointer = true;
    sInfo.eAddressSpace = eSpace;
    return sInfo;
}

OCL_KernelArgInfo OpaqueArg(OCL_KernelArgKind eKind)
{
    OCL_KernelArgInfo sInfo = ValueArg(sizeof(void*));
    sInfo.eKind = eKind;
    return sInfo;
}

} // namespace scripted

using namespace scripted;

OCL_CompilerResult OCLCompileProgram(const OCL_CompileOptionsBlock* psBlock)
{
    Script& sScript = TheScript();
    // The options and values are noted before the callback runs, so duringCompile can already look
    // at them.
    sScript.lastOptions = psBlock->pszOptions;
    sScript.lastSpecValues.assign(psBlock->psSpecConstValues, psBlock->psSpecConstValues + psBlock->uSpecConstCount);
    if (sScript.duringCompile)
        sScript.duringCompile();
    SetIntermediate(*psBlock->psOutput, {static_cast<const char*>(psBlock->pvInput), psBlock->uInputSize},
                    OCL_BinaryType::Object);
    // The log is set whatever the result, so a failed compile has one too.
    psBlock->psOutput->pszBuildLog = CopyBytes("compile log");
    return sScript.eCompileResult;
}

OCL_CompilerResult OCLLinkProgram(const OCL_CompileOptionsBlock* psBlock)
{
    // Counts failed links as well, and builds, which come through here.
    ++TheScript().uLinks;
    psBlock->psOutput->pszBuildLog = CopyBytes("link log");
    if (TheScript().eLinkResult == Success)
        FillExecutable(*psBlock);
    return TheScript().eLinkResult;
}

OCL_CompilerResult OCLBuildProgram(const OCL_CompileOptionsBlock* psBlock)
{
    return OCLLinkProgram(psBlock);
}

OCL_CompilerResult OCLFinaliseKernel(OCL_CompiledProgram* psProgram, uint32_t uKernelIndex)
{
    if (TheScript().eFinaliseResult == Success)
        Finalise(psProgram->psKernels[uKernelIndex], 0);
    // On a failure the kernel is left as linking made it.
    return TheScript().eFinaliseResult;
}

OCL_CompilerResult OCLRecompileKernel(const OCL_CompileOptionsBlock* psBlock, const OCL_RecompileRequest* psRequest)
{
    Script& sScript = TheScript();
    Recompile sSeen{{}, psRequest->bGlobalSizesMatch, psRequest->sWorkSizes};
    for (const OCL_ArgSpecialisation& sArg : std::span(psRequest->psArgs, psRequest->uArgCount))
        sSeen.assumed.push_back(sArg.Holds() ? std::string(reinterpret_cast<const char*>(sArg.pValue), sArg.uLength)
                                             : "");
    // Noted before the result is looked at, so a refused recompile takes a number too: if the
    // first is refused, the second makes code with the number 2. Numbers begin at 1, because 0
    // stands for the ordinary kernel.
    sScript.recompiles.push_back(sSeen);

    if (sScript.eRecompileResult == Success) {
        const KernelSignature sSignature = SignatureOf(KernelNamed(psRequest->pszKernelName));
        // The new program holds just the requested kernel, so it is at index 0 whatever its place
        // in the script.
        SetKernels(*psBlock->psOutput, {&sSignature, 1}, psBlock->sSettings);
        Finalise(psBlock->psOutput->psKernels[0], static_cast<uint32_t>(sScript.recompiles.size()));
    }
    return sScript.eRecompileResult;
}

OCL_CompilerResult OCLGetSPIRVSpecConstInfo(const void*, size_t, uint32_t* puCount, OCL_SpecConstant** ppsConstants)
{
    *ppsConstants = CopyArray(TheScript().specConstants);
    *puCount = static_cast<uint32_t>(TheScript().specConstants.size());
    return Success;
}

void OCLFreeSPIRVSpecConstInfo(OCL_SpecConstant* psConstants)
{
    // Releases the array that OCLGetSPIRVSpecConstInfo made through CopyArray, so CopyBytes must
    // go on returning memory that free accepts.
    std::free(psConstants);
}
