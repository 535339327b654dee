/*
 * Fills a launch's payload from a kernel at the moment of enqueueing or recording, so that
 * arguments set on the kernel afterwards do not reach it. Work sizes and a copy of the arguments
 * come first, then the choice of a variant, then references to the objects used. An enqueued
 * command also has its event prepared and, for a parent kernel, may get the stream for device-side
 * enqueues.
 */
#include "opencl/programs/launch_setup.h"

#include "opencl/commands/event.h"
#include "opencl/commands/launch_memory.h"
#include "opencl/memory/mem_object.h"
#include "opencl/programs/recompile.h"
#include "platform/hw/cdm_stream.h"

#include <algorithm>

namespace {

// 20 MiB counted in 32-bit words, which is 5,242,880.
constexpr uint64_t kDeviceStreamDwords = (20 << 20) / sizeof(uint32_t);

// A variant may lay its local memory out in another way than the ordinary kernel.
void UseVariant(OCL_NDRangePayload& sPayload, OCL_Ref<OCL_Kernel> psVariant)
{
    std::vector<uint32_t> slotOffsets(sPayload.asArgs.size());
    // The offsets are worked out for the variant from the arguments of this launch and go into the
    // payload's copies; the kernel's own argValues stay untouched.
    const OCL_ConstantSizes sSizes = OCL_GetKernelConstantSizes(*psVariant, sPayload.asArgs, slotOffsets);
    sPayload.uLocalMemoryDwords = static_cast<uint32_t>(sSizes.uLocalDwords);
    for (size_t i = 0; i < slotOffsets.size(); ++i)
        sPayload.asArgs[i].uSlotOffset = slotOffsets[i];
    // psVariant is read above, so it is moved last. The ordinary kernel stays referenced as
    // psSourceKernel.
    sPayload.psSourceKernel = std::exchange(sPayload.psKernel, std::move(psVariant));
}

bool HoldMemObject(OCL_Command* psCommand, OCL_RecordedLaunch* psRecorded, OCL_MemObject& sObject)
{
    if (psCommand)
        return OCL_AddCommandMemObject(*psCommand, sObject);
    return TryAllocating([&] { psRecorded->asMemObjects.emplace_back(&sObject); });
}

// The application may release any of them as soon as the enqueue returns.
cl_int HoldArgumentObjects(OCL_Command* psCommand, OCL_RecordedLaunch* psRecorded, OCL_NDRangePayload& sPayload)
{
    for (uint32_t i = 0; i < sPayload.asArgs.size(); ++i) {
        const OCL_KernelArgValue& sArg = sPayload.asArgs[i];
        // Samplers go into the payload, memory objects into the command or the recording. SVM
        // allocations need no step here, as the copied arguments already hold counted references.
        if (sArg.psSampler)
            sPayload.asSamplers.emplace_back(sArg.psSampler);
        if (sArg.psMemObject && !HoldMemObject(psCommand, psRecorded, *sArg.psMemObject)) {
            NJ_ERROR("Failed to add mem object (kernel argument %d) to command's mem object list.", i);
            return CL_OUT_OF_RESOURCES;
        }
    }
    return CL_SUCCESS;
}

OCL_LaunchMemory AllocFilled(OCL_Device& sDevice, const char* pszName, uint64_t uDwords, uint32_t uFiller)
{
    OCL_LaunchMemory psMemory = OCL_AllocLaunchMemory(
        sDevice, {pszName, uDwords * sizeof(uint32_t), CL_MEM_READ_WRITE | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV});
    const CPUMapping mapping = psMemory ? CPUMapping(*psMemory->psAllocation) : CPUMapping();
    // Without a mapping the words cannot be set, so the memory is given up and the caller sees a
    // single kind of failure.
    if (!mapping)
        return nullptr;
    std::fill_n(mapping.Get<uint32_t>(), uDwords, uFiller);
    return psMemory;
}

// The stream into which the kernel's device-side enqueues write. Wherever they stop, an end word follows.
cl_int CreateDeviceQueue(OCL_NDRangePayload& sPayload)
{
    OCL_Device& sDevice = *sPayload.psKernel->psProgram->psDevice;
    sPayload.psDeviceStreamWriteOffset = AllocFilled(sDevice, "Child Stream Write Offset", 1, 0);
    sPayload.psDeviceStream =
        AllocFilled(sDevice, "OpenCL Device Control Stream", kDeviceStreamDwords, hw::CDM::kEndWord);
    if (sPayload.psDeviceStreamWriteOffset && sPayload.psDeviceStream)
        return CL_SUCCESS;
    NJ_ERROR("Failed to allocate device queue");
    return CL_OUT_OF_RESOURCES;
}

cl_int PrepareCompletion(OCL_Command& sCommand, OCL_NDRangePayload& sPayload)
{
    // With no work-groups or no GPU work, nothing on the GPU would signal the event.
    sCommand.psEvent->bGPUSignalled =
        !OCL_KernelHasNoGPUWork(*sPayload.psKernel) && sPayload.sWorkSizes.uTotalGroups != 0;
    if (!OCL_IsSyncObjectCommand(sCommand))
        return CL_SUCCESS;
    if (!OCL_AllocEventSyncObject(*sCommand.psEvent))
        return CL_OUT_OF_HOST_MEMORY;
    return sPayload.psKernel->bParent ? CreateDeviceQueue(sPayload) : CL_SUCCESS;
}

} // namespace

cl_int OCL_SetupNDRangeKernel(OCL_Command* psCommand, OCL_RecordedLaunch* psRecorded, OCL_NDRangePayload& sPayload,
                              OCL_Kernel& sKernel, const OCL_NDRange& sRange, uint32_t uLocalMemoryDwords)
{
    sPayload.uJobId = OCL_AllocClientEventJobId();
    sPayload.psKernel = OCL_Ref(&sKernel);
    sPayload.sWorkSizes = OCL_ComputeLocalWorkSize(sKernel, sRange);
    sPayload.uLocalMemoryDwords = uLocalMemoryDwords;
    // The copy precedes the choice of a variant because UseVariant reads it and writes slot
    // offsets into it.
    if (!TryAllocating([&] { sPayload.asArgs = sKernel.argValues; })) {
        NJ_ERROR("Out of memory.");
        return CL_OUT_OF_HOST_MEMORY;
    }

    const LaunchTiming eTiming = psCommand ? LaunchTiming::Now : LaunchTiming::Recorded;
    // On null the launch keeps sKernel and the uLocalMemoryDwords passed in; UseVariant replaces
    // both.
    if (OCL_Ref<OCL_Kernel> psVariant = OCL_RecompileGetKernel(sKernel, sPayload.sWorkSizes, eTiming))
        UseVariant(sPayload, std::move(psVariant));
    if (const cl_int iError = HoldArgumentObjects(psCommand, psRecorded, sPayload))
        return iError;
    return psCommand ? PrepareCompletion(*psCommand, sPayload) : CL_SUCCESS;
}
