/*
 * Holds the steps that builds share: checking the device list, claiming the program, describing
 * the compiler's input, and taking over the log and the program-scope variables. Claiming a
 * program changes its status, and none of the steps here sets it back, so that is left to whoever
 * claimed it.
 */
#include "opencl/programs/build_steps.h"

#include "opencl/commands/launch_memory.h"
#include "opencl/programs/compiler_module.h"
#include "opencl/programs/hashes.h"
#include "opencl/programs/kernel.h"

cl_int OCL_CheckDeviceCount(cl_uint uDeviceCount, const cl_device_id* phDevices, const char* pszMessage)
{
    // A count and a list come together or not at all. Zero with null passes, and names no device.
    if ((uDeviceCount == 0) != (phDevices == nullptr))
        return CL_INVALID_VALUE;
    if (phDevices && !OCL_IsSingleDevice({phDevices, uDeviceCount})) {
        NJ_ERROR("%s", pszMessage);
        return CL_INVALID_DEVICE;
    }
    return CL_SUCCESS;
}

cl_int OCL_BeginBuild(OCL_Program& sProgram)
{
    // The kernels that the application holds keep the program as it is.
    if (OCL_HasAttachedKernels(sProgram)) {
        NJ_ERROR("Invalid program");
        return CL_INVALID_OPERATION;
    }
    // Both refusals leave the status as it was, so a refused call does not disturb the build that
    // is running.
    if (sProgram.iBuildStatus == CL_BUILD_IN_PROGRESS)
        return CL_INVALID_OPERATION;
    sProgram.iBuildStatus = CL_BUILD_IN_PROGRESS;
    return CL_SUCCESS;
}

CompiledProgramPtr OCL_NewBuildOutput()
{
    CompiledProgramPtr psOutput = OCL_NewCompiledProgram();
    if (!psOutput)
        NJ_ERROR("Out of memory, could not allocate program structure.");
    return psOutput;
}

// The block only borrows: it points into the program's source or IL, the option string, the
// specialisation values and the output. All of them must stay alive and unmoved until the compiler
// has finished with the block.
OCL_CompileOptionsBlock OCL_SetupCompileInput(const OCL_Program& sProgram, const std::string& options,
                                              std::span<const OCL_SpecConstValue> specValues,
                                              OCL_CompiledProgram& sOutput)
{
    const ByteSpan input = sProgram.eOrigin == ProgramOrigin::Source ? BytesOf(sProgram.source) : sProgram.il;
    OCL_CompileOptionsBlock sBlock = OCL_SetupCompileOptions(sProgram, options);
    sBlock.pvInput = input.data();
    sBlock.uInputSize = static_cast<uint32_t>(input.size());
    sBlock.uSpecConstCount = static_cast<uint32_t>(specValues.size());
    sBlock.psSpecConstValues = specValues.data();
    sBlock.psOutput = &sOutput;
    return sBlock;
}

bool OCL_CopyBuildLog(OCL_Program& sProgram, const OCL_CompiledProgram& sCompiled)
{
    return TryAllocating([&] { sProgram.buildLog = sCompiled.pszBuildLog ? sCompiled.pszBuildLog : ""; });
}

bool OCL_SetupProgramGlobalBuffer(OCL_Device& sDevice, ProgramBuild& sBuild)
{
    const OCL_CompiledProgram& sCompiled = *sBuild.psCompiled;
    if (sCompiled.uGlobalDataSize == 0)
        return true;

    // The size is widened before the addition, so data close to 4 GiB cannot wrap round to a tiny
    // buffer.
    auto psBuffer = OCL_AllocLaunchMemory(sDevice, {"OpenCL Global Variable Buffer",
                                                    uint64_t{sCompiled.uGlobalDataSize} + sizeof(uint32_t),
                                                    CL_MEM_READ_WRITE | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV});
    if (!psBuffer || !TryAllocating([&] { sBuild.psGlobalBuffer = std::move(psBuffer); })) {
        NJ_ERROR("%s: Could not allocate global variable space for program", __func__);
        return false;
    }
    const CPUMapping mapping(*sBuild.psGlobalBuffer->psAllocation);
    if (!mapping) {
        NJ_ERROR("%s: Could not map global variable space for program", __func__);
        return false;
    }

    std::memcpy(mapping.Get(), sCompiled.pGlobalData, sCompiled.uGlobalDataSize);
    StoreUnaligned(mapping.Get() + sCompiled.uGlobalDataSize, uint32_t{0});
    // Each listed offset holds an address relative to the start of the data, and gets the buffer's
    // device address added: 0x20 in a buffer at 0x1000 becomes 0x1020. Only the copy is patched,
    // so the compiled program can serve another buffer later. The offsets need not be aligned,
    // hence the unaligned accesses.
    for (const uint32_t uOffset : sCompiled.Relocations()) {
        uint8_t* pAddress = mapping.Get() + uOffset;
        StoreUnaligned(pAddress, LoadUnaligned<DeviceAddress>(pAddress) + sBuild.psGlobalBuffer->DevAddr());
    }
    return true;
}
