// The values of kernel arguments. A kernel's own take no lock, since the API forbids setting them from two threads; a
// launch works on copies.
#pragma once

#include "opencl/core/objects.h"
#include "opencl/core/ref_count.h"
#include "opencl/memory/svm.h"
#include "platform/cvxwriter.h"

#include <vector>

// At most one of the memory object, the sampler, the SVM allocation, the raw pointer and the bytes is present.
struct OCL_KernelArgValue {
    bool bSet = false;
    bool bNull = false; // a NULL value; also every local-memory argument
    OCL_MemObject* psMemObject = nullptr;
    OCL_Sampler* psSampler = nullptr;
    OCL_Ref<OCL_SVMAllocation> psSVMAllocation;
    uint64_t uSVMOffset = 0;
    const void* pvRawPointer = nullptr; // an SVM pointer that lies outside every allocation
    std::vector<uint8_t> bytes;
    uint64_t uSize = 0;       // of the value, or of the local memory asked for
    uint64_t uSlotOffset = 0; // of a variant's local-memory argument
};

inline bool OCL_IsKernelArgBufferPointer(const OCL_KernelArgInfo& sInfo)
{
    return sInfo.bIsPointer && !sInfo.bByValue && !sInfo.IsLocal();
}

// A used image or sampler that is NULL counts as not set.
bool OCL_AreAllKernelArgsSet(const OCL_Kernel& sKernel);

// Keeps arguments that share memory from being compiled as not aliased.
void OCL_MarkAliasedKernelArgs(OCL_Kernel& sKernel);

// Sets on a fresh kernel every argument that is set on the source.
cl_int OCL_CopyKernelArgs(const OCL_Kernel& sSource, OCL_Kernel& sKernel);
