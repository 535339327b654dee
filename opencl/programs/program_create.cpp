// The entry points that make a program from source, from a binary or from IL.
#include "common/services/scope_guard.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/programs/program.h"
#include "opencl/programs/program_binary.h"
#include "opencl/programs/spirv_form.h"

#include <algorithm>

namespace {

// On a little-endian host this matches a blob whose first four bytes are 42 43 C0 DE.
constexpr uint32_t kBitcodeMagic = 0xDEC04342;

// The size is tested first, so a blob of three bytes is answered with false and never read. The
// load is unaligned because the bytes may come straight from the application, at any address.
bool BeginsWith(ByteSpan bytes, uint32_t uMagic)
{
    return bytes.size() >= sizeof(uMagic) && LoadUnaligned<uint32_t>(bytes.data()) == uMagic;
}

// Logs and fails in one expression, so an entry point can return it directly. The message is
// passed as an argument to "%s", so a percent sign in it is not read as a format.
cl_program Refuse(cl_int* piErrorCode, cl_int iError, const char* pszMessage)
{
    NJ_ERROR("%s", pszMessage);
    return OCL_Fail(piErrorCode, iError);
}

// Takes the program by value: the caller gives up its ownership here, and what the application
// gets is the handle.
cl_program HandOut(NewProgram psProgram, cl_int* piErrorCode)
{
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    return OCL_HandOutProgram(std::move(psProgram));
}

// A module that the front end cannot read is the application's fault, not a lack of resources.
cl_int ReadSpecConstants(OCL_Program& sProgram)
{
    uint32_t uCount = 0;
    OCL_SpecConstant* psConstants = nullptr;
    // The guard captures the pointer by reference, so it frees whatever the front end has stored
    // by the time of the return, on the error paths too. If nothing was stored it frees null,
    // which does nothing.
    const ScopeGuard release([&] { std::free(psConstants); });
    switch (OCL_GetCompilerModule()->pfnGetSPIRVSpecConstInfo(sProgram.il.data(), sProgram.il.size(), &uCount,
                                                              &psConstants)) {
    case OCL_CompilerResult::Success: break;
    case OCL_CompilerResult::OutOfMemory: return CL_OUT_OF_HOST_MEMORY;
    default: NJ_ERROR("Invalid SPIR-V module."); return CL_INVALID_VALUE;
    }
    // Copied, because the guard frees the array on return. Constants and values get the same
    // length, so one index serves both.
    sProgram.sSpecConsts.constants.assign(psConstants, psConstants + uCount);
    sProgram.sSpecConsts.values.resize(uCount);
    return CL_SUCCESS;
}

} // namespace

// Looks at the bytes and not at the origin: a program of IL origin may hold bitcode instead, when
// it came through clCreateProgramWithBinary. Without IL the answer is false.
bool OCL_HoldsSPIRV(const OCL_Program& sProgram)
{
    return BeginsWith(sProgram.il, kSPIRVMagic);
}

cl_program QAV_clCreateProgramWithSource(cl_context hContext, cl_uint uCount, const char** ppszStrings,
                                         const size_t* puLengths, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateProgramWithSource);
    if (!OCL_IsContextValid(hContext))
        return Refuse(piErrorCode, CL_INVALID_CONTEXT, "Invalid context");
    if (uCount == 0 || !ppszStrings)
        return Refuse(piErrorCode, CL_INVALID_VALUE, "Required parameter was NULL");
    // One null entry refuses the whole call. This has to come before the strings are joined, where
    // strlen would read through it.
    if (std::count(ppszStrings, ppszStrings + uCount, nullptr) != 0)
        return Refuse(piErrorCode, CL_INVALID_VALUE, "NULL string in strings array");

    NewProgram psProgram = OCL_CreateProgram(*FromHandle(hContext), ProgramOrigin::Source);
    const auto joinStrings = [&] {
        // A missing length array or a length of 0 means that the string ends at its null. Strings
        // "abc" and "de" with lengths 2 and 0 give "abde".
        for (cl_uint i = 0; i < uCount; ++i)
            psProgram->source.append(ppszStrings[i], puLengths && puLengths[i] ? puLengths[i] : strlen(ppszStrings[i]));
    };
    // The order matters: joinStrings writes through psProgram, so it may run only once the program
    // is known to exist. Both failures are reported as a lack of host memory.
    if (!psProgram || !TryAllocating(joinStrings))
        return Refuse(piErrorCode, CL_OUT_OF_HOST_MEMORY, "Allocation Failure");
    return HandOut(std::move(psProgram), piErrorCode);
}

cl_program QAV_clCreateProgramWithBinary(cl_context hContext, cl_uint uDeviceCount, const cl_device_id* phDevices,
                                         const size_t* puLengths, const unsigned char** ppBinaries,
                                         cl_int* piBinaryStatus, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateProgramWithBinary);
    if (!OCL_IsContextValid(hContext))
        return Refuse(piErrorCode, CL_INVALID_CONTEXT, "Invalid context.");
    if (uDeviceCount == 0 || !phDevices)
        return Refuse(piErrorCode, CL_INVALID_VALUE, "No device provided.");
    // Every status starts as a failure, so a refusal by one of the argument checks below leaves
    // none that claims success.
    if (piBinaryStatus)
        std::fill_n(piBinaryStatus, uDeviceCount, CL_INVALID_VALUE);
    if (!puLengths || !ppBinaries)
        return Refuse(piErrorCode, CL_INVALID_VALUE, "Invalid parameters.");
    if (!OCL_IsDeviceListValid({phDevices, uDeviceCount}))
        return Refuse(piErrorCode, CL_INVALID_DEVICE, "Incorrect device.");
    if (puLengths[0] == 0 || !ppBinaries[0])
        return Refuse(piErrorCode, CL_INVALID_VALUE, "Must provide at least one binary and binary size.");
    // The arguments have passed, so from here on the first status speaks of the binary itself. It
    // is set back to CL_INVALID_BINARY if the contents turn out to be unusable.
    OCL_SetErrorCode(piBinaryStatus, CL_SUCCESS);

    const ByteSpan binary(ppBinaries[0], puLengths[0]);
    // Bitcode and SPIR-V are kept as IL, to be compiled by a later build. Anything else counts as
    // the binary of a compiled program.
    const bool bIL = BeginsWith(binary, kBitcodeMagic) || BeginsWith(binary, kSPIRVMagic);
    if (BeginsWith(binary, kSPIRVMagic) && !OCL_IsWellFormedSPIRV(binary)) {
        OCL_SetErrorCode(piBinaryStatus, CL_INVALID_BINARY);
        return Refuse(piErrorCode, CL_INVALID_BINARY, "Invalid Binary");
    }
    NewProgram psProgram = OCL_CreateProgram(*FromHandle(hContext), bIL ? ProgramOrigin::IL : ProgramOrigin::Binary);
    if (!psProgram)
        return Refuse(piErrorCode, CL_OUT_OF_HOST_MEMORY, "Failed to create program.");
    (bIL ? psProgram->il : psProgram->binary).assign(binary.begin(), binary.end());

    // Reads the binary that was stored just above, so the assignment must come first. IL is not
    // read at this point; its errors show when it is built.
    if (!bIL && !OCL_GetCompiledProgram(*psProgram)) {
        OCL_SetErrorCode(piBinaryStatus, CL_INVALID_BINARY);
        return Refuse(piErrorCode, CL_INVALID_BINARY, "Invalid Binary");
    }
    return HandOut(std::move(psProgram), piErrorCode);
}

cl_program QAV_clCreateProgramWithIL(cl_context hContext, const void* pvIL, size_t uLength, cl_int* piErrorCode)
{
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);
    const APITrace trace(TraceId::CreateProgramWithIL);
    if (!OCL_IsContextValid(hContext))
        return Refuse(piErrorCode, CL_INVALID_CONTEXT, "Invalid context.");
    if (!pvIL || uLength == 0)
        return Refuse(piErrorCode, CL_INVALID_VALUE, "Invalid parameters.");
    // The front end is needed already at creation, because ReadSpecConstants calls it through the
    // module table.
    if (!OCL_LoadCompilerModule())
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);

    const ByteSpan il(static_cast<const uint8_t*>(pvIL), uLength);
    if (!OCL_IsWellFormedSPIRV(il))
        return Refuse(piErrorCode, CL_INVALID_VALUE, "Invalid SPIR-V module.");
    NewProgram psProgram = OCL_CreateProgram(*FromHandle(hContext), ProgramOrigin::IL);
    if (!psProgram)
        return Refuse(piErrorCode, CL_OUT_OF_HOST_MEMORY, "Failed to create program.");

    // The IL must be in the program before ReadSpecConstants, which takes it from there and not
    // from the caller's pointer.
    psProgram->il.assign(il.begin(), il.end());
    // Of the entry points here only this one sets the flag and reads the specialisation constants;
    // SPIR-V given to clCreateProgramWithBinary gets neither.
    psProgram->bImpliesSPIRV = true;
    // On failure psProgram still owns the program, so it goes away with the return and the
    // application gets no handle.
    if (const cl_int iError = ReadSpecConstants(*psProgram))
        return OCL_Fail(piErrorCode, iError);
    return HandOut(std::move(psProgram), piErrorCode);
}

// No call succeeds. The checks only choose the error, and the list of kernel names is ignored, so
// valid arguments end in CL_INVALID_VALUE.
cl_program QAV_clCreateProgramWithBuiltInKernels(cl_context hContext, cl_uint uDeviceCount,
                                                 const cl_device_id* phDevices, const char*, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::CreateProgramWithBuiltInKernels);
    if (!OCL_IsContextValid(hContext))
        return Refuse(piErrorCode, CL_INVALID_CONTEXT, "Invalid context.");
    if (uDeviceCount == 0 || !phDevices)
        return Refuse(piErrorCode, CL_INVALID_VALUE, "No device provided.");
    if (!OCL_IsDeviceListValid({phDevices, uDeviceCount}))
        return Refuse(piErrorCode, CL_INVALID_DEVICE, "Incorrect device.");
    return Refuse(piErrorCode, CL_INVALID_VALUE, "No builtin kernel is supported on current platform");
}
