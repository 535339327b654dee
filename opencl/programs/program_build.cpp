// clBuildProgram: a compile, and then a link unless the binary cache has its result. A program made from the binary of
// a compiled object or a library is only linked.
#include "opencl/commands/kick_tracker.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/global_context.h"
#include "opencl/programs/analysis_file.h"
#include "opencl/programs/blob_cache.h"
#include "opencl/programs/build_options.h"
#include "opencl/programs/build_steps.h"
#include "opencl/programs/kernel.h"

namespace {

struct OCL_BuildTask {
    OCL_Ref<OCL_Program> psProgram;
    std::string options;
    ProgramCallback sCallback;
    std::vector<OCL_SpecConstValue> specValues; // as they were when the build began
    CompiledProgramPtr psObject;                // what a program made from a binary links, unless it is an executable
};

// The program is the last one that the front end worked on, so after a failure it holds the log.
struct BuildOutcome {
    CompiledProgramPtr psCompiled; // null when the host is out of memory
    OCL_CompilerResult eResult = OCL_CompilerResult::OutOfMemory;
};

BuildOutcome LinkObject(const OCL_CompiledProgram& sObject, OCL_CompileOptionsBlock sBlock)
{
    const CompiledProgramPtr psLinked = OCL_NewBuildOutput();
    if (!psLinked)
        return {};
    const OCL_CompiledProgram* const apsInputs[] = {&sObject};
    sBlock.pvInput = apsInputs;
    sBlock.uInputSize = std::size(apsInputs);
    sBlock.psOutput = psLinked.get();
    return {psLinked, OCL_GetCompilerModule()->pfnLinkProgram(&sBlock)};
}

BuildOutcome CompileAndLink(const OCL_BuildTask& sTask)
{
    const CompiledProgramPtr psObject = sTask.psObject ? sTask.psObject : OCL_NewBuildOutput();
    if (!psObject)
        return {};
    const OCL_CompileOptionsBlock sBlock =
        OCL_SetupCompileInput(*sTask.psProgram, sTask.options, sTask.specValues, *psObject);
    if (!sTask.psObject) {
        const OCL_CompilerResult eCompileResult = OCL_GetCompilerModule()->pfnCompileProgram(&sBlock);
        if (eCompileResult != OCL_CompilerResult::Success)
            return {psObject, eCompileResult};
    }

    const auto keyOf = [&](const OCL_CompiledProgram* psCompiled) {
        return OCL_BlobCacheKey({&psCompiled, 1}, sBlock);
    };
    const OCL_Settings& sHints = OCL_GetSettings();
    const uint64_t uCacheKey = sHints.bEnableKernelBlobCache ? keyOf(psObject.get()) : 0;
    if (sHints.bEnableKernelBlobCache) {
        if (CompiledProgramPtr psCached = OCL_LoadProgramFromBlobCache(uCacheKey))
            return {psCached, OCL_CompilerResult::Success};
    }

    const BuildOutcome sLinked = LinkObject(*psObject, sBlock);
    if (sLinked.eResult != OCL_CompilerResult::Success)
        return sLinked;
    if (sHints.bEnableKernelBlobCache)
        OCL_StoreProgramToBlobCache(*sLinked.psCompiled, uCacheKey);
    else if (sHints.bEnableRecompile)
        sLinked.psCompiled->uCacheKey = keyOf(sLinked.psCompiled.get());
    return sLinked;
}

// Kernel creation takes the analysis file's mutex inside the program's, so the record ends before anything is
// published.
BuildOutcome BuildAndRecord(const OCL_BuildTask& sTask, ProgramBuild& sBuild)
{
    ProgramAnalysisRecord analysis(*sTask.psProgram, sTask.options);
    const BuildOutcome sOutcome = CompileAndLink(sTask);
    if (sOutcome.eResult == OCL_CompilerResult::Success) {
        sBuild.psCompiled = sOutcome.psCompiled;
        sBuild.uId = OCL_AllocClientEventJobId(sBuild.psCompiled->uKernelCount);
    }
    analysis.OCL_WriteProgramAnalysis(sBuild.psCompiled.get(), sBuild.uId);
    return sOutcome;
}

cl_int PublishBuild(OCL_Program& sProgram, const BuildOutcome& sOutcome, ProgramBuild sBuild)
{
    if (!sOutcome.psCompiled)
        return OCL_SetBuildResult(sProgram, CL_OUT_OF_HOST_MEMORY);
    const bool bHasBuffer = !sBuild.psCompiled || OCL_SetupProgramGlobalBuffer(*sProgram.psDevice, sBuild);

    const ScopedLock lock(sProgram.sMutex);
    if (!OCL_CopyBuildLog(sProgram, *sOutcome.psCompiled))
        NJ_ERROR("%s: Failed to obtain build log", "OCL_BuildProgram");
    if (!bHasBuffer)
        return OCL_SetBuildResult(sProgram, CL_OUT_OF_RESOURCES);
    sBuild.options = std::move(sProgram.sBuild.options);
    sProgram.sBuild = std::move(sBuild);
    // The binary of a linked object describes the object, so queries make one of the executable. After a failure the
    // object is read from its binary again.
    if (sProgram.eOrigin == ProgramOrigin::Binary && sProgram.sBuild.psCompiled)
        sProgram.binary.clear();
    return OCL_MapBuildResult(sProgram, sOutcome.eResult, BuildStage::Build);
}

// Throws nothing, so the status always leaves "in progress" and the callback is always called.
cl_int OCL_BuildProgram(const OCL_BuildTask& sTask)
{
    OCL_Program& sProgram = *sTask.psProgram;
    ProgramBuild sBuild{.bNonUniformGroups = OCL_AllowsNonUniformGroups(sProgram, sTask.options)};
    BuildOutcome sOutcome;
    std::ignore = TryAllocating([&] { sOutcome = BuildAndRecord(sTask, sBuild); });
    const cl_int iError = PublishBuild(sProgram, sOutcome, std::move(sBuild));
    sTask.sCallback.Notify(sProgram);
    return iError;
}

ZOLSRV_ERROR RunBuildTask(OCL_BuildTask& sTask)
{
    const std::unique_ptr<OCL_BuildTask> psOwned(&sTask);
    OCL_BuildProgram(sTask);
    return ZOLSRV_OK;
}

cl_int CheckBuildArguments(cl_program hProgram, cl_uint uDeviceCount, const cl_device_id* phDevices,
                           ProgramCallback sCallback)
{
    OCL_Program* psProgram = FromHandle(hProgram);
    if (!OCL_IsProgramValid(psProgram)) {
        NJ_ERROR("Invalid program");
        return CL_INVALID_PROGRAM;
    }
    if (const cl_int iError = OCL_CheckDeviceCount(uDeviceCount, phDevices, "Multiple devices not supported."))
        return iError;
    if (!OCL_IsDeviceListValid({phDevices, uDeviceCount}))
        return CL_INVALID_DEVICE;
    if (!sCallback.IsValid())
        return CL_INVALID_VALUE;
    return psProgram->eOrigin == ProgramOrigin::Link ? CL_INVALID_OPERATION : CL_SUCCESS;
}

// Source and IL are compiled anew, with the specialisation values of now, so their old build goes at once; a program
// made from a binary keeps what it was made from.
cl_int BeginBuild(OCL_BuildTask& sTask, std::string options)
{
    OCL_Program& sProgram = *sTask.psProgram;
    const ScopedLock lock(sProgram.sMutex);
    sTask.specValues = sProgram.sSpecConsts.values;
    if (const cl_int iError = OCL_BeginBuild(sProgram))
        return iError;
    if (sProgram.eOrigin != ProgramOrigin::Binary)
        OCL_DropCompiledProgram(sProgram);
    else if (const OCL_CompiledProgram* psCompiled = OCL_GetCompiledProgram(sProgram);
             psCompiled && psCompiled->eBinaryType != OCL_BinaryType::Executable)
        sTask.psObject = sProgram.sBuild.psCompiled;
    sProgram.sBuild.options = std::move(options);
    return CL_SUCCESS;
}

cl_int AdoptCompiledProgram(OCL_Program& sProgram, ProgramCallback sCallback)
{
    ScopedLock lock(sProgram.sMutex);
    // The binary is read again after a failed link of the object that it holds, which the host may lack memory for.
    const cl_int iResult = !sProgram.sBuild.psCompiled                                         ? CL_OUT_OF_HOST_MEMORY
                           : OCL_SetupProgramGlobalBuffer(*sProgram.psDevice, sProgram.sBuild) ? CL_SUCCESS
                                                                                               : CL_OUT_OF_RESOURCES;
    const cl_int iError = OCL_SetBuildResult(sProgram, iResult);
    lock.Unlock();
    sCallback.Notify(sProgram);
    return iError;
}

cl_int StartBuild(std::unique_ptr<OCL_BuildTask> psTask)
{
    OCL_Program& sProgram = *psTask->psProgram;
    if (!OCL_LoadCompilerModule())
        return OCL_SetBuildResult(sProgram, CL_COMPILER_NOT_AVAILABLE);
    if (sProgram.eOrigin == ProgramOrigin::Binary && !psTask->psObject)
        return AdoptCompiledProgram(sProgram, psTask->sCallback);
    if (sProgram.eOrigin == ProgramOrigin::IL && !OCL_OptionsNameIL(psTask->options))
        return OCL_SetBuildResult(sProgram, CL_BUILD_PROGRAM_FAILURE);

    if (psTask->sCallback.pfnNotify &&
        OCL_QueueGlobalTask(OCL_TaskContextIndex::ProgramBuilds, OCL_TaskFunction<RunBuildTask>, psTask.get(),
                            "OpenCL Build Program")) {
        std::ignore = psTask.release();
        return CL_SUCCESS;
    }
    return OCL_BuildProgram(*psTask);
}

} // namespace

cl_int QAV_clBuildProgram(cl_program hProgram, cl_uint uDeviceCount, const cl_device_id* phDevices,
                          const char* pszOptions, void(CL_CALLBACK* pfnNotify)(cl_program, void*), void* pvUserData)
{
    if (!OCL_GetGlobalContext())
        return CL_OUT_OF_RESOURCES;
    const APITrace trace(TraceId::BuildProgram);
    const ProgramCallback sCallback{pfnNotify, pvUserData};
    if (const cl_int iError = CheckBuildArguments(hProgram, uDeviceCount, phDevices, sCallback))
        return iError;
    if (const cl_int iError = OCL_CheckStageOptions(pszOptions, BuildStage::Build))
        return iError;

    // Whatever can throw comes before the status changes.
    OCL_Program& sProgram = *FromHandle(hProgram);
    std::string options = OCL_PrepareBuildOptions(sProgram, pszOptions);
    auto psTask = std::make_unique<OCL_BuildTask>(OCL_BuildTask{OCL_Ref(&sProgram), options, sCallback});
    if (const cl_int iError = BeginBuild(*psTask, std::move(options)))
        return iError;

    // A program without kernels builds like any other; it only has nothing to launch.
    return StartBuild(std::move(psTask));
}
