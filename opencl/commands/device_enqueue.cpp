/*
 * Makes the two rings and two write offsets for child kernels and hands out a read-only pointer to
 * them. The set is built in a local object and published in the global context only after all four
 * allocations succeed, so a reader finds either nothing or the complete set. Both public functions
 * take the global mutex themselves.
 */
#include "opencl/commands/device_enqueue.h"

#include "opencl/core/global_context.h"

namespace {

// 32 MiB, or 33,554,432 bytes, for each ring. The shift is done in int before widening, so 2048 or
// more would not fit.
constexpr uint64_t kChildBufferSize = 32 << 20;

bool AllocRing(OCL_DeviceMemInfo& sMemory, const char* pszName, OCL_HeapKind eHeap)
{
    sMemory.psDevice = &OCL_GetDefaultDevice();
    sMemory.pszName = pszName;
    sMemory.uSize = kChildBufferSize;
    sMemory.uFlags = CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS;
    sMemory.eHeapKind = eHeap;
    return OCL_AllocDeviceMem(sMemory) == ZOLSRV_OK;
}

bool AllocWriteOffset(OCL_DeviceMemInfo& sMemory, const char* pszName, const char* pszRing)
{
    sMemory.psDevice = &OCL_GetDefaultDevice();
    sMemory.pszName = pszName;
    sMemory.uSize = sizeof(uint32_t);
    // Unlike the rings, this buffer is written once by the CPU, so it must stay mappable.
    sMemory.uFlags = CL_MEM_READ_WRITE | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV;
    if (OCL_AllocDeviceMem(sMemory) != ZOLSRV_OK)
        return false;

    const CPUMapping mapping(*sMemory.psAllocation);
    if (!mapping) {
        NJ_ERROR("%s: Could not map child %s CBUF write offset to the CPU", "OCL_CreateDeviceEnqueueMemory", pszRing);
        return false;
    }
    *mapping.Get<uint32_t>() = 0;
    return true;
}

} // namespace

bool OCL_CreateDeviceEnqueueMemory()
{
    OCL_GlobalContext& gc = OCL_Global();
    const ScopedLock lock(gc.sGlobalMutex);
    // A repeated call succeeds without allocating again.
    if (gc.psDeviceEnqueueMemory)
        return true;

    auto psMemory = TryNew<OCL_DeviceEnqueueMemory>();
    if (!psMemory || !AllocRing(psMemory->sShareds, "Child Shared CBUF", OCL_HeapKind::General) ||
        !AllocWriteOffset(psMemory->sSharedsWriteOffset, "Child Shared CBUF Write Offset", "shareds") ||
        !AllocRing(psMemory->sPDSData, "Child PDS Data CBUF", OCL_HeapKind::PDS) ||
        !AllocWriteOffset(psMemory->sPDSDataWriteOffset, "Child PDSData CBUF Write Offset", "PDS"))
        return false;
    gc.psDeviceEnqueueMemory = std::move(psMemory);
    return true;
}

const OCL_DeviceEnqueueMemory* OCL_GetDeviceEnqueueMemory()
{
    const ScopedLock lock(OCL_Global().sGlobalMutex);
    return OCL_Global().psDeviceEnqueueMemory.get();
}
