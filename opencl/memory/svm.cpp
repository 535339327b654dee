#include "opencl/memory/svm.h"

#include <algorithm>
#include <bit>

#include "opencl/core/context.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/global_context.h"

namespace {

constexpr cl_svm_mem_flags kSVMAccessFlags = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;

// The largest type, long16, needs the largest alignment; it is also the alignment of a request for none.
constexpr cl_uint kLargestTypeAlignment = sizeof(cl_long16);

// The device shares coarse-grained buffers only, so the fine-grain and atomics flags are refused with the undefined
// bits.
bool IsSVMRequestValid(cl_svm_mem_flags uFlags, size_t uSize, cl_uint uAlignment)
{
    if ((uFlags & ~kSVMAccessFlags) || std::popcount(uFlags) > 1) {
        NJ_ERROR("Invalid SVM flags");
        return false;
    }
    if (uSize == 0 || uSize > OCL_GetMaxAllocationSize()) {
        NJ_ERROR("Invalid SVM size");
        return false;
    }
    if (uAlignment != 0 && (!std::has_single_bit(uAlignment) || uAlignment > kLargestTypeAlignment)) {
        NJ_ERROR("Invalid SVM alignment");
        return false;
    }
    return true;
}

} // namespace

void OCL_DropReference(OCL_SVMAllocation& sAllocation)
{
    if (sAllocation.sRefCount.Decrement() != 0)
        return;
    sAllocation.psContext->sSVMAllocations.Remove(sAllocation.HostBase(), &sAllocation);
    delete &sAllocation;
}

// Commands still in flight may hold an allocation that the application has freed; from then on its pointers are
// no longer the application's to use, so they are found in no allocation.
OCL_Ref<OCL_SVMAllocation> OCL_FindSVMAllocation(const OCL_Context& sContext, const void* pvPointer)
{
    return sContext.sSVMAllocations.FindAtOrBelow(pvPointer, [&](const OCL_SVMAllocation& sAllocation) {
        return sAllocation.OffsetOf(pvPointer) < sAllocation.sDeviceMem.uSize && !sAllocation.bFreedByApplication;
    });
}

void OCL_ReleaseSVMAllocation(const OCL_Context& sContext, const void* pvPointer)
{
    OCL_Ref<OCL_SVMAllocation> psAllocation = OCL_FindSVMAllocation(sContext, pvPointer);
    if (!psAllocation || psAllocation->HostBase() != pvPointer || psAllocation->bFreedByApplication.exchange(true))
        return;
    OCL_DropReference(*psAllocation);
    psAllocation.Reset();
    OCL_DecrementLiveObjects();
}

void* QAV_clSVMAlloc(cl_context hContext, cl_svm_mem_flags uFlags, size_t uSize, cl_uint uAlignment)
{
    constexpr cl_uint kMinAlignment = 4;
    if (!OCL_IsContextValid(hContext) || !IsSVMRequestValid(uFlags, uSize, uAlignment))
        return nullptr;

    OCL_Context& sContext = *FromHandle(hContext);
    auto psAllocation = std::make_unique<OCL_SVMAllocation>();
    psAllocation->psContext = &sContext;
    OCL_DeviceMemInfo& sMemory = psAllocation->sDeviceMem;
    sMemory = {
        .psDevice = sContext.psDevice,
        .pszName = "OpenCL SVM Allocation",
        .uSize = uSize,
        .uAlignment = std::max(uAlignment ? uAlignment : kLargestTypeAlignment, kMinAlignment),
        .uFlags = uFlags,
        .eHeapKind = OCL_HeapKind::GeneralSVM,
        .bSVMCoherent = true,
    };
    if (OCL_AllocDeviceMem(sMemory) != ZOLSRV_OK || !OCL_MapDeviceMem(sMemory) ||
        !sContext.sSVMAllocations.Insert(psAllocation->HostBase(), psAllocation.get()))
        return nullptr;
    OCL_IncrementLiveObjects();
    return psAllocation.release()->HostBase();
}

void QAV_clSVMFree(cl_context hContext, void* pvPointer)
{
    if (pvPointer && OCL_IsContextValid(hContext))
        OCL_ReleaseSVMAllocation(*FromHandle(hContext), pvPointer);
}
