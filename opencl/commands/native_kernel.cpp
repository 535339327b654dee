// Native kernels: a host function that the queue's worker runs while it holds the buffers that the function uses.
#include "common/services/arithmetic.h"
#include "opencl/commands/enqueue.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"

#include <algorithm>

namespace {

using NativeFunction = void(CL_CALLBACK*)(void* pvArgs);

// Moves from the enqueuing thread to the command. The argument block is a private copy, so the
// application may reuse its own block as soon as the enqueue returns.
struct NativeKernelPayload {
    NativeFunction pfnFunction = nullptr;
    std::unique_ptr<uint8_t[]> pauArgs;
    std::vector<OCL_PendingWrite> asPendingWrites;
};

// Each owner once, in the order of their addresses.
std::vector<ScopedLock> LockOwners(std::span<const OCL_Ref<OCL_MemObject>> buffers)
{
    // Several buffers can share one owner, and it is the owner that gets locked. Buffers with the
    // owners P, Q and P give the sorted list P, P, Q and then two locks, P and Q.
    std::vector<const OCL_MemObject*> apsOwners;
    for (const OCL_Ref<OCL_MemObject>& buffer : buffers)
        apsOwners.push_back(buffer->psOwner);
    // The sort serves two ends: std::unique removes only neighbouring duplicates, and one fixed
    // order keeps two threads with overlapping buffers from each holding a lock that the other
    // waits for.
    std::ranges::sort(apsOwners);
    apsOwners.erase(std::unique(apsOwners.begin(), apsOwners.end()), apsOwners.end());

    std::vector<ScopedLock> aLocks;
    for (const OCL_MemObject* psOwner : apsOwners)
        aLocks.push_back(OCL_LockMemObject(*psOwner));
    return aLocks;
}

cl_int OCL_ExecuteNativeKernel(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    // The locks live until the function returns, so they are held while the application's function
    // runs and while the buffers are marked afterwards.
    const std::vector<ScopedLock> aLocks = LockOwners(sCommand.asUsedMemObjects);
    for (const OCL_Ref<OCL_MemObject>& buffer : sCommand.asUsedMemObjects) {
        // The order of the steps matters: the GPU's cache is flushed first, then the invalidation
        // is queued and run, and only then is the host pointer synced, so that the native function
        // sees what earlier GPU work wrote.
        if (!OCL_FlushGPUCache(OCL_GetMemObjectDeviceMem(*buffer), *sCommand.psQueue))
            return CL_INVALID_MEM_OBJECT;
        OCL_AddMemObjectCacheOp(*buffer, CacheOp::Invalidate);
        OCL_RunCacheOpBatch(*sCommand.psQueue->psDevice);
        OCL_SyncToHostPtr(*buffer);
    }

    const auto& sPayload = sCommand.Payload<NativeKernelPayload>();
    sPayload.pfnFunction(sPayload.pauArgs.get());

    // Nothing tells which buffers the function wrote, so each one counts as changed by the CPU.
    // The newer-host flag sits on the owner, the cache state on the buffer itself.
    for (const OCL_Ref<OCL_MemObject>& buffer : sCommand.asUsedMemObjects) {
        buffer->psOwner->bHostNewer = true;
        OCL_SetMemObjectCacheState(*buffer, CacheWriter::CPU);
    }
    return CL_SUCCESS;
}

// Puts a buffer's host address where the application's block names the buffer.
cl_int PatchBufferAddress(const OCL_Context& sContext, cl_mem hBuffer, size_t uOffset, std::span<uint8_t> args)
{
    if (!hBuffer || OCL_ValidateMemObject(hBuffer, &sContext) != CL_SUCCESS || !FromHandle(hBuffer)->IsBuffer())
        return CL_INVALID_MEM_OBJECT;
    void* pvAddress = OCL_GetMemObjectHostAddress(*FromHandle(hBuffer));
    if (!pvAddress)
        return CL_INVALID_MEM_OBJECT;
    // The whole pointer has to fit in the block. With 8-byte pointers and a block of 24 bytes,
    // offset 16 is the last that passes.
    if (!RangeFits(uOffset, sizeof(pvAddress), args.size()))
        return CL_INVALID_VALUE;
    // The application chooses the offset freely, so the address may not be aligned for a pointer.
    StoreUnaligned(&args[uOffset], pvAddress);
    return CL_SUCCESS;
}

} // namespace

cl_int QAV_clEnqueueNativeKernel(cl_command_queue hQueue, NativeFunction pfnFunction, void* pvArgs, size_t uArgsSize,
                                 cl_uint uNumBuffers, const cl_mem* phBuffers, const void** ppvLocations,
                                 cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueNativeKernel);
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    if (const cl_int err = OCL_ValidateEventWaitList(sQueue, phWaitList, uNumEvents))
        return err;
    if (!pfnFunction || !pvArgs || uArgsSize == 0)
        return CL_INVALID_VALUE;
    // Count and arrays have to agree: with no buffers both arrays must be null, otherwise both
    // must be given.
    if (uNumBuffers == 0 ? phBuffers || ppvLocations : !phBuffers || !ppvLocations)
        return CL_INVALID_VALUE;

    NativeKernelPayload sPayload{pfnFunction, TryNewUninitialisedArray<uint8_t>(uArgsSize), {}};
    if (!sPayload.pauArgs)
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;
    std::memcpy(sPayload.pauArgs.get(), pvArgs, uArgsSize);
    for (cl_uint i = 0; i < uNumBuffers; ++i) {
        // The location points into the application's block, but the address is written at the same
        // offset in the copy. A location before the block wraps to a huge offset, which the range
        // check refuses.
        const size_t uOffset = reinterpret_cast<uintptr_t>(ppvLocations[i]) - reinterpret_cast<uintptr_t>(pvArgs);
        if (const cl_int err =
                PatchBufferAddress(*sQueue.psContext, phBuffers[i], uOffset, {sPayload.pauArgs.get(), uArgsSize}))
            return err;
    }

    OCL_Enqueue enqueue;
    if (const cl_int err = OCL_SetupEventsAndCommandQueues(enqueue, sQueue, CL_COMMAND_NATIVE_KERNEL,
                                                           OCL_ExecuteNativeKernel, {phWaitList, uNumEvents}))
        return err;
    // Reached only after every handle has passed PatchBufferAddress. With no buffers the span is
    // empty and the null array is not read.
    for (const cl_mem hBuffer : std::span(phBuffers, uNumBuffers)) {
        if (!OCL_AddCommandMemObject(*enqueue, *FromHandle(hBuffer)))
            return CL_OUT_OF_RESOURCES;
        sPayload.asPendingWrites.emplace_back(*FromHandle(hBuffer));
    }
    // The pending writes travel with the payload, so they last as long as it does and not just
    // until this call returns.
    enqueue->CreatePayload<NativeKernelPayload>() = std::move(sPayload);
    return enqueue.Submit(phEvent);
}
