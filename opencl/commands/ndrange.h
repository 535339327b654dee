// What one kernel launch carries from its enqueue to its end. The enqueuing thread fills the first half; the worker
// adds the rest under the kernel's mutex.
#pragma once

#include "opencl/commands/kick_tracker.h"
#include "opencl/memory/shadow_image.h"
#include "opencl/programs/kernel.h"
#include "opencl/programs/sampler.h"

using OCL_LaunchMemory = std::unique_ptr<OCL_DeviceMemInfo>;

struct OCL_PrintfBuffer {
    const OCL_Kernel* psKernel;
    OCL_LaunchMemory psMemory;
};

struct OCL_NDRangePayload {
    uint32_t uJobId = 0;
    OCL_Ref<OCL_Kernel> psKernel;           // the kernel or variant that runs; it keeps the kernel's shared buffers too
    OCL_Ref<OCL_Kernel> psSourceKernel;     // of a variant
    std::vector<OCL_KernelArgValue> asArgs; // copies, which hold their SVM allocations
    std::vector<OCL_Ref<OCL_Sampler>> asSamplers;
    std::vector<OCL_PendingWrite> asPendingWrites;
    OCL_WorkSizes sWorkSizes{};
    uint32_t uLocalMemoryDwords = 0;
    OCL_LaunchMemory psDeviceStream; // this and the next only for a kernel that enqueues on the device
    OCL_LaunchMemory psDeviceStreamWriteOffset;

    std::vector<OCL_LaunchMemory> apsStructureArgs; // device copies, by argument index; empty when there is none
    std::vector<OCL_PrintfBuffer> asPrintfBuffers;  // the kernel's, then its children's
    OCL_LaunchMemory psSamplerStates;
    OCL_LaunchMemory psOwnScratch;
    OCL_LaunchMemory psOwnSpill;
    DeviceAddress uScratchAddress = 0;
    DeviceAddress uSpillAddress = 0;
    uint32_t uSpillDwords = 0;
};

// A launch in a command buffer. Its words and constants are written once and kicked many times.
struct OCL_RecordedLaunch {
    std::vector<OCL_Ref<OCL_MemObject>> asMemObjects;
    OCL_NDRangePayload sPayload;
    std::vector<uint32_t> auWords;
    OCL_LaunchMemory psConstantMemory;
    OCL_KickNeeds sNeeds;
};

// The local memory of one work-group, in dwords: what stays on the core and what goes to the spill buffer.
struct OCL_ConstantSizes {
    uint64_t uLocalDwords = 0;
    uint64_t uSpilledDwords = 0;
};

// Where a table of slot offsets is given, each local argument's entry receives where that argument begins.
OCL_ConstantSizes OCL_GetKernelConstantSizes(const OCL_Kernel& sKernel, std::span<const OCL_KernelArgValue> args,
                                             std::span<uint32_t> slotOffsets = {});
uint64_t OCL_GetKernelSpillBufferSize(const OCL_Kernel& sKernel, std::span<const OCL_KernelArgValue> args);

// Writes a launch into its queue's stream. The caller holds the kick mutex.
cl_int OCL_ExecuteNDRangeCommand(OCL_Command& sCommand);
cl_int OCL_RecordNDRangeCommand(OCL_RecordedLaunch& sRecorded, OCL_CommandQueue& sQueue);

// Brings the arguments' device copies up to date and notes that the GPU is about to write them.
bool OCL_PrepareArgumentMemory(const OCL_NDRangePayload& sLaunch);

// Enqueues the copies between images and their shadows that a launch with these arguments has to wait for.
cl_int OCL_EnqueueArgumentCopies(OCL_CommandQueue& sQueue, std::span<const OCL_KernelArgValue> args,
                                 OCL_WaitListArgs sWaitList, OCL_ImplicitCopies& aCopies);

// Whether the launch may change the memory object of an argument.
bool OCL_LaunchMayWrite(const OCL_NDRangePayload& sLaunch, size_t uArg);

// Adds a pending write for each memory object that the launch may change.
void OCL_AnnounceLaunchWrites(const OCL_NDRangePayload& sLaunch, std::vector<OCL_PendingWrite>& asWrites);

// What is due when the GPU has finished a launch and before the application learns of it.
void OCL_CompleteNDRangeCommand(OCL_Command& sCommand);
