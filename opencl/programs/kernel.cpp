#include "opencl/programs/kernel.h"

#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"
#include "opencl/programs/kernel_create.h"
#include "opencl/programs/variant_record.h"

namespace {

// Leaving the program's registry is what lets the program, and then the context, go.
ZOLSRV_ERROR OCL_FreeUnusedKernel(OCL_Kernel& sKernel)
{
    OCL_Program& sProgram = *sKernel.psProgram;
    sProgram.psContext->sKernels.Remove(&sKernel);
    if (!sProgram.sKernels.Remove(&sKernel)) {
        NJ_ERROR("Failed to remove kernel from program's kernel list.");
        return ZOLSRV_ERROR_RETRY;
    }
    delete &sKernel;
    return ZOLSRV_OK;
}

cl_kernel HandOut(OCL_Ref<OCL_Kernel> psKernel)
{
    if (psKernel) {
        psKernel->sApplicationRefs.Increment();
        OCL_IncrementLiveObjects();
    }
    return psKernel.Detach();
}

// Compiled objects and libraries have no kernels to launch, and a binary's program-scope variables exist only once it
// has been built. A kernel made while a build runs could not be launched, as the build may yet fail. The caller holds
// the program's mutex, under which a build begins.
bool CanMakeKernels(const OCL_Program& sProgram)
{
    const ProgramBuild& sBuild = sProgram.sBuild;
    return sProgram.iBuildStatus != CL_BUILD_IN_PROGRESS && sBuild.psCompiled &&
           sBuild.psCompiled->eBinaryType == OCL_BinaryType::Executable &&
           (sBuild.psCompiled->uGlobalDataSize == 0 || sBuild.psGlobalBuffer);
}

} // namespace

OCL_Kernel::OCL_Kernel() = default;
OCL_Kernel::~OCL_Kernel() = default;

bool OCL_IsKernelValid(OCL_Kernel* psKernel)
{
    if (!psKernel) {
        NJ_ERROR("Invalid NULL kernel handle.");
        return false;
    }
    const OCL_Registration eFound = OCL_FindInContexts(&OCL_Context::sKernels, psKernel);
    if (eFound == OCL_Registration::Absent)
        NJ_ERROR("OCL_IsKernelValid was not able to validate given pointer.");
    return eFound == OCL_Registration::Live;
}

OCL_Kernel* OCL_ValidKernel(cl_kernel hKernel, const char* pszMessage)
{
    if (OCL_IsKernelValid(FromHandle(hKernel)))
        return FromHandle(hKernel);
    NJ_ERROR("%s", pszMessage);
    return nullptr;
}

bool OCL_HasAttachedKernels(const OCL_Program& sProgram)
{
    return sProgram.sKernels.FindIf([](const OCL_Kernel& sKernel) { return sKernel.sApplicationRefs.Get() != 0; });
}

uint32_t OCL_ReleaseKernel(OCL_Kernel& sKernel)
{
    const uint32_t uCount = sKernel.sRefCount.Decrement();
    if (uCount == 0 && OCL_QueueFreeUnusedObject(&sKernel, OCL_TaskFunction<OCL_FreeUnusedKernel>) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue unused object", __func__);
    return uCount;
}

cl_kernel QAV_clCreateKernel(cl_program hProgram, const char* pszName, cl_int* piErrorCode)
{
    OCL_Program* psProgram = FromHandle(hProgram);
    if (!OCL_IsProgramValid(psProgram))
        return OCL_Fail(piErrorCode, CL_INVALID_PROGRAM);
    if (!pszName)
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);

    const ScopedLock lock(psProgram->sMutex);
    if (!CanMakeKernels(*psProgram))
        return OCL_Fail(piErrorCode, CL_INVALID_PROGRAM_EXECUTABLE);
    cl_int iError = CL_SUCCESS;
    const cl_kernel hKernel = HandOut(OCL_CreateKernelForName(*psProgram, psProgram->sBuild, pszName, iError));
    OCL_SetErrorCode(piErrorCode, iError);
    return hKernel;
}

cl_int QAV_clCreateKernelsInProgram(cl_program hProgram, cl_uint uRoom, cl_kernel* phKernels, cl_uint* puCountOut)
{
    const APITrace trace(TraceId::CreateKernelsInProgram);
    OCL_Program* psProgram = FromHandle(hProgram);
    if (!OCL_IsProgramValid(psProgram)) {
        NJ_ERROR("Failed to verify program handle %p", static_cast<void*>(hProgram));
        return CL_INVALID_PROGRAM;
    }
    const ScopedLock lock(psProgram->sMutex);
    if (!CanMakeKernels(*psProgram))
        return CL_INVALID_PROGRAM_EXECUTABLE;
    const std::span<const OCL_CompiledKernel> entries = psProgram->sBuild.psCompiled->Kernels();
    if (phKernels && uRoom < entries.size())
        return CL_INVALID_VALUE;

    // After a failure the count tells which kernels the application has to release.
    cl_int iError = CL_SUCCESS;
    cl_uint uMade = phKernels ? 0 : static_cast<cl_uint>(entries.size());
    for (; uMade < entries.size(); ++uMade) {
        OCL_Ref<OCL_Kernel> psKernel;
        if (!TryAllocating([&] {
                psKernel = OCL_CreateKernelForName(*psProgram, psProgram->sBuild, entries[uMade].pszKernelName, iError);
            }))
            iError = CL_OUT_OF_HOST_MEMORY;
        if (!psKernel) {
            NJ_ERROR("Failed to create kernel %d for program.", uMade);
            break;
        }
        psKernel->bMadeWithWholeProgram = true;
        phKernels[uMade] = HandOut(std::move(psKernel));
    }
    if (puCountOut)
        *puCountOut = uMade;
    return iError;
}

// The clone comes from the source's own build, since the program may have been released. Like every kernel it is made
// and handed out under the program's mutex, so that a build that begins sees it.
cl_kernel QAV_clCloneKernel(cl_kernel hSource, cl_int* piErrorCode)
{
    const OCL_Kernel* psSource = OCL_ValidKernel(hSource, "Invalid source kernel.");
    if (!psSource)
        return OCL_Fail(piErrorCode, CL_INVALID_KERNEL);

    const ScopedLock lock(psSource->sMutex);
    OCL_Program& sProgram = *psSource->psProgram;
    const ScopedLock programLock(sProgram.sMutex);
    cl_int iError = CL_SUCCESS;
    OCL_Ref<OCL_Kernel> psClone = OCL_CreateKernelForName(sProgram, psSource->sBuild, psSource->name, iError);
    if (psClone)
        iError = OCL_CopyKernelArgs(*psSource, *psClone);
    OCL_SetErrorCode(piErrorCode, iError);
    return iError == CL_SUCCESS ? HandOut(std::move(psClone)) : nullptr;
}

cl_int QAV_clRetainKernel(cl_kernel hKernel)
{
    OCL_Kernel* psKernel = OCL_ValidKernel(hKernel, "Invalid kernel.");
    if (!psKernel)
        return CL_INVALID_KERNEL;
    const APITrace trace(TraceId::RetainKernel, psKernel->sTraced);
    psKernel->sRefCount.Increment();
    psKernel->sApplicationRefs.Increment();
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseKernel(cl_kernel hKernel)
{
    OCL_Kernel* psKernel = OCL_ValidKernel(hKernel, "Invalid kernel.");
    if (!psKernel)
        return CL_INVALID_KERNEL;
    const APITrace trace(TraceId::ReleaseKernel, psKernel->sTraced);
    OCL_DecrementLiveObjects();
    psKernel->sApplicationRefs.Decrement();
    OCL_ReleaseKernel(*psKernel);
    return CL_SUCCESS;
}

cl_int QAV_clGetKernelInfo(cl_kernel hKernel, cl_kernel_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetKernelInfo);
    const OCL_Kernel* psKernel = OCL_ValidKernel(hKernel, "Invalid Kernel Object");
    return psKernel ? OCL_GetInfo(*psKernel, {uName, uSize, pvValue, puSizeOut}) : CL_INVALID_KERNEL;
}
