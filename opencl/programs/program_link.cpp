// Separate compilation: clCompileProgram and clLinkProgram. Both run on the caller's thread.
#include "common/services/scope_guard.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/programs/blob_cache.h"
#include "opencl/programs/build_options.h"
#include "opencl/programs/build_steps.h"

#include <algorithm>

namespace {

// Parallel arrays in the layout that the front end takes: entry i of each describes header i.
// Nothing is owned. The names belong to the caller and the sources to the header programs, which
// is enough because the compile ends before the entry point returns.
struct EmbeddedHeaders {
    const char* const* ppszNames = nullptr;
    std::vector<const char*> sources;
    std::vector<uint32_t> lengths;
};

bool AreProgramsValid(std::span<const cl_program> programs)
{
    return std::ranges::all_of(programs, [](cl_program hProgram) { return OCL_IsProgramValid(FromHandle(hProgram)); });
}

cl_int GatherHeaders(cl_uint uCount, const cl_program* phHeaders, const char** ppszNames, EmbeddedHeaders& sHeaders)
{
    // The count and both arrays must agree. A count of 0 with two null pointers passes; 0 with a
    // names array fails, and so does 2 with either array missing.
    if ((uCount == 0) != (phHeaders == nullptr) || (uCount == 0) != (ppszNames == nullptr))
        return CL_INVALID_VALUE;
    if (!AreProgramsValid({phHeaders, uCount}))
        return CL_INVALID_PROGRAM;

    sHeaders.ppszNames = ppszNames;
    for (const cl_program hHeader : std::span(phHeaders, uCount)) {
        // Must stay a reference: the pointer kept below points into the program's own string, and
        // that of a local copy would dangle after this pass of the loop.
        const std::string& source = FromHandle(hHeader)->source;
        sHeaders.sources.push_back(source.c_str());
        sHeaders.lengths.push_back(static_cast<uint32_t>(source.size()));
    }
    return CL_SUCCESS;
}

OCL_CompilerResult OCL_CompileWithModule(const OCL_Program& sProgram, const EmbeddedHeaders& sHeaders,
                                         std::span<const OCL_SpecConstValue> specValues, const ProgramBuild& sBuild)
{
    OCL_CompileOptionsBlock sBlock = OCL_SetupCompileInput(sProgram, sBuild.options, specValues, *sBuild.psCompiled);
    // Only source can include headers, so for IL the header fields stay as OCL_SetupCompileInput
    // left them, even if the application passed some.
    if (sProgram.eOrigin == ProgramOrigin::Source) {
        sBlock.uHeaderCount = static_cast<uint32_t>(sHeaders.sources.size());
        sBlock.ppszHeaderNames = sHeaders.ppszNames;
        sBlock.ppHeaderSources = sHeaders.sources.data();
        sBlock.puHeaderLengths = sHeaders.lengths.data();
    }
    const OCL_CompilerModuleTable& sModule = *OCL_GetCompilerModule();
    // One global lock is held for the length of the front end call, so compiles that come through
    // here run one after another, whatever program they belong to. The block is filled in before
    // the lock is taken.
    const ScopedLock lock(OCL_Global().sGlobalMutex);
    return sModule.pfnCompileProgram(&sBlock);
}

// Also after a failure the program keeps what the front end left.
cl_int Publish(OCL_Program& sProgram, ProgramBuild sBuild, OCL_CompilerResult eResult, BuildStage eStage)
{
    const ScopedLock lock(sProgram.sMutex);
    // The old build has to be dropped before the new one moves in, or the drop would hit the new
    // one. Both callers pass a build whose psCompiled is not null, which the log copy relies on.
    OCL_DropCompiledProgram(sProgram);
    sProgram.sBuild = std::move(sBuild);
    // A log that cannot be copied outweighs the result of the front end: even a successful compile
    // then reports a lack of host memory.
    if (!OCL_CopyBuildLog(sProgram, *sProgram.sBuild.psCompiled))
        return OCL_SetBuildResult(sProgram, CL_OUT_OF_HOST_MEMORY);
    return OCL_MapBuildResult(sProgram, eResult, eStage);
}

cl_int CompileProgram(OCL_Program& sProgram, const char* pszOptions, const EmbeddedHeaders& sHeaders)
{
    ProgramBuild sBuild{.options = OCL_PrepareBuildOptions(sProgram, pszOptions)};
    sBuild.bNonUniformGroups = OCL_AllowsNonUniformGroups(sProgram, sBuild.options);
    // A program without source or IL has nothing to compile, and keeps what it has.
    if (sProgram.eOrigin != ProgramOrigin::Source && sProgram.eOrigin != ProgramOrigin::IL)
        return CL_INVALID_OPERATION;
    std::vector<OCL_SpecConstValue> specValues;
    {
        // The values are copied under the same lock that begins the build, so a specialisation
        // constant set by another thread during the compile does not reach it. Once OCL_BeginBuild
        // has succeeded, each return below sets a build result, directly or through Publish, so
        // that the status does not stay in progress.
        const ScopedLock lock(sProgram.sMutex);
        specValues = sProgram.sSpecConsts.values;
        if (const cl_int iError = OCL_BeginBuild(sProgram))
            return iError;
    }
    if (!OCL_LoadCompilerModule())
        return OCL_SetBuildResult(sProgram, CL_COMPILER_NOT_AVAILABLE);
    if (sProgram.eOrigin == ProgramOrigin::IL && !OCL_OptionsNameIL(sBuild.options))
        return OCL_SetBuildResult(sProgram, CL_INVALID_OPERATION);

    sBuild.psCompiled = OCL_NewBuildOutput();
    if (!sBuild.psCompiled)
        return OCL_SetBuildResult(sProgram, CL_OUT_OF_HOST_MEMORY);
    const OCL_CompilerResult eResult = OCL_CompileWithModule(sProgram, sHeaders, specValues, sBuild);
    return Publish(sProgram, std::move(sBuild), eResult, BuildStage::Compile);
}

// Only compiled objects and libraries are linked. The references keep the inputs alive should another thread rebuild
// their programs.
struct LinkInputs {
    std::vector<CompiledProgramPtr> programs;
    // Starts as true because the inputs are combined with "and": a single input compiled without
    // the permission makes it false for the whole link.
    bool bNonUniformGroups = true; // all of them were compiled to allow non-uniform work-groups
};

cl_int GatherLinkInputs(std::span<const cl_program> programs, LinkInputs& sInputs)
{
    // By reference, since the message names the input by its place in the list.
    for (const cl_program& hProgram : programs) {
        OCL_Program& sInput = *FromHandle(hProgram);
        // Held from the look at the compiled program until the reference to it is taken, so a
        // rebuild cannot swap it in between. Only one input is locked at a time, so the same
        // program may be listed twice and the order of the list cannot cause a deadlock.
        const ScopedLock lock(sInput.sMutex);
        const OCL_CompiledProgram* psCompiled = OCL_GetCompiledProgram(sInput);
        // Without a binary the program was never compiled, which is the application's error. With
        // one there was something to read, so its absence is put down to memory.
        if (!psCompiled)
            return sInput.binary.empty() ? CL_INVALID_OPERATION : CL_OUT_OF_HOST_MEMORY;
        if (psCompiled->eBinaryType != OCL_BinaryType::Object && psCompiled->eBinaryType != OCL_BinaryType::Library) {
            // The distance from the start of the list is the index, counted from zero: the third
            // program is reported as input 2.
            NJ_ERROR("Input %zu of a link is neither a compiled object nor a library.",
                     static_cast<size_t>(&hProgram - programs.data()));
            return CL_INVALID_OPERATION;
        }
        sInputs.programs.push_back(sInput.sBuild.psCompiled);
        sInputs.bNonUniformGroups = sInputs.bNonUniformGroups && sInput.sBuild.bNonUniformGroups;
    }
    return CL_SUCCESS;
}

cl_int LinkPrograms(OCL_Program& sProgram, const LinkInputs& sInputs, const char* pszOptions)
{
    // Null options become an empty string here, since a std::string cannot be made from null.
    ProgramBuild sBuild{.options = pszOptions ? pszOptions : "", .bNonUniformGroups = sInputs.bNonUniformGroups};
    if (!OCL_LoadCompilerModule())
        return OCL_SetBuildResult(sProgram, CL_LINKER_NOT_AVAILABLE);
    const std::vector<CompiledProgramPtr>& inputs = sInputs.programs;
    // A single input without intermediate code fails the link before the front end is called.
    if (std::ranges::any_of(inputs, [](const CompiledProgramPtr& psInput) { return psInput->Intermediate().empty(); }))
        return CL_LINK_PROGRAM_FAILURE;
    // The front end takes an array of plain pointers. They own nothing; sInputs holds the
    // references and outlives the call.
    std::vector<const OCL_CompiledProgram*> inputPointers(inputs.size());
    std::ranges::transform(inputs, inputPointers.begin(), &CompiledProgramPtr::get);

    sBuild.psCompiled = OCL_NewBuildOutput();
    if (!sBuild.psCompiled)
        return CL_OUT_OF_HOST_MEMORY;
    OCL_CompileOptionsBlock sBlock = OCL_SetupCompileOptions(sProgram, sBuild.options);
    sBlock.pvInput = inputPointers.data();
    sBlock.uInputSize = static_cast<uint32_t>(inputPointers.size());
    sBlock.psOutput = sBuild.psCompiled.get();
    const OCL_CompilerResult eResult = OCL_GetCompilerModule()->pfnLinkProgram(&sBlock);
    // Made from the inputs and the options, not from the output. ProgramKey in recompile.cpp uses
    // a key other than 0 as it is, and hashes the source, IL or binary only when there is none.
    if (OCL_GetSettings().bEnableRecompile)
        sBuild.psCompiled->uCacheKey = OCL_BlobCacheKey(inputPointers, sBlock);

    // Set up before Publish, so a linked program is not published without its global buffer. If it
    // fails, the new build is discarded and only the error is recorded.
    if (eResult == OCL_CompilerResult::Success && !OCL_SetupProgramGlobalBuffer(*sProgram.psDevice, sBuild))
        return OCL_SetBuildResult(sProgram, CL_OUT_OF_RESOURCES);
    return Publish(sProgram, std::move(sBuild), eResult, BuildStage::Link);
}

cl_int CheckLinkArguments(cl_uint uDeviceCount, const cl_device_id* phDevices, const char* pszOptions,
                          cl_uint uInputCount, const cl_program* phInputs, ProgramCallback sCallback)
{
    // The inputs are checked before the device list, the callback and the options, so a call with
    // several mistakes reports the input error.
    if (uInputCount == 0 || !phInputs)
        return CL_INVALID_VALUE;
    if (!AreProgramsValid({phInputs, uInputCount}))
        return CL_INVALID_PROGRAM;
    if (const cl_int iError = OCL_CheckDeviceCount(uDeviceCount, phDevices, "Multiple devices are not supported."))
        return iError;
    if (!sCallback.IsValid())
        return CL_INVALID_VALUE;
    return OCL_CheckStageOptions(pszOptions, BuildStage::Link);
}

} // namespace

cl_int QAV_clCompileProgram(cl_program hProgram, cl_uint uDeviceCount, const cl_device_id* phDevices,
                            const char* pszOptions, cl_uint uHeaderCount, const cl_program* phHeaders,
                            const char** ppszHeaderNames, void(CL_CALLBACK* pfnNotify)(cl_program, void*),
                            void* pvUserData)
{
    const APITrace trace(TraceId::CompileProgram);
    OCL_Program* psProgram = FromHandle(hProgram);
    if (!OCL_IsProgramValid(psProgram)) {
        NJ_ERROR("Invalid program");
        return CL_INVALID_PROGRAM;
    }
    if (const cl_int iError = OCL_CheckDeviceCount(uDeviceCount, phDevices, "Multiple devices are not supported"))
        return iError;
    const ProgramCallback sCallback{pfnNotify, pvUserData};
    if (!sCallback.IsValid())
        return CL_INVALID_VALUE;

    // From here on each return calls the callback, also one for bad options or headers, and only
    // after the result is settled. The errors above return without calling it.
    const ScopeGuard notify([&] { sCallback.Notify(*psProgram); });
    if (const cl_int iError = OCL_CheckStageOptions(pszOptions, BuildStage::Compile))
        return iError;
    EmbeddedHeaders sHeaders;
    if (const cl_int iError = GatherHeaders(uHeaderCount, phHeaders, ppszHeaderNames, sHeaders))
        return iError;
    return CompileProgram(*psProgram, pszOptions, sHeaders);
}

// Bad arguments and inputs make no program; once the program exists it is returned, whatever the error.
cl_program QAV_clLinkProgram(cl_context hContext, cl_uint uDeviceCount, const cl_device_id* phDevices,
                             const char* pszOptions, cl_uint uInputCount, const cl_program* phInputs,
                             void(CL_CALLBACK* pfnNotify)(cl_program, void*), void* pvUserData, cl_int* piErrorCode)
{
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    const APITrace trace(TraceId::LinkProgram);
    if (!OCL_IsContextValid(hContext))
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    const ProgramCallback sCallback{pfnNotify, pvUserData};
    if (const cl_int iError = CheckLinkArguments(uDeviceCount, phDevices, pszOptions, uInputCount, phInputs, sCallback))
        return OCL_Fail(piErrorCode, iError);
    // Gathered before the program is created, so an unusable input ends the call with no program
    // and no callback.
    LinkInputs sInputs;
    if (const cl_int iError = GatherLinkInputs({phInputs, uInputCount}, sInputs))
        return OCL_Fail(piErrorCode, iError);
    NewProgram psProgram = OCL_CreateProgram(*FromHandle(hContext), ProgramOrigin::Link);
    if (!psProgram)
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);

    const cl_int iError = LinkPrograms(*psProgram, sInputs, pszOptions);
    // Written whether the link worked or not, so the caller may get a program together with an
    // error code and can still read its log.
    OCL_SetErrorCode(piErrorCode, iError);

    // The move empties psProgram, so the callback reaches the program through the handle.
    const cl_program hProgram = OCL_HandOutProgram(std::move(psProgram));
    sCallback.Notify(*FromHandle(hProgram));
    return hProgram;
}
