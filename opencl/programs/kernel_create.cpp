/*
 * Turns one entry of a compiled program into a kernel that can be launched, either for a caller
 * that names it or as a variant of an existing kernel. Both ways look the entry up, pack a
 * KernelRequest and go through OCL_CreateKernel, which finalises the entry, describes it on the
 * host, places it in device memory and registers it with the program. A kernel made by name also
 * gets its children and a place in the context's registry; a variant gets neither.
 */
#include "opencl/programs/kernel_create.h"

#include "opencl/core/context.h"
#include "opencl/programs/analysis_file.h"
#include "opencl/programs/kernel_memory.h"
#include "opencl/programs/recompile.h"
#include "platform/hw/cdm_stream.h"

#include <algorithm>

namespace {

constexpr const char* kCaller = "OCL_CreateKernel";
constexpr uint32_t kTempsPerSlotLane = 1024;

// The request refers to the caller's program and build, so it must not outlive the call; Describe
// gives the kernel its own copy of the build.
struct KernelRequest {
    OCL_Program& sProgram;
    const ProgramBuild& sBuild;
    uint32_t uEntry;
    const OCL_Kernel* psSource = nullptr; // of a variant
    OCL_Kernel* psParent = nullptr;
};

// A whole work-group has to be resident at once, so the temporaries and the private memory of each work-item limit
// its size. A kernel whose work-items take more private memory than any may have is refused at launch.
uint32_t MaxWorkGroupSize(const OCL_CompiledKernel& sCompiled)
{
    const uint32_t uPrivateBytes = sCompiled.sHw.sCompute.uPrivateBytes;
    const uint32_t uLimit = uPrivateBytes
                                ? std::clamp(hw::CDM::kPrivateBytesPerGroup / uPrivateBytes, 1u, kMaxWorkGroupSize)
                                : kMaxWorkGroupSize;
    // Temporaries count in pairs, so an odd number is rounded up: 5 become 6, and 1024 / 6 gives
    // 170, hence 170 * kSubGroupSize work-items unless uLimit is lower.
    const uint32_t uTemps = (sCompiled.sHw.uTempCount + 1) / 2 * 2;
    if (!sCompiled.bLimitsWorkGroup || uTemps == 0)
        return uLimit;
    return std::min(kTempsPerSlotLane / uTemps * kSubGroupSize, uLimit);
}

cl_int Finalise(const KernelRequest& sRequest)
{
    OCL_CompiledProgram& sCompiled = *sRequest.sBuild.psCompiled;
    // Kernels made from the same compiled program share its entries, so a later one finds the work
    // already done.
    if (sCompiled.psKernels[sRequest.uEntry].IsFinalised())
        return CL_SUCCESS;
    const OCL_CompilerResult eResult = OCL_FinaliseKernel(sCompiled, sRequest.uEntry);
    if (eResult == OCL_CompilerResult::Success)
        return CL_SUCCESS;
    NJ_ERROR("%s: Unable to finalise the requested kernel", kCaller);
    return OCL_MapBuildResult(sRequest.sProgram, eResult, BuildStage::Link);
}

bool Allocate(const char* pszCaller, const char* pszWhat, auto step)
{
    const bool bAllocated = TryAllocating(step);
    if (!bAllocated)
        NJ_ERROR("%s: Unable to allocate memory for %s", pszCaller, pszWhat);
    return bAllocated;
}

// A variant gets no argValues, because a launch brings its own copies in the payload. It takes the
// source's access qualifiers by index, which relies on OCL_CreateKernelVariant having checked that
// both have equally many arguments.
bool OCL_CreateKernelArguments(OCL_Kernel& sKernel, const OCL_Kernel* psSource)
{
    const std::span<const OCL_KernelArgInfo> args = sKernel.psCompiled->Args();
    if (!Allocate(__func__, "arguments", [&] { sKernel.argInfos.assign(args.begin(), args.end()); }))
        return false;
    if (!psSource)
        return Allocate(__func__, "argument", [&] { sKernel.argValues.resize(args.size()); });

    for (size_t i = 0; i < args.size(); ++i)
        sKernel.argInfos[i].uAccessQualifier = psSource->argInfos[i].uAccessQualifier;
    return true;
}

cl_int Describe(OCL_Kernel& sKernel, const KernelRequest& sRequest)
{
    const std::span<const OCL_CompiledKernel> entries = sRequest.sBuild.psCompiled->Kernels();
    sKernel.psProgram = &sRequest.sProgram;
    sKernel.psCompiled = &entries[sRequest.uEntry];
    sKernel.uMaxWorkGroupSize = MaxWorkGroupSize(*sKernel.psCompiled);
    sKernel.bVariant = sRequest.psSource != nullptr;
    sKernel.psParent = sRequest.psParent;
    // One child entry anywhere in the build is enough to make a kernel without a parent count as a
    // parent, whether or not its own code enqueues.
    sKernel.bParent = !sRequest.psParent && std::ranges::any_of(entries, &OCL_CompiledKernel::bChildKernel);

    const bool bDescribed =
        Allocate(kCaller, "kernel meta data", [&] { sKernel.sBuild = sRequest.sBuild; }) &&
        Allocate(kCaller, "kernel name", [&] { sKernel.name = sKernel.psCompiled->pszKernelName; }) &&
        OCL_CreateKernelArguments(sKernel, sRequest.psSource);
    return bDescribed ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

cl_int PlaceInDeviceMemory(OCL_Kernel& sKernel)
{
    // The code has to be placed before the PDS program is written, since that is generated from
    // uMainAddress and uSharedUpdateAddress. The spilled buffers come before the constants, some
    // of which are of the kind SpilledConstantBuffer. The first non-zero code ends the sequence.
    for (const auto pfnStep :
         {OCL_CreateKernelLaunchBuffers, OCL_PlaceKernelCode, OCL_WriteKernelPDSProgram,
          OCL_CreateKernelSpilledConstants, OCL_CreateKernelConstants, OCL_CreateChildKernelControlStream}) {
        if (const cl_int iError = pfnStep(sKernel))
            return iError;
    }
    return CL_SUCCESS;
}

void TraceCreation(const OCL_Kernel& sKernel)
{
    const OCL_Device& sDevice = *sKernel.psProgram->psDevice;
    if (!(sDevice.uTraceSwitch & kTraceEndEvents))
        return;
    // The payload is two 32-bit words, the argument count and the name's length with its
    // terminator, then the name: "blur" with 3 arguments gives 3, 5 and five characters, 13 bytes
    // in all.
    const uint32_t auHead[] = {static_cast<uint32_t>(sKernel.argInfos.size()),
                               static_cast<uint32_t>(sKernel.name.size() + 1)};
    std::string payload(reinterpret_cast<const char*>(auHead), sizeof(auHead));
    payload.append(sKernel.name.c_str(), sKernel.name.size() + 1);
    OCL_WriteTraceEndEvent(sDevice, TraceId::CreateKernel, sKernel.sTraced.uId, OCL_Global().uKickCounter,
                           std::as_bytes(std::span(payload)));
}

// The kernel is in its program's registry, which keeps the program alive.
OCL_Ref<OCL_Kernel> OCL_CreateKernel(const KernelRequest& sRequest, cl_int& iError)
{
    iError = CL_OUT_OF_HOST_MEMORY;
    auto psKernel = TryNew<OCL_Kernel>();
    if (!psKernel)
        return {};
    // Build id 40 and entry 2 give 43; the added one keeps entry 0 from sharing the build's own
    // id. A variant is traced under its source's identity instead.
    psKernel->sTraced = {sRequest.sProgram.psDevice, sRequest.sBuild.uId + sRequest.uEntry + 1};
    if (sRequest.psSource)
        psKernel->sTraced = sRequest.psSource->sTraced;
    OCL_TraceAPIStart(TraceId::CreateKernel, psKernel->sTraced, "");

    // Each stage leaves its result in iError, and a non-zero one skips the rest. Finalising comes
    // first because the work-group limit and the placement read the properties of the generated
    // code.
    if ((iError = Finalise(sRequest)) || (iError = Describe(*psKernel, sRequest)) ||
        (iError = PlaceInDeviceMemory(*psKernel)))
        return {};
    OCL_WriteKernelAnalysis(*psKernel);
    if (!psKernel->bVariant && !psKernel->bParent && !psKernel->IsChild())
        OCL_CreateVariantRecord(*psKernel);
    TraceCreation(*psKernel);

    // Until the release below, the local pointer owns the kernel, so a failed insertion destroys
    // it together with the device memory it acquired.
    if (!sRequest.sProgram.sKernels.Insert(psKernel.get())) {
        iError = CL_OUT_OF_HOST_MEMORY;
        return {};
    }
    return OCL_Ref<OCL_Kernel>::Adopt(psKernel.release());
}

cl_int CreateChildren(OCL_Kernel& sParent)
{
    const std::span<const OCL_CompiledKernel> entries = sParent.sBuild.psCompiled->Kernels();
    // The list is indexed by entry number and stays null where the entry is no child kernel: with
    // children at entries 1 and 3 of 4, slots 0 and 2 are null.
    sParent.children.resize(entries.size());
    cl_int iError = CL_SUCCESS;
    for (uint32_t i = 0; i < entries.size() && iError == CL_SUCCESS; ++i) {
        if (entries[i].bChildKernel)
            sParent.children[i] = OCL_CreateKernel({*sParent.psProgram, sParent.sBuild, i, nullptr, &sParent}, iError);
    }
    return iError;
}

// Of several entries with one name the last counts.
std::optional<uint32_t> FindEntry(const OCL_CompiledProgram& sCompiled, std::string_view name)
{
    // The test precedes the decrement, so the unsigned index runs from uKernelCount - 1 down to 0,
    // and a program without kernels skips the loop.
    for (uint32_t i = sCompiled.uKernelCount; i-- != 0;) {
        if (sCompiled.psKernels[i].pszKernelName == name)
            return i;
    }
    return std::nullopt;
}

bool TakesSameValue(const OCL_KernelArgInfo& a, const OCL_KernelArgInfo& b)
{
    return a.eKind == b.eKind && a.bIsPointer == b.bIsPointer && a.bByValue == b.bByValue &&
           a.uElementSize == b.uElementSize && a.uElementCount == b.uElementCount;
}

} // namespace

OCL_Ref<OCL_Kernel> OCL_CreateKernelForName(OCL_Program& sProgram, const ProgramBuild& sBuild, std::string_view name,
                                            cl_int& iError)
{
    const std::optional<uint32_t> uEntry = FindEntry(*sBuild.psCompiled, name);
    if (!uEntry) {
        iError = CL_INVALID_KERNEL_NAME;
        return {};
    }
    OCL_Ref<OCL_Kernel> psKernel = OCL_CreateKernel({sProgram, sBuild, *uEntry}, iError);
    // If creation failed, iError is already non-zero, so neither the children nor the registration
    // below is tried. Children enter the program's registry but not the context's.
    if (psKernel && psKernel->bParent)
        iError = CreateChildren(*psKernel);
    if (iError == CL_SUCCESS && !sProgram.psContext->sKernels.Insert(psKernel.Get()))
        iError = CL_OUT_OF_HOST_MEMORY;
    return iError == CL_SUCCESS ? psKernel : OCL_Ref<OCL_Kernel>();
}

OCL_Ref<OCL_Kernel> OCL_CreateKernelVariant(CompiledProgramPtr psCompiled, const OCL_Kernel& sSource)
{
    // Variant keys have only 32 bits, so a stored program may belong to another kernel.
    const std::optional<uint32_t> uEntry = FindEntry(*psCompiled, sSource.name);
    // The comparison also fails when the counts differ. It matters because a launch hands the
    // values set on the source to the variant.
    if (!uEntry || !std::ranges::equal(psCompiled->psKernels[*uEntry].Args(), sSource.argInfos, TakesSameValue))
        return {};

    ProgramBuild sBuild = sSource.sBuild;
    sBuild.psCompiled = std::move(psCompiled);
    cl_int iError = CL_SUCCESS;
    return OCL_CreateKernel({*sSource.psProgram, sBuild, *uEntry, &sSource}, iError);
}
