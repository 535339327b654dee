// Kernels: one entry of a compiled program, with its code, PDS program and constants in device memory. The mutex guards
// cloning and the submission of launches; all else is fixed at creation, or atomic. A clone takes the program's mutex
// inside the source's.
#pragma once

#include "common/services/heap.h"
#include "opencl/core/api_trace.h"
#include "opencl/memory/device_memory.h"
#include "opencl/programs/kernel_args.h"
#include "opencl/programs/program.h"

#include <string_view>

class OCL_KernelVariantRecord;

inline constexpr uint32_t kMaxWorkGroupSize = 1024;
inline constexpr uint32_t kSubGroupSize = 128;

struct HeapBlockDeleter {
    void operator()(UCHMemBlock* psBlock) const { UCH_MemHeapFree(psBlock); }
};
using HeapBlockPtr = std::unique_ptr<UCHMemBlock, HeapBlockDeleter>;

// A block of the device's code heap or, for code that is larger than the heap's chunks, an allocation of its own.
struct OCL_CodeMem {
    HeapBlockPtr psBlock;
    std::unique_ptr<OCL_DeviceMemInfo> psOwnMemory;
    DeviceAddress uAddress = 0; // relative to the code heap's base
};

// The words that a parent kernel copies into the device queue to launch this child.
struct ChildControlStream {
    std::unique_ptr<OCL_DeviceMemInfo> psStream;
    std::unique_ptr<OCL_DeviceMemInfo> psPDSMemory;
    uint32_t uStreamDwords = 0;
    uint32_t uPDSDataDwords = 0;
    uint32_t uDMAAddressOffset = 0;
};

struct OCL_Kernel : _cl_kernel {
    OCL_Kernel();
    ~OCL_Kernel();

    OCL_TracedObject sTraced;
    OCL_Program* psProgram = nullptr; // is not freed before its last kernel
    ProgramBuild sBuild;
    const OCL_CompiledKernel* psCompiled = nullptr; // the entry in sBuild.psCompiled
    std::string name;
    OCL_RefCount sRefCount; // launches and recompiles hold references too
    OCL_Mutex sMutex{"Failed to create kernel mutex."};
    std::atomic<bool> bMadeWithWholeProgram = false; // by clCreateKernelsInProgram
    // The application's share of sRefCount. While it holds any, the kernel is attached to its program, which can then
    // be neither built nor compiled again.
    OCL_RefCount sApplicationRefs{0};
    uint32_t uMaxWorkGroupSize = kMaxWorkGroupSize;

    std::vector<OCL_KernelArgInfo> argInfos;
    std::vector<OCL_KernelArgValue> argValues; // empty for a variant, whose launches copy those of its source

    OCL_CodeMem sMainCode;
    OCL_CodeMem sSharedUpdateCode;
    DeviceAddress uMainAddress = 0;
    DeviceAddress uSharedUpdateAddress = 0;
    HeapBlockPtr psPDSCode;
    HeapBlockPtr psPDSData;
    uint32_t uPDSDataDwords = 0;

    // The template of every launch's in-register constants; it stays mapped.
    std::unique_ptr<OCL_DeviceMemInfo> psConstantBuffer;
    std::span<uint32_t> constants;
    std::unique_ptr<OCL_DeviceMemInfo> psInMemoryConstants;
    bool bSpilledStaticsWritten = false; // by the first launch, under the mutex
    std::vector<std::unique_ptr<OCL_DeviceMemInfo>> spilledConstantBuffers;
    std::vector<std::string> constantNames; // one for each constant-load record

    // Shared by the kernel's launches; null when each makes its own.
    std::unique_ptr<OCL_DeviceMemInfo> psScratch;
    std::unique_ptr<OCL_DeviceMemInfo> psSpill;

    bool bVariant = false;
    std::atomic<bool> bVariantsOff = false;
    std::unique_ptr<OCL_KernelVariantRecord> psVariants;

    bool bParent = false;
    std::vector<OCL_Ref<OCL_Kernel>> children; // by the index of the entry; null where it is no child
    OCL_Kernel* psParent = nullptr;
    ChildControlStream sChildStream;

    bool IsChild() const { return psCompiled->bChildKernel; }
};

bool OCL_IsKernelValid(OCL_Kernel* psKernel);

// Null, with the message, for a handle that is not a live kernel.
OCL_Kernel* OCL_ValidKernel(cl_kernel hKernel, const char* pszMessage);

// Answers the new count; at 0 the kernel is freed by a deferred task.
uint32_t OCL_ReleaseKernel(OCL_Kernel& sKernel);

inline void OCL_DropReference(OCL_Kernel& sKernel)
{
    OCL_ReleaseKernel(sKernel);
}

// Whether the application holds a kernel of the program.
bool OCL_HasAttachedKernels(const OCL_Program& sProgram);

inline bool OCL_KernelHasBuildOption(const OCL_Kernel& sKernel, std::string_view option)
{
    return sKernel.sBuild.options.find(option) != std::string::npos;
}

// True when a launch of the kernel has no work for the GPU.
inline bool OCL_KernelHasNoGPUWork(const OCL_Kernel& sKernel)
{
    return sKernel.psCompiled->sHw.uFlags.Any(CorvexHwFlag::NoWork);
}

struct OCL_ConstantContext;

// Evaluates the constants that a device-side enqueue needs into the constant buffer of the context's kernel.
bool OCL_GenerateDeviceEnqueueConstants(const OCL_ConstantContext& sContext);
