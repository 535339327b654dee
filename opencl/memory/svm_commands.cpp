// The commands on shared virtual memory, and the two migrations, which have nothing to move.

#include <algorithm>

#include "common/services/arithmetic.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/cpu_copy.h"
#include "opencl/memory/transfer_enqueue.h"

namespace {

using SVMFreeFunction = void(CL_CALLBACK*)(cl_command_queue hQueue, cl_uint uCount, void* apvPointers[],
                                           void* pvUserData);

// Serves both map and unmap; unmap leaves the flags at zero. The reference keeps the record alive
// until the command is done, even if the application frees the memory meanwhile.
struct MapPayload {
    OCL_Ref<OCL_SVMAllocation> psAllocation;
    cl_map_flags uFlags = 0;
};

// Holds bare pointers, as either side may be host memory that has no record. The source is looked
// up again when the command runs.
struct MemcpyPayload {
    void* pvDest = nullptr;
    const void* pvSource = nullptr;
    size_t uSize = 0;
};

// Owns a copy of the pattern, so the application may reuse its own bytes as soon as the enqueue
// returns. pvDest points into the allocation that the reference keeps alive.
struct FillPayload {
    OCL_Ref<OCL_SVMAllocation> psAllocation;
    uint8_t* pvDest = nullptr;
    size_t uSize = 0;
    std::vector<uint8_t> pattern;
};

// The pointer array is copied for the same reason as a fill pattern: the command may run long
// after the call returns.
struct FreePayload {
    std::vector<void*> apvPointers;
    SVMFreeFunction pfnFree = nullptr;
    void* pvUserData = nullptr;
};

cl_int OCL_FlushSVMMap(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    const MapPayload& sMap = sCommand.Payload<MapPayload>();
    ++sMap.psAllocation->uMapCount;
    // The host is about to read the memory, so the GPU's cached data is flushed before the map can
    // complete.
    if (!OCL_FlushGPUCache(sMap.psAllocation->sDeviceMem, *sCommand.psQueue))
        return CL_OUT_OF_RESOURCES;
    // Flags are added, not replaced: a read map followed by a write map leaves both bits set.
    sMap.psAllocation->uMapFlags |= sMap.uFlags;
    return CL_SUCCESS;
}

cl_int OCL_FlushSVMUnmap(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    OCL_SVMAllocation& sAllocation = *sCommand.Payload<MapPayload>().psAllocation;
    sAllocation.uMapFlags = 0;
    --sAllocation.uMapCount;
    return CL_SUCCESS;
}

cl_int OCL_FlushSVMMemcpy(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    const MemcpyPayload& sCopy = sCommand.Payload<MemcpyPayload>();
    // An ordinary host source is found in no allocation and needs no flush. Finding one also takes
    // a reference, which lasts through the copy.
    const OCL_Ref<OCL_SVMAllocation> psSource = OCL_FindSVMAllocation(*sCommand.psQueue->psContext, sCopy.pvSource);
    if (psSource && !OCL_FlushGPUCache(psSource->sDeviceMem, *sCommand.psQueue))
        return OCL_Refuse(CL_OUT_OF_RESOURCES, "Failed to simulate SVM memcpy ");
    // The CPU does the copy. memcpy requires ranges that do not overlap, which the enqueue call
    // has checked.
    std::memcpy(sCopy.pvDest, sCopy.pvSource, sCopy.uSize);
    return CL_SUCCESS;
}

cl_int OCL_FlushSVMMemFill(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    const FillPayload& sFill = sCommand.Payload<FillPayload>();
    // The flush comes before the CPU writes, and a failure leaves the memory unfilled.
    if (!OCL_FlushGPUCache(sFill.psAllocation->sDeviceMem, *sCommand.psQueue))
        return OCL_Refuse(CL_OUT_OF_RESOURCES, "Failed to simulate SVM memory fill");
    OCL_FillBytes(sFill.pvDest, sFill.uSize, sFill.pattern);
    return CL_SUCCESS;
}

cl_int OCL_FlushSVMFree(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    FreePayload& sFree = sCommand.Payload<FreePayload>();
    // A callback takes over the freeing entirely: it receives the copied array, and nothing is
    // released here.
    if (sFree.pfnFree) {
        sFree.pfnFree(sCommand.psQueue, Low32(sFree.apvPointers.size()), sFree.apvPointers.data(), sFree.pvUserData);
        return CL_SUCCESS;
    }
    // A repeated pointer does no harm: for the list p, p the first pass drops the application's
    // reference and the second finds no allocation. A pointer into the middle of an allocation
    // releases nothing.
    for (const void* pvPointer : sFree.apvPointers)
        OCL_ReleaseSVMAllocation(*sCommand.psQueue->psContext, pvPointer);
    return CL_SUCCESS;
}

// Does no work, yet it is a real command, so a migration still honours its wait list and gives an
// event.
cl_int OCL_FlushMigrate(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    return CL_SUCCESS;
}

// The common end of the SVM entry points. Callers check the wait list first, as it is not checked
// here. If Create fails, the payload is destroyed on return, and with it any allocation reference
// it holds.
template <typename Payload>
cl_int Enqueue(const OCL_EnqueueArgs& sArgs, cl_command_type eType, OCL_Executor pfnExecutor, Payload payload)
{
    OCL_TransferEnqueue enqueue(sArgs);
    if (const cl_int err = enqueue.Create(eType, pfnExecutor))
        return err;
    enqueue.SetPayload(std::move(payload));
    return enqueue.Submit();
}

// Unlike Enqueue, this checks the wait list itself and passes the memory objects to Create; it
// sets no payload.
cl_int EnqueueMigration(const OCL_EnqueueArgs& sArgs, cl_command_type eType, std::span<OCL_MemObject* const> objects)
{
    if (const cl_int err = sArgs.CheckWaitList())
        return err;
    OCL_TransferEnqueue enqueue(sArgs);
    if (const cl_int err = enqueue.Create(eType, OCL_FlushMigrate, objects))
        return err;
    return enqueue.Submit();
}

// A blocking map does not wait for an event that has already failed.
cl_int OCL_ValidateSVMEventWaitList(const OCL_EnqueueArgs& sArgs)
{
    if (const cl_int err = sArgs.CheckWaitList())
        return err;
    // The handles are dereferenced below, so the list must have passed CheckWaitList by now.
    const OCL_WaitList waitList(sArgs.sWaitList.phEvents, sArgs.sWaitList.uCount);
    // OpenCL reports a failed command as a negative status; complete is 0 and the pending states
    // are positive.
    const auto hasFailed = [](cl_event hEvent) { return FromHandle(hEvent)->Status() < 0; };
    return sArgs.bBlocking && std::ranges::any_of(waitList, hasFailed) ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST
                                                                       : CL_SUCCESS;
}

constexpr cl_mem_migration_flags kDefinedMigrationFlags =
    CL_MIGRATE_MEM_OBJECT_HOST | CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED;

// Tests the range from the pointer onwards, not just the size: at offset 4000 of a 4096-byte
// allocation, 96 bytes fit and 97 do not. The pointer must lie inside the allocation, or the
// unsigned offset means nothing.
bool Holds(const OCL_SVMAllocation& sAllocation, const void* pvPointer, size_t uSize)
{
    return RangeFits(sAllocation.OffsetOf(pvPointer), uSize, sAllocation.sDeviceMem.uSize);
}

} // namespace

cl_int QAV_clEnqueueSVMMap(cl_command_queue hQueue, cl_bool bBlocking, cl_map_flags uFlags, void* pvPointer,
                           size_t uSize, cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueSVMMap);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    // The queue is tested before Context() is used, because the context is reached through it.
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    if (const cl_int err = OCL_ValidateSVMEventWaitList(sArgs))
        return err;
    OCL_Ref<OCL_SVMAllocation> psAllocation = OCL_FindSVMAllocation(sArgs.Context(), pvPointer);
    if (!psAllocation)
        return CL_INVALID_VALUE;
    // The access asked for is judged against the flags the allocation was made with.
    if (const cl_int err = OCL_ValidateMapFlags(uFlags, psAllocation->sDeviceMem.uFlags))
        return err;
    if (uSize == 0 || uSize > psAllocation->sDeviceMem.uSize)
        return CL_INVALID_VALUE;
    return Enqueue(sArgs, CL_COMMAND_SVM_MAP, OCL_FlushSVMMap, MapPayload{std::move(psAllocation), uFlags});
}

cl_int QAV_clEnqueueSVMUnmap(cl_command_queue hQueue, void* pvPointer, cl_uint uNumEvents, const cl_event* phWaitList,
                             cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueSVMUnmap);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!pvPointer)
        return CL_INVALID_VALUE;
    if (const cl_int err = OCL_ValidateSVMEventWaitList(sArgs))
        return err;
    // An address anywhere inside the allocation will do; it need not be the one that was mapped.
    OCL_Ref<OCL_SVMAllocation> psAllocation = OCL_FindSVMAllocation(sArgs.Context(), pvPointer);
    if (!psAllocation)
        return CL_INVALID_VALUE;
    return Enqueue(sArgs, CL_COMMAND_SVM_UNMAP, OCL_FlushSVMUnmap, MapPayload{std::move(psAllocation)});
}

cl_int QAV_clEnqueueSVMMemcpy(cl_command_queue hQueue, cl_bool bBlocking, void* pvDest, const void* pvSource,
                              size_t uSize, cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueSVMMemcpy);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    if (!pvDest || !pvSource)
        return OCL_Refuse(CL_INVALID_VALUE, pvDest ? "Source pointer NULL" : "Destination pointer NULL");
    // The pointers may belong to unrelated objects, whose difference C++ leaves undefined, so they
    // are compared as integers.
    const auto uDest = reinterpret_cast<uintptr_t>(pvDest);
    const auto uSource = reinterpret_cast<uintptr_t>(pvSource);
    // The distance between the starts must be at least the size. With starts 64 bytes apart, 64
    // bytes may be copied and 65 overlap. Equal pointers are refused for every size but zero.
    if (std::max(uDest, uSource) - std::min(uDest, uSource) < uSize)
        return OCL_Refuse(CL_MEM_COPY_OVERLAP, "Overlapping MemCpy");
    if (const cl_int err = OCL_CheckQueue(hQueue))
        return err;

    // Either side may be ordinary host memory, whose size is unknown.
    for (const void* pvPointer : {static_cast<const void*>(pvDest), pvSource}) {
        const OCL_Ref<OCL_SVMAllocation> psAllocation = OCL_FindSVMAllocation(sArgs.Context(), pvPointer);
        // Only a side that lies in an allocation can be range-checked; the other is taken as
        // given.
        if (psAllocation && !Holds(*psAllocation, pvPointer, uSize))
            return CL_INVALID_VALUE;
    }
    if (const cl_int err = sArgs.CheckWaitList())
        return err;
    return Enqueue(sArgs, CL_COMMAND_SVM_MEMCPY, OCL_FlushSVMMemcpy, MemcpyPayload{pvDest, pvSource, uSize});
}

cl_int QAV_clEnqueueSVMMemFill(cl_command_queue hQueue, void* pvPointer, const void* pvPattern, size_t uPatternSize,
                               size_t uSize, cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueSVMMemFill);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    if (const cl_int err = OCL_CheckQueue(hQueue))
        return err;
    FillPayload sFill{OCL_FindSVMAllocation(sArgs.Context(), pvPointer), static_cast<uint8_t*>(pvPointer), uSize};
    // The allocation is tested first because Holds dereferences it. OpenCL wants both address and
    // size to be multiples of the pattern size, so both go into the pattern check.
    if (!sFill.psAllocation || !Holds(*sFill.psAllocation, pvPointer, uSize) ||
        !OCL_IsFillPatternValid(pvPattern, uPatternSize, reinterpret_cast<uintptr_t>(pvPointer), uSize))
        return CL_INVALID_VALUE;
    if (const cl_int err = sArgs.CheckWaitList())
        return err;

    const auto* puPattern = static_cast<const uint8_t*>(pvPattern);
    // The pattern is copied only after the checks, when its pointer and size are known to be
    // valid. Running out of memory becomes an error code here instead of an exception leaving the
    // API.
    if (!TryAllocating([&] { sFill.pattern.assign(puPattern, puPattern + uPatternSize); }))
        return OCL_Refuse(CL_OUT_OF_HOST_MEMORY, "Failed to allocate memory for SVM pattern.");
    return Enqueue(sArgs, CL_COMMAND_SVM_MEMFILL, OCL_FlushSVMMemFill, std::move(sFill));
}

cl_int QAV_clEnqueueSVMFree(cl_command_queue hQueue, cl_uint uCount, void* apvPointers[], SVMFreeFunction pfnFree,
                            void* pvUserData, cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueSVMFree);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    if (const cl_int err = sArgs.CheckWaitList())
        return err;
    // Asks only whether the pointer lies in an allocation the application has not freed; the
    // reference taken by the lookup is dropped at once.
    const auto isShared = [&](void* pvPointer) {
        return static_cast<bool>(OCL_FindSVMAllocation(sArgs.Context(), pvPointer));
    };
    // One unknown pointer refuses the whole call before anything is queued. The count and array
    // are tested first, as the search reads the array.
    if (uCount == 0 || !apvPointers || !std::all_of(apvPointers, apvPointers + uCount, isShared))
        return CL_INVALID_VALUE;

    FreePayload sFree{.pfnFree = pfnFree, .pvUserData = pvUserData};
    if (!TryAllocating([&] { sFree.apvPointers.assign(apvPointers, apvPointers + uCount); }))
        return OCL_Refuse(CL_OUT_OF_HOST_MEMORY, "Failed to allocate SVM memory.");
    // Nothing is freed yet: the application's references last until the command runs.
    return Enqueue(sArgs, CL_COMMAND_SVM_FREE, OCL_FlushSVMFree, std::move(sFree));
}

cl_int QAV_clEnqueueSVMMigrateMem(cl_command_queue hQueue, cl_uint uCount, const void** apvPointers, const size_t*,
                                  cl_mem_migration_flags uFlags, cl_uint uNumEvents, const cl_event* phWaitList,
                                  cl_event* phEvent)
{
    if (const cl_int err = OCL_CheckQueue(hQueue))
        return err;
    if (uCount == 0 || !apvPointers || (uFlags & ~kDefinedMigrationFlags))
        return CL_INVALID_VALUE;
    // Passes no memory objects, since SVM pointers have no cl_mem behind them.
    return EnqueueMigration({hQueue, {uNumEvents, phWaitList}, phEvent}, CL_COMMAND_SVM_MIGRATE_MEM, {});
}

cl_int QAV_clEnqueueMigrateMemObjects(cl_command_queue hQueue, cl_uint uCount, const cl_mem* phObjects,
                                      cl_mem_migration_flags uFlags, cl_uint uNumEvents, const cl_event* phWaitList,
                                      cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueMigrateMemObjects);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    if (const cl_int err = OCL_CheckQueue(hQueue))
        return err;
    if (uCount == 0 || !phObjects)
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid memory objects");
    // Flags of zero pass, as only bits outside the mask are refused.
    if (uFlags & ~kDefinedMigrationFlags)
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid flags");

    std::vector<OCL_MemObject*> apsObjects;
    for (const cl_mem hObject : std::span(phObjects, uCount)) {
        // Each handle is validated before it is converted, and one bad handle refuses the whole
        // call with nothing queued.
        if (const cl_int err = OCL_ValidateMemObject(hObject, &sArgs.Context()))
            return err;
        apsObjects.push_back(FromHandle(hObject));
    }
    // The vector is passed as a span, so it has to outlive this call.
    return EnqueueMigration(sArgs, CL_COMMAND_MIGRATE_MEM_OBJECTS, apsObjects);
}
