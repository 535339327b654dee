/*
 * Prints what a kernel wrote to its printf buffer, flushing the GPU's cache and then invalidating
 * the CPU's before the records are read; without a buffer, or after a failed flush, it prints
 * nothing.
 */
#include "opencl/programs/printf.h"

#include "opencl/memory/coherence.h"
#include "opencl/programs/kernel.h"
#include "opencl/programs/printf_records.h"

namespace {

void InvalidateCPUCache(const OCL_DeviceMemInfo& sBuffer)
{
    // The batch belongs to the device, so adding to it and executing it must not interleave with
    // another thread's operations.
    const ScopedLock lock(OCL_Global().sCacheOpMutex);
    const ZOLSRV_CACHE_BATCH hBatch = sBuffer.psDevice->hCacheBatch;
    ZOLSRVCacheOpBatchAdd(hBatch, sBuffer.psAllocation->hMemDesc, 0, sBuffer.uSize, CacheOp::Invalidate);
    ZOLSRVCacheOpBatchExec(hBatch, kNoTimeline);
}

} // namespace

void OCL_CompletePrintf(const OCL_Kernel& sKernel, OCL_DeviceMemInfo* psBuffer, const void* pvMapping,
                        OCL_CommandQueue& sQueue)
{
    if (!psBuffer || !OCL_FlushGPUCache(*psBuffer, sQueue))
        return;
    InvalidateCPUCache(*psBuffer);
    if (!OCL_PrintRecords({static_cast<const uint8_t*>(pvMapping), psBuffer->uSize},
                          sKernel.psCompiled->PrintfFormats(), stdout))
        NJ_ERROR("Failed to complete kernel printf processing.");
}
