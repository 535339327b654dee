/*
 * Gives a new kernel its device memory: spill and scratch buffers, machine code, the PDS program
 * that starts it, and its constants. The creation steps return an OpenCL error code and store what
 * they make in the kernel, where later steps pick it up, as the PDS program does with the code
 * addresses. The constant buffer stays mapped after creation, so that
 * OCL_GenerateDeviceEnqueueConstants can add the kinds of constants that creation leaves out.
 */
#include "opencl/programs/kernel_memory.h"

#include "opencl/commands/kernel_constants.h"
#include "opencl/commands/launch_memory.h"
#include "opencl/core/global_context.h"
#include "opencl/programs/compute_pds.h"

#include <algorithm>

namespace {

// Keeps a failed allocation apart from a failed mapping, which OCL_PlaceKernelCode reports with
// different messages and, for the shared update code, with different error codes.
enum class Placement { Done, NoMemory, NoMapping };

OCL_Device& DeviceOf(const OCL_Kernel& sKernel)
{
    return *sKernel.psProgram->psDevice;
}

cl_int Report(cl_int iError, const char* pszMessage)
{
    NJ_ERROR("%s", pszMessage);
    return iError;
}

// The mapping lasts only for this call. The memory must be at least as long as the bytes.
bool Fill(const OCL_DeviceMemInfo& sMemory, std::span<const uint8_t> bytes)
{
    const CPUMapping mapping(*sMemory.psAllocation);
    if (mapping)
        std::ranges::copy(bytes, mapping.Get());
    return static_cast<bool>(mapping);
}

Placement OCL_AllocCodeMem(OCL_Device& sDevice, std::span<const uint8_t> code, OCL_CodeMem& sMemory)
{
    // Code up to and including kLargeHeapChunkSize shares the device's code heap, whose blocks
    // come with a CPU address; larger code gets an allocation of its own and needs a mapping.
    // Either way sMemory owns the result, so the code stays as long as the kernel that holds it.
    if (code.size() <= kLargeHeapChunkSize) {
        sMemory.psBlock.reset(UCH_MemHeapAllocate(*sDevice.psUSCCodeHeap, static_cast<uint32_t>(code.size())));
        if (!sMemory.psBlock)
            return Placement::NoMemory;
        sMemory.uAddress = sMemory.psBlock->uDevAddr;
        std::ranges::copy(code, sMemory.psBlock->pvCPUAddr);
        return Placement::Done;
    }

    sMemory.psOwnMemory =
        OCL_AllocLaunchMemory(sDevice, {"Code Memory", code.size(), kKernelDataFlags, OCL_HeapKind::USCCode});
    if (!sMemory.psOwnMemory) {
        NJ_ERROR("OCL_AllocCodeMem: Out of memory");
        return Placement::NoMemory;
    }
    // A heap block's address is used as it stands, relative to the USC base, so the base is taken
    // off here to match: an allocation 0x40000 above it yields 0x40000.
    sMemory.uAddress = sMemory.psOwnMemory->DevAddr() - sDevice.sHeaps.uUSCBase;
    return Fill(*sMemory.psOwnMemory, code) ? Placement::Done : Placement::NoMapping;
}

OCL_ComputePDSInput DescribePDSProgram(const OCL_Kernel& sKernel)
{
    const OCL_CompiledKernel& sCompiled = *sKernel.psCompiled;
    // The addresses are those that OCL_PlaceKernelCode stored, so it must have run. Without
    // secondary code it sets no uSharedUpdateAddress, and bStartSharedUpdate is false.
    OCL_ComputePDSInput sInput{.uMainTempCount = sCompiled.sHw.uTempCount,
                               .uSharedUpdateTempCount = sCompiled.sHw.uSecondaryTempCount,
                               .uMainAddress = sKernel.uMainAddress,
                               .uSharedUpdateAddress = sKernel.uSharedUpdateAddress,
                               .uBarrierValue = sCompiled.bLimitsWorkGroup ? sCompiled.uBarrierValue : kPDSNotWanted,
                               .bStartSharedUpdate = sCompiled.sHw.pSecondaryCode != nullptr,
                               .bStartMain = true};
    // The compiled kernel marks an unused register with a 16-bit value, which has to become the
    // generator's own marker; otherwise it would pass for a register number.
    const auto widen = [](uint16_t uRegister) { return uRegister == kOCLNoRegister ? kPDSNotWanted : uRegister; };
    std::ranges::transform(sCompiled.sInputRegisters.auLocalId, sInput.auLocalIdRegisters.begin(), widen);
    std::ranges::transform(sCompiled.sInputRegisters.auGroupId, sInput.auGroupIdRegisters.begin(), widen);
    return sInput;
}

bool GeneratePDSProgram(OCL_Kernel& sKernel)
{
    OCL_GlobalContext& gc = OCL_Global();
    OCL_ComputePDSInput sInput = DescribePDSProgram(sKernel);
    // The lock guards the compiler context that all kernels share and ends with this statement, so
    // the heap allocations and the data segment are done without it.
    if (const ScopedLock lock(gc.sPSCMutex); !PDSGENComputeCode(*gc.psPSCContext, sInput))
        return false;

    UCHMemHeap& heap = *DeviceOf(sKernel).psPDSCodeHeap;
    // The size of the data segment is known only once the code has been generated. The segment
    // itself is written last, when both blocks exist.
    sKernel.uPDSDataDwords = sInput.psOutput->uDataSegmentDwords;
    sKernel.psPDSData.reset(UCH_MemHeapAllocate(heap, sKernel.uPDSDataDwords * sizeof(uint32_t)));
    if (!sKernel.psPDSData) {
        NJ_LOG(DebugLevel::Warning, "Couldn't allocate PDS data block");
        return false;
    }
    const std::span<const uint32_t> code = sInput.psOutput->Code();
    sKernel.psPDSCode.reset(UCH_MemHeapAllocate(heap, static_cast<uint32_t>(code.size_bytes())));
    if (!sKernel.psPDSCode) {
        NJ_LOG(DebugLevel::Warning, "Couldn't allocate PDS code block");
        return false;
    }
    std::memcpy(sKernel.psPDSCode->pvCPUAddr, code.data(), code.size_bytes());
    return PDSGENComputeDataSegment(sInput, reinterpret_cast<uint32_t*>(sKernel.psPDSData->pvCPUAddr));
}

// Evaluates the in-register constants of the given kinds into the kernel's constant buffer.
bool EvaluateConstants(const OCL_ConstantContext& sContext, std::initializer_list<OCL_ConstantKind> kinds)
{
    const OCL_Kernel& sKernel = *sContext.psKernel;
    const std::span<const OCL_ConstantLoad> loads = sKernel.psCompiled->InRegisterConstants();
    for (uint32_t i = 0; i < loads.size(); ++i) {
        // i also counts the loads of other kinds, because OCL_SetupKernelConstants is given a
        // load's place in the full list: if only loads 0 and 3 match, it gets 0 and 3, not 0 and
        // 1.
        if (std::ranges::count(kinds, loads[i].eKind) != 0 &&
            !OCL_SetupKernelConstants(loads[i], sContext, i, sKernel.constants))
            return false;
    }
    return true;
}

bool OCL_GenerateCompileTimeConstantData(OCL_Kernel& sKernel)
{
    const size_t uCount = sKernel.psCompiled->uInRegisterConstantCount;
    sKernel.psConstantBuffer =
        OCL_AllocLaunchMemory(DeviceOf(sKernel), {"Constant Buffer", uCount * sizeof(uint32_t), kKernelDataFlags});
    if (!sKernel.psConstantBuffer) {
        NJ_ERROR("%s: Could not allocate constant buffer space for in-register constants", __func__);
        return false;
    }
    // This mapping belongs to the buffer rather than to a scope, since sKernel.constants points
    // into it for later writes. Constants of the kinds not evaluated here hold zero until then.
    if (!OCL_MapDeviceMem(*sKernel.psConstantBuffer)) {
        NJ_ERROR("%s: Could not map constant buffer space for in-register constants memory to the CPU", __func__);
        return false;
    }
    sKernel.constants = {sKernel.psConstantBuffer->sMapping.Get<uint32_t>(), uCount};
    std::ranges::fill(sKernel.constants, 0);
    return EvaluateConstants({&sKernel},
                             {OCL_ConstantKind::CompileTimeStatic, OCL_ConstantKind::SpilledConstantBuffer});
}

} // namespace

// Launches can share these only while each is flushed by itself.
cl_int OCL_CreateKernelLaunchBuffers(OCL_Kernel& sKernel)
{
    if (OCL_GetSettings().uEnqueuesBeforeFlush != 1)
        return CL_SUCCESS;

    const auto provide = [&](OCL_LaunchMemory& psBuffer, const char* pszName, uint64_t uSize) {
        // A size of zero counts as success and leaves the buffer null, so only a failed allocation
        // yields false.
        return uSize == 0 ||
               (psBuffer = OCL_AllocLaunchMemory(DeviceOf(sKernel), {pszName, uSize, CL_MEM_HOST_NO_ACCESS}));
    };
    // Widening one factor first makes the product 64 bits wide: 512 MiB on each of 8 cores is 4
    // GiB, which 32 bits would wrap to 0.
    const uint64_t uScratchSize = uint64_t{sKernel.psCompiled->sHw.sCompute.uScratchBytes} * OCL_Global().uCoreCount;
    if (!provide(sKernel.psSpill, "OpenCL Spilled Local Memory",
                 OCL_GetKernelSpillBufferSize(sKernel, sKernel.argValues)))
        return Report(CL_OUT_OF_HOST_MEMORY, "Could not allocate spilled local memory buffer for command");
    if (!provide(sKernel.psScratch, "OpenCL Scratch Buffer", uScratchSize))
        return Report(CL_OUT_OF_HOST_MEMORY, "Could not allocate scratch buffer for command");
    return CL_SUCCESS;
}

cl_int OCL_PlaceKernelCode(OCL_Kernel& sKernel)
{
    const CorvexHwProgram& sHw = sKernel.psCompiled->sHw;
    switch (OCL_AllocCodeMem(DeviceOf(sKernel), sHw.Code(), sKernel.sMainCode)) {
    case Placement::NoMemory: return Report(CL_OUT_OF_RESOURCES, "Failed to allocate code memory for the main phase");
    case Placement::NoMapping:
        return Report(CL_OUT_OF_RESOURCES, "Failed to map code memory for the main phase to host");
    // The entry point need not be the first byte: code at 0x1000 with an entry offset of 0x40
    // gives 0x1040.
    case Placement::Done: sKernel.uMainAddress = sKernel.sMainCode.uAddress + sHw.uEntryOffset;
    }
    if (!sHw.pSecondaryCode)
        return CL_SUCCESS;

    switch (OCL_AllocCodeMem(DeviceOf(sKernel), sHw.SecondaryCode(), sKernel.sSharedUpdateCode)) {
    case Placement::NoMemory:
        return Report(CL_OUT_OF_RESOURCES, "Failed to allocate device memory for the shared update kernel");
    case Placement::NoMapping:
        return Report(CL_OUT_OF_HOST_MEMORY, "Failed to map code memory for the shared update kernel to host");
    case Placement::Done: sKernel.uSharedUpdateAddress = sKernel.sSharedUpdateCode.uAddress + sHw.uWord16;
    }
    return CL_SUCCESS;
}

cl_int OCL_WriteKernelPDSProgram(OCL_Kernel& sKernel)
{
    // A generator failure and a full heap both end as CL_OUT_OF_HOST_MEMORY; only the log tells
    // them apart.
    if (GeneratePDSProgram(sKernel))
        return CL_SUCCESS;
    NJ_ERROR("Failed to generate compute PDS program");
    NJ_ERROR("%s: Failed to write PDS Program for kernel %s", "OCL_CreateKernel", sKernel.name.c_str());
    return CL_OUT_OF_HOST_MEMORY;
}

cl_int OCL_CreateKernelSpilledConstants(OCL_Kernel& sKernel)
{
    const std::span<const OCL_SpilledConstant> constants = sKernel.psCompiled->SpilledConstants();
    // With the room reserved, emplace_back in the loop cannot reallocate and so cannot throw for
    // want of memory. The buffers keep the order of SpilledConstants().
    if (!TryAllocating([&] { sKernel.spilledConstantBuffers.reserve(constants.size()); })) {
        NJ_ERROR("%s: Failed to allocate memory for spilled constant buffers", __func__);
        return CL_OUT_OF_HOST_MEMORY;
    }
    for (const OCL_SpilledConstant& sConstant : constants) {
        const OCL_LaunchMemory& psBuffer = sKernel.spilledConstantBuffers.emplace_back(
            OCL_AllocLaunchMemory(DeviceOf(sKernel), {"Spilled Constant Buffer", sConstant.uSize, kKernelDataFlags}));
        if (!psBuffer)
            return Report(CL_OUT_OF_RESOURCES, "Unable to allocate device memory for spilled constant arrays");
        if (!Fill(*psBuffer, {sConstant.pData, sConstant.uSize}))
            return Report(CL_OUT_OF_HOST_MEMORY, "Failed to map allocation into host side");
    }
    return CL_SUCCESS;
}

cl_int OCL_CreateKernelConstants(OCL_Kernel& sKernel)
{
    const OCL_CompiledKernel& sCompiled = *sKernel.psCompiled;
    // This step makes only the memory and writes no contents. A count of zero makes no allocation.
    if (const uint64_t uSize = sCompiled.uInMemoryConstantCount * sizeof(uint32_t)) {
        sKernel.psInMemoryConstants =
            OCL_AllocLaunchMemory(DeviceOf(sKernel), {"Spilled In-Memory Constants", uSize, kKernelDataFlags});
        if (!sKernel.psInMemoryConstants)
            return Report(CL_OUT_OF_RESOURCES, "Unable to allocate device memory for spilled constant arrays");
    }
    if (!TryAllocating([&] { sKernel.constantNames.resize(sCompiled.Constants().size()); })) {
        NJ_ERROR("%s: Failed to allocate memory for constant names", "OCL_CreateKernel");
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (sCompiled.uInRegisterConstantCount != 0 && !OCL_GenerateCompileTimeConstantData(sKernel)) {
        NJ_ERROR("Failed to generate compile-time in-register constants");
        NJ_ERROR("%s: Failed to generate compile time shareds", "OCL_CreateKernel");
        return CL_OUT_OF_HOST_MEMORY;
    }
    return CL_SUCCESS;
}

bool OCL_GenerateDeviceEnqueueConstants(const OCL_ConstantContext& sContext)
{
    using enum OCL_ConstantKind;
    // These kinds go into the buffer that creation mapped, so OCL_CreateKernelConstants must have
    // succeeded on this kernel. The first failure stops the evaluation and leaves the constants
    // before it written.
    if (EvaluateConstants(sContext, {TempSpillAddress, LocalSpillAddress, WorkItem, DeviceEnqueue, GlobalBuffer}))
        return true;
    NJ_ERROR("Failed to generate device enqueue constants");
    return false;
}
