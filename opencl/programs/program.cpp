/*
 * Manages a program object from creation to deletion, and answers the API calls that retain,
 * release and query it or set its specialisation constants. A new program is listed in its
 * context, and every handle that arrives later is looked up there before use. Dropping the last
 * reference only queues a task, which deletes the program once its kernel list is empty too. The
 * binary and the compiled program are each made from the other when first asked for, and dropping
 * a build clears both unless the binary came from the application.
 */
#include "opencl/programs/program.h"

#include "opencl/core/api_trace.h"
#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"
#include "opencl/programs/program_binary.h"

#include <algorithm>

namespace {

ZOLSRV_ERROR OCL_FreeUnusedProgram(OCL_Program& sProgram)
{
    // Both conditions are tested when the task runs, not when it was queued. A program with no
    // references but one remaining kernel is therefore kept, and the task answers with the retry
    // result.
    if (sProgram.sRefCount.Get() != 0 || !sProgram.sKernels.IsEmpty())
        return OCL_RetryUnlessExiting();
    OCL_DestroyProgram(&sProgram);
    return ZOLSRV_OK;
}

// The stage is the index into both tables, so their order must follow BuildStage: BackEndFailure
// in Link reads entry 2, CL_LINK_PROGRAM_FAILURE. Results without a case of their own give
// CL_INVALID_BUILD_OPTIONS at whatever stage.
cl_int ErrorFor(OCL_CompilerResult eResult, BuildStage eStage)
{
    // By stage.
    constexpr cl_int kFailures[] = {CL_BUILD_PROGRAM_FAILURE, CL_COMPILE_PROGRAM_FAILURE, CL_LINK_PROGRAM_FAILURE};
    constexpr cl_int kBadOptions[] = {CL_INVALID_BUILD_OPTIONS, CL_INVALID_COMPILER_OPTIONS, CL_INVALID_LINKER_OPTIONS};

    switch (eResult) {
    case OCL_CompilerResult::Success: return CL_SUCCESS;
    case OCL_CompilerResult::BadProgram:
    case OCL_CompilerResult::BackEndFailure: return kFailures[ToUnderlying(eStage)];
    case OCL_CompilerResult::BadOptions: return kBadOptions[ToUnderlying(eStage)];
    default: return CL_INVALID_BUILD_OPTIONS;
    }
}

// Null, with the message, for a handle that is not a live program.
OCL_Program* ValidProgram(cl_program hProgram, const char* pszMessage)
{
    if (OCL_IsProgramValid(FromHandle(hProgram)))
        return FromHandle(hProgram);
    NJ_ERROR("%s", pszMessage);
    return nullptr;
}

} // namespace

NewProgram OCL_CreateProgram(OCL_Context& sContext, ProgramOrigin eOrigin)
{
    auto psProgram = TryNew<OCL_Program>();
    if (!psProgram) {
        NJ_ERROR("Allocation Failure");
        return nullptr;
    }
    psProgram->psContext = &sContext;
    psProgram->psDevice = sContext.psDevice;
    psProgram->eOrigin = eOrigin;
    if (!sContext.sPrograms.Insert(psProgram.get())) {
        NJ_ERROR("Failed to add the new program to the context's program list.");
        return nullptr;
    }
    // Ownership passes to NewProgram only after the insertion, because its deleter removes the
    // program from the context's list and logs an error when it is not there.
    return NewProgram(psProgram.release());
}

cl_program OCL_HandOutProgram(NewProgram psProgram)
{
    // Counts the reference that the application now owns; its clReleaseProgram takes it off again.
    OCL_IncrementLiveObjects();
    return psProgram.release();
}

void OCL_DestroyProgram(OCL_Program* psProgram)
{
    OCL_DropCompiledProgram(*psProgram);
    if (!psProgram->sKernels.IsEmpty())
        NJ_LOG(DebugLevel::Warning, "Kernel list not empty.");
    if (!psProgram->psContext->sPrograms.Remove(psProgram))
        NJ_ERROR("Failed to remove program from context's program list.");
    delete psProgram;
}

bool OCL_IsProgramValid(OCL_Program* psProgram)
{
    if (!psProgram) {
        NJ_ERROR("Invalid NULL program handle.");
        return false;
    }
    // The pointer is only searched for, not dereferenced, since it may be stale. A program that is
    // found but not live is refused without a message from here.
    const OCL_Registration eFound = OCL_FindInContexts(&OCL_Context::sPrograms, psProgram);
    if (eFound == OCL_Registration::Absent)
        NJ_ERROR("OCL_IsProgramValid was not able to validate given pointer.");
    return eFound == OCL_Registration::Live;
}

void OCL_DropReference(OCL_Program& sProgram)
{
    if (sProgram.sRefCount.Decrement() == 0 &&
        OCL_QueueFreeUnusedObject(&sProgram, OCL_TaskFunction<OCL_FreeUnusedProgram>) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue unused object", "OCL_ReleaseProgram");
}

void OCL_DropCompiledProgram(OCL_Program& sProgram)
{
    // Resets the options, the job id and the global buffer along with the compiled program.
    sProgram.sBuild = {};
    sProgram.buildLog.clear();
    if (sProgram.eOrigin != ProgramOrigin::Binary)
        sProgram.binary.clear(); // it was made from what has just gone
}

std::span<const uint8_t> OCL_GetProgramBinary(OCL_Program& sProgram)
{
    // The result is kept, so later queries reuse it until the build is dropped. The span points
    // into the program's own vector and must not be used after that.
    if (sProgram.binary.empty() && sProgram.sBuild.psCompiled)
        sProgram.binary = OCL_CreateProgramBinary(*sProgram.sBuild.psCompiled, Checksum::Without);
    return sProgram.binary;
}

const OCL_CompiledProgram* OCL_GetCompiledProgram(OCL_Program& sProgram)
{
    // This is how a program created from a binary gets its compiled form back after a drop. The
    // pointer returned does not own the result.
    if (!sProgram.sBuild.psCompiled && !sProgram.binary.empty())
        sProgram.sBuild.psCompiled = OCL_ReadProgramBinary(sProgram.binary, Checksum::Without);
    return sProgram.sBuild.psCompiled.get();
}

cl_int OCL_SetBuildResult(OCL_Program& sProgram, cl_int iError)
{
    // The error is stored before the status, so a thread that sees the finished status without the
    // mutex and then reads the error does not get the one from before this build.
    sProgram.iBuildError = iError;
    sProgram.iBuildStatus = iError == CL_SUCCESS ? CL_BUILD_SUCCESS : CL_BUILD_ERROR;
    return iError;
}

cl_int OCL_MapBuildResult(OCL_Program& sProgram, OCL_CompilerResult eResult, BuildStage eStage)
{
    return OCL_SetBuildResult(sProgram, ErrorFor(eResult, eStage));
}

cl_int QAV_clRetainProgram(cl_program hProgram)
{
    const APITrace trace(TraceId::RetainProgram);
    OCL_Program* psProgram = ValidProgram(hProgram, "Invalid Program");
    if (!psProgram)
        return CL_INVALID_PROGRAM;
    psProgram->sRefCount.Increment();
    OCL_IncrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseProgram(cl_program hProgram)
{
    const APITrace trace(TraceId::ReleaseProgram);
    OCL_Program* psProgram = ValidProgram(hProgram, "Invalid Program");
    if (!psProgram)
        return CL_INVALID_PROGRAM;
    // The queued task may delete the program at any time after this, so nothing below may touch
    // it.
    OCL_DropReference(*psProgram);
    OCL_DecrementLiveObjects();
    return CL_SUCCESS;
}

cl_int QAV_clGetProgramInfo(cl_program hProgram, cl_program_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetProgramInfo);
    OCL_Program* psProgram = ValidProgram(hProgram, "Invalid Program");
    return psProgram ? OCL_GetInfo(*psProgram, {uName, uSize, pvValue, puSizeOut}) : CL_INVALID_PROGRAM;
}

cl_int QAV_clGetProgramBuildInfo(cl_program hProgram, cl_device_id hDevice, cl_program_build_info uName, size_t uSize,
                                 void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetProgramBuildInfo);
    if (!OCL_IsDeviceValid(hDevice)) {
        NJ_ERROR("Invalid device.");
        return CL_INVALID_DEVICE;
    }
    OCL_Program* psProgram = ValidProgram(hProgram, "Invalid program.");
    if (!psProgram)
        return CL_INVALID_PROGRAM;
    // The first check accepts any valid device; a program belongs to just one, and another valid
    // device is refused here.
    if (FromHandle(hDevice) != psProgram->psDevice)
        return CL_INVALID_DEVICE;
    return OCL_GetProgramBuildInfo(*psProgram, {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clSetProgramSpecializationConstant(cl_program hProgram, cl_uint uId, size_t uSize, const void* pvValue)
{
    const APITrace trace(TraceId::SetProgramSpecializationConstant);
    OCL_Program* psProgram = FromHandle(hProgram);
    if (!OCL_IsProgramValid(psProgram) || psProgram->eOrigin != ProgramOrigin::IL)
        return CL_INVALID_PROGRAM;

    // Searched without the mutex, which is possible because the constants do not change after
    // creation.
    const auto& constants = psProgram->sSpecConsts.constants;
    const auto it = std::ranges::find(constants, uId, &OCL_SpecConstant::uId);
    if (it == constants.end())
        return CL_INVALID_SPEC_ID;
    OCL_SpecConstValue sValue{.uId = uId, .uSet = 1};
    // The size must match the constant's exactly: 4 bytes for a 2-byte constant are refused. The
    // last test keeps the copy inside uValue.
    if (!pvValue || uSize != it->uSize || uSize > sizeof(sValue.uValue))
        return CL_INVALID_VALUE;
    std::memcpy(&sValue.uValue, pvValue, uSize);
    const ScopedLock lock(psProgram->sMutex);
    // Values share the index of their constant, so the vector needs an entry for each. The whole
    // entry is replaced under the mutex, and a build that copies the values under it never sees
    // half of one.
    psProgram->sSpecConsts.values[it - constants.begin()] = sValue;
    return CL_SUCCESS;
}
