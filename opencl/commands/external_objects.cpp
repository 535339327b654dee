// The commands that acquire and release memory which is shared with other APIs: dma-bufs and EGL images.
#include "opencl/commands/enqueue.h"
#include "opencl/core/egl_interop.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/mem_object.h"

namespace {

// The second import proves that the descriptor is still good and gives its size. The object keeps its first one,
// whose device address is in image states and recorded launches.
cl_int RefreshImport(OCL_MemObject& sObject, const OCL_Device& sDevice)
{
    OCL_DeviceMemInfo& sMemory = sObject.sDeviceMem;
    ZOLSRVMemInfo* psImported = nullptr;
    // If the descriptor has gone bad, the object keeps its allocation and size, and the error
    // becomes the result of the acquire command.
    if (ZOLSRVDmaBufImportDevMemMIW(sDevice.hConnection, sDevice.sHeaps.hGeneral, sMemory.iFd,
                                    OCL_GetAllocFlags(sMemory), "Imported DMA Mem", &psImported) != ZOLSRV_OK) {
        NJ_ERROR("Unable to import external memory.");
        return CL_INVALID_VALUE;
    }
    // A local owner holds the second import, so it does not outlast this function and only its
    // size is used.
    const OCL_Allocation psAgain(psImported, {.bImported = true});
    // The smaller size wins, since the object goes on using its first import. With a first import
    // of 8192 bytes, a second of 4096 gives 4096, and one of 16384 still gives 8192.
    if (const uint64_t uSize = std::min(psAgain->uSize, sMemory.psAllocation->uSize); sObject.uSize != uSize)
        sObject.uSize = uSize;

    if (!sMemory.sMapping) {
        if (!OCL_MapDeviceMem(sMemory)) {
            NJ_ERROR("Unable to acquire CPU mapping.");
            return CL_OUT_OF_RESOURCES;
        }
        // Remembers that the mapping was made here, so that the release command takes down this
        // one and leaves alone a mapping that existed before the acquire.
        sObject.bMappedByAcquire = true;
    }
    return CL_SUCCESS;
}

// Runs on the worker once the command's waits are over. Objects are locked one at a time. An error
// stops the loop, so objects before the failing one stay acquired and those after it are
// untouched.
cl_int OCL_ExecuteAcquireExternalMem(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    for (const OCL_Ref<OCL_MemObject>& mem : sCommand.asUsedMemObjects) {
        const ScopedLock lock = OCL_LockMemObject(*mem);
        // Only dma-bufs are imported again. For memory of another kind, acquiring just sets the
        // flag.
        if (mem->sDeviceMem.eHeapKind == OCL_HeapKind::DmaBuf) {
            if (const cl_int err = RefreshImport(*mem, *sCommand.psQueue->psDevice))
                return err;
        }
        mem->bExternalMemoryAcquired = true;
    }
    return CL_SUCCESS;
}

// Undoes the acquire for each object under its lock. Unlike the acquire it cannot fail: a missing
// CPU address is only logged.
cl_int OCL_ExecuteReleaseExternalMem(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    for (const OCL_Ref<OCL_MemObject>& mem : sCommand.asUsedMemObjects) {
        const ScopedLock lock = OCL_LockMemObject(*mem);
        // The exchange clears the flag as it reads it, so a second release without a new acquire
        // does not reset a mapping that someone else has made since.
        if (std::exchange(mem->bMappedByAcquire, false))
            mem->sDeviceMem.sMapping.Reset();
        else if (!OCL_GetMemObjectCPUAddress(*mem))
            NJ_ERROR("CPU address not mapped.");
        mem->bExternalMemoryAcquired = false;
    }
    return CL_SUCCESS;
}

// Carries the arguments of an entry point, so that acquire and release can share one path for each
// kind of object.
struct ObjectArgs {
    cl_command_queue hQueue;
    cl_uint uNumObjects;
    const cl_mem* phObjects;
    cl_uint uNumEvents;
    const cl_event* phWaitList;
    cl_event* phEvent;

    // Count and list must be both empty or both given: 0 with null passes, while 0 with a list, or
    // 2 with null, does not. Objects() relies on this having been checked.
    bool IsListConsistent() const { return (uNumObjects == 0) == (phObjects == nullptr); }
    std::span<const cl_mem> Objects() const { return {phObjects, uNumObjects}; }
};

// Whoever had the memory meanwhile may have written it.
cl_int EnqueueHandOver(const ObjectArgs& sArgs, cl_command_type eType, OCL_Executor pfnExecutor)
{
    // The callers have already validated the queue and every object, so the handles are converted
    // here without a check. Only the wait list is still unchecked.
    OCL_CommandQueue& sQueue = *FromHandle(sArgs.hQueue);
    if (const cl_int err = OCL_ValidateEventWaitList(sQueue, sArgs.phWaitList, sArgs.uNumEvents))
        return err;

    OCL_Enqueue enqueue;
    if (const cl_int err =
            OCL_SetupEventsAndCommandQueues(enqueue, sQueue, eType, pfnExecutor, {sArgs.phWaitList, sArgs.uNumEvents}))
        return err;
    // The payload lists every object as a pending write, for a release as much as for an acquire.
    // The two executors above do not read it; they walk asUsedMemObjects.
    auto& asWrites = enqueue->CreatePayload<std::vector<OCL_PendingWrite>>();
    for (const cl_mem hObject : sArgs.Objects()) {
        // Returning here leaves the command unsubmitted, and the application gets no event.
        if (!OCL_AddCommandMemObject(*enqueue, *FromHandle(hObject)))
            return CL_OUT_OF_RESOURCES;
        asWrites.emplace_back(*FromHandle(hObject));
    }
    return enqueue.Submit(sArgs.phEvent);
}

// Objects are checked before the queue, so a bad object is reported even when the queue is bad
// too. An empty list is not a shortcut here: it still submits a command, which can wait for events
// and return one.
cl_int EnqueueExternalMemory(const ObjectArgs& sArgs, cl_command_type eType, OCL_Executor pfnExecutor)
{
    if (!sArgs.IsListConsistent())
        return CL_INVALID_VALUE;
    for (const cl_mem hObject : sArgs.Objects()) {
        if (const cl_int err = OCL_ValidateMemObject(hObject))
            return err;
    }
    if (!OCL_IsCommandQueueValid(sArgs.hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    return EnqueueHandOver(sArgs, eType, pfnExecutor);
}

cl_int EnqueueEGLObjects(const ObjectArgs& sArgs, cl_command_type eType, OCL_Executor pfnExecutor)
{
    if (!sArgs.IsListConsistent())
        return CL_INVALID_VALUE;
    // With no objects nothing is enqueued: the queue and the wait list go unchecked, and phEvent
    // is not written.
    if (sArgs.uNumObjects == 0)
        return CL_SUCCESS;
    // This check has to come before the loop, which reads the queue's context to validate each
    // object against it.
    if (!OCL_IsCommandQueueValid(sArgs.hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    for (const cl_mem hObject : sArgs.Objects()) {
        if (const cl_int err = OCL_ValidateMemObject(hObject, FromHandle(sArgs.hQueue)->psContext))
            return err;
        // A memory object without image data has a null psImage, so that is tested before
        // psWindowSystem is read.
        const OCL_ImageData* psImage = FromHandle(hObject)->psImage.get();
        if (!psImage || !psImage->psWindowSystem)
            return CL_INVALID_EGL_OBJECT_KHR;
    }
    return EnqueueHandOver(sArgs, eType, pfnExecutor);
}

} // namespace

cl_int QAV_clEnqueueAcquireExternalMemObjectsKHR(cl_command_queue hQueue, cl_uint uNumObjects, const cl_mem* phObjects,
                                                 cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    return EnqueueExternalMemory({hQueue, uNumObjects, phObjects, uNumEvents, phWaitList, phEvent},
                                 CL_COMMAND_ACQUIRE_EXTERNAL_MEM_OBJECTS_KHR, OCL_ExecuteAcquireExternalMem);
}

cl_int QAV_clEnqueueReleaseExternalMemObjectsKHR(cl_command_queue hQueue, cl_uint uNumObjects, const cl_mem* phObjects,
                                                 cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    return EnqueueExternalMemory({hQueue, uNumObjects, phObjects, uNumEvents, phWaitList, phEvent},
                                 CL_COMMAND_RELEASE_EXTERNAL_MEM_OBJECTS_KHR, OCL_ExecuteReleaseExternalMem);
}

cl_int QAV_clEnqueueAcquireEGLObjectsKHR(cl_command_queue hQueue, cl_uint uNumObjects, const cl_mem* phObjects,
                                         cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueAcquireEGLObjectsKHR);
    return EnqueueEGLObjects({hQueue, uNumObjects, phObjects, uNumEvents, phWaitList, phEvent},
                             CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR, OCL_ExecuteAcquireEGLObjects);
}

cl_int QAV_clEnqueueReleaseEGLObjectsKHR(cl_command_queue hQueue, cl_uint uNumObjects, const cl_mem* phObjects,
                                         cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueReleaseEGLObjectsKHR);
    return EnqueueEGLObjects({hQueue, uNumObjects, phObjects, uNumEvents, phWaitList, phEvent},
                             CL_COMMAND_RELEASE_EGL_OBJECTS_KHR, OCL_ExecuteReleaseEGLObjects);
}
