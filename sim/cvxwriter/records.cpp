/*
 * Copies the compiler's results into the plain records that the driver reads, each text or array
 * in a block of its own. The blocks come zeroed, and where a record counts its items one by one,
 * the order of the steps keeps the count true to what exists when memory runs out half-way. The
 * set-up of a kernel has two stages: its signature is filled in when the program is linked, its
 * code when the kernel is finalised.
 */
#include "sim/cvxwriter/records.h"

#include "common/services/arithmetic.h"
#include "sim/compute/kernel_abi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sim::cvx {
namespace {

// The code is native, so this only has to look plausible to the driver.
constexpr uint32_t kTempCount = 16;

// Asks for at least one element, so that a null pointer can only mean that memory ran out. The
// zeroes matter: a pointer that was not reached yet stays null.
template <typename T>
T* Allocate(size_t uCount)
{
    void* pvBlock = std::calloc(std::max<size_t>(uCount, 1), sizeof(T));
    if (!pvBlock)
        throw std::bad_alloc();
    return static_cast<T*>(pvBlock);
}

// An earlier attempt that ran out of memory may have left an array behind.
template <typename T>
void SetArray(T*& psArray, uint32_t& uCount, const std::vector<T>& items)
{
    // The copy is made before the old array goes. If this throws, the record keeps its earlier
    // array and count.
    T* psCopy = Allocate<T>(items.size());
    std::ranges::copy(items, psCopy);
    std::free(psArray);
    psArray = psCopy;
    uCount = static_cast<uint32_t>(items.size());
}

void SetPrintfFormats(OCL_CompiledKernel& sKernel, const std::vector<std::string>& formats)
{
    if (!sKernel.ppszPrintfFormats)
        sKernel.ppszPrintfFormats = Allocate<char*>(formats.size());
    // The loop variable is the record's own count, which rises only after a copy has succeeded. If
    // the third of three formats fails, the count stays at 2, and a later attempt goes on with the
    // third.
    for (uint32_t& i = sKernel.uPrintfFormatCount; i < formats.size(); ++i)
        sKernel.ppszPrintfFormats[i] = CopyBytes(formats[i]);
}

void SetSignature(OCL_CompiledKernel& sKernel, const KernelSignature& sSignature)
{
    sKernel.pszInternalName = CopyBytes(sSignature.name);
    sKernel.pszKernelName = CopyBytes(sSignature.name);
    sKernel.psArgs = Allocate<OCL_KernelArgInfo>(sSignature.args.size());
    for (const ArgDescription& sArg : sSignature.args) {
        // The count rises before the texts are copied, so an argument whose copy fails is already
        // part of the record.
        OCL_KernelArgInfo& sInfo = sKernel.psArgs[sKernel.uArgCount++];
        sInfo = sArg.sInfo;
        sInfo.pszTypeName = CopyBytes(sArg.typeName);
        sInfo.pszName = CopyBytes(sArg.name);
    }
    sKernel.auRequiredGroupSize = sSignature.auRequiredGroupSize;
    sKernel.auGroupSizeHint = sSignature.auGroupSizeHint;
    // Leaves the last byte alone, which is zero from the allocation. A longer hint is cut short.
    sSignature.vecTypeHint.copy(sKernel.acVecTypeHint.data(), sKernel.acVecTypeHint.size() - 1);

    // The runner hands out the ids. The option keeps the driver from replacing a local size of 1.
    constexpr std::array<uint16_t, 3> kAbsent{kOCLNoRegister, kOCLNoRegister, kOCLNoRegister};
    sKernel.sInputRegisters = {kAbsent, kAbsent, kAbsent};
    sKernel.uOptions = OCL_KernelOption::LocalId;
}

} // namespace

char* CopyBytes(std::string_view bytes)
{
    // The extra byte is already zero and becomes the terminating NUL. Empty input still gives a
    // block of one byte.
    char* pCopy = Allocate<char>(bytes.size() + 1);
    bytes.copy(pCopy, bytes.size());
    return pCopy;
}

void SetIntermediate(OCL_CompiledProgram& sProgram, std::string_view bitcode, OCL_BinaryType eType)
{
    sProgram.pIntermediate = reinterpret_cast<uint8_t*>(CopyBytes(bitcode));
    sProgram.uIntermediateSize = static_cast<uint32_t>(bitcode.size());
    sProgram.eBinaryType = eType;
}

void SetKernels(OCL_CompiledProgram& sProgram, std::span<const KernelSignature> kernels,
                const OCL_CompileSettings& sSettings)
{
    sProgram.psKernels = Allocate<OCL_CompiledKernel>(kernels.size());
    for (const KernelSignature& sSignature : kernels) {
        // Counted before it is filled, for the same reason as the arguments: blocks of a
        // half-filled kernel remain reachable through the record.
        OCL_CompiledKernel& sKernel = sProgram.psKernels[sProgram.uKernelCount++];
        SetSignature(sKernel, sSignature);
        if (sSettings.uFlags.Any(OCL_CompileFlag::KeepIntermediateText))
            sKernel.pszIntermediateText = CopyBytes(sSignature.text);
    }
}

void SetProgramData(OCL_CompiledProgram& sProgram, const ProgramData& sData)
{
    // Without writable variables the pointer, size and relocations stay as they are.
    if (sData.bytes.empty())
        return;
    SetArray(sProgram.puRelocations, sProgram.uRelocationCount, sData.relocations);
    sProgram.pGlobalData = reinterpret_cast<uint8_t*>(CopyBytes(sData.bytes));
    sProgram.uGlobalDataSize = static_cast<uint32_t>(sData.bytes.size());
}

void SetCode(OCL_CompiledKernel& sKernel, const KernelLayout& sLayout, std::string_view sharedObject)
{
    SetArray(sKernel.psConstantLoads, sKernel.uInRegisterConstantCount, sLayout.constants);
    SetArray(sKernel.piSamplers, sKernel.uSamplerCount, sLayout.samplers);
    SetPrintfFormats(sKernel, sLayout.printfFormats);
    sKernel.uRuntimeSlotCount = sKernel.uInRegisterConstantCount;

    // A kernel that needs more than 32 bits can tell is refused all the same.
    const auto uPrivateBytes = static_cast<uint32_t>(std::min<uint64_t>(sLayout.uPrivateBytes, UINT32_MAX));
    // The header tells the shared object's size, so that a reader can find its end in the joined
    // bytes.
    const KernelCodeHeader sHeader{kKernelCodeMagic, static_cast<unsigned>(sharedObject.size()),
                                   sLayout.uFlags.Any(CorvexHwFlag::UsesBarrier), uPrivateBytes};
    // The shared object follows the header without a gap, so it begins at offset
    // sizeof(KernelCodeHeader).
    std::string code(reinterpret_cast<const char*>(&sHeader), sizeof(sHeader));
    code += sharedObject;

    CorvexHwProgram& sHw = sKernel.sHw;
    sHw.uProgramType = CorvexProgramType::Compute;
    sHw.uFlags = sLayout.uFlags;
    sHw.uTempCount = kTempCount;
    sHw.uSharedRegisterCount = sKernel.uInRegisterConstantCount;
    sHw.uInstructionCount = sLayout.uInstructionCount;
    sHw.sCompute.uCycleCount = sLayout.uInstructionCount;
    // Rounded up to whole words: 5 bytes of local memory take 2.
    sHw.sCompute.uLocalMemoryDwords = DivCeil(sLayout.uLocalMemoryBytes, sizeof(uint32_t));
    sHw.sCompute.uPrivateBytes = uPrivateBytes;
    sHw.pCode = reinterpret_cast<uint8_t*>(CopyBytes(code));
    sHw.uCodeSize = static_cast<uint32_t>(code.size());
}

} // namespace sim::cvx
