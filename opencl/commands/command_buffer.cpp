// The life of a command buffer, and the recording of its commands.
#include "opencl/commands/command_buffer.h"

#include "opencl/commands/ndrange_checks.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"
#include "opencl/memory/transfer_checks.h"
#include "opencl/programs/launch_setup.h"

#include <algorithm>

namespace {

// Accepts no list, an empty list, or one flags entry with its terminator. A list that holds only
// the terminator leaves auProperties empty, just as a null pointer does.
bool ReadProperties(OCL_CommandBuffer& sBuffer, const cl_command_buffer_properties_khr* puList)
{
    if (!puList || puList[0] == 0)
        return true;
    if (puList[0] == CL_COMMAND_BUFFER_FLAGS_KHR) {
        // An unknown flag bit or a repeated flags entry is refused without a log line; any other
        // second property falls through to the message below.
        if ((puList[1] & ~CL_COMMAND_BUFFER_SIMULTANEOUS_USE_KHR) || puList[2] == CL_COMMAND_BUFFER_FLAGS_KHR)
            return false;
        if (puList[2] == 0) {
            sBuffer.bSimultaneousUse = puList[1] != 0;
            // Copies three values: the name, the flags and the terminating zero. With the flags at
            // 0 the list is still kept, although bSimultaneousUse stays false.
            sBuffer.auProperties.assign(puList, puList + 3);
            return true;
        }
    }
    NJ_ERROR("Unsupported property.");
    return false;
}

ZOLSRV_ERROR OCL_FreeUnusedCommandBuffer(OCL_CommandBuffer& sBuffer)
{
    // The context is reached through the buffer's queue reference, which the delete gives up, so
    // the removal has to come first.
    sBuffer.psQueue->psContext->sCommandBuffers.Remove(&sBuffer);
    delete &sBuffer;
    return ZOLSRV_OK;
}

// Sync points add to the order of the queue and of its barriers; they never loosen it.
uint32_t LevelOfNewNode(const OCL_CommandBuffer& sBuffer, bool bBarrier, std::span<const cl_sync_point_khr> waitList)
{
    const OCL_CommandGraph& sGraph = sBuffer.sGraph;
    // On an in-order queue each command goes behind the highest level, which yields levels 1, 2, 3
    // and so on. On an out-of-order queue only a barrier without a wait list does; a barrier with
    // one waits for the listed points and the barrier before it.
    const bool bAfterEverything = !sBuffer.psQueue->IsOutOfOrder() || (bBarrier && waitList.empty());
    uint32_t uLevel = bAfterEverything ? sGraph.uLevelCount : sGraph.uBarrierLevel;
    // The points index the nodes directly, so they must have passed OCL_ValidateRecording. With
    // the last barrier on level 2 and a sync point on level 3, a new out-of-order command gets
    // level 4; without the sync point it gets level 3.
    for (const cl_sync_point_khr uSyncPoint : waitList)
        uLevel = std::max(uLevel, sGraph.asNodes[uSyncPoint].uLevel);
    return uLevel + 1;
}

// The check is one of those that the copy's enqueue makes, and describes the copy.
template <typename Check>
cl_int RecordCopy(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, const OCL_SyncPoints& sSyncPoints,
                  const cl_mutable_command_khr* phMutable, Check check)
{
    // The buffer handle may be used only after this check has found it live. Nothing is added to
    // the graph before the last step, so each early return leaves the recording as it was.
    if (const cl_int err = OCL_ValidateRecording(hBuffer, hQueue, sSyncPoints, phMutable))
        return err;
    OCL_CommandBuffer& sBuffer = *FromHandle(hBuffer);
    OCL_CopyRegion sCopy;
    if (const cl_int err = check(*sBuffer.psQueue->psContext, sCopy))
        return err;

    // Built before the buffer's mutex is taken, which OCL_RecordCommandBufferCommand does for
    // itself.
    std::unique_ptr<OCL_RecordedTransferCommand> psCommand;
    if (!TryAllocating(
            [&] { psCommand = std::make_unique<OCL_RecordedTransferCommand>(OCL_CreateRecordedTransfer(sCopy)); }))
        return CL_OUT_OF_RESOURCES;
    return OCL_RecordCommandBufferCommand(sBuffer, std::move(psCommand), sSyncPoints);
}

// Leaves the command empty for a launch that has nothing to do.
cl_int PrepareLaunch(OCL_CommandQueue& sQueue, OCL_Kernel& sKernel, const OCL_CheckedRange& sRange,
                     OCL_RecordedCommand& sCommand)
{
    // Success with sCommand untouched means OCL_RecordedNothing, the variant's first alternative.
    // The caller still records a node for it, so the launch gets a sync point that others can wait
    // for.
    if (sRange.IsEmpty() || OCL_KernelHasNoGPUWork(sKernel))
        return CL_SUCCESS;

    // On the heap the launch keeps its address when its pointer moves into the variant and when
    // the node vector grows, so plain pointers to it stay good.
    auto psLaunch = std::make_unique<OCL_RecordedLaunch>();
    OCL_NDRangePayload& sPayload = psLaunch->sPayload;
    if (const cl_int err = OCL_SetupNDRangeKernel(nullptr, psLaunch.get(), sPayload, sKernel, sRange.Range(),
                                                  sRange.LocalMemoryDwords()))
        return err;
    // The first test saw the caller's kernel; this one sees the kernel that the payload holds
    // after the setup. A payload without a kernel is recorded as nothing too.
    if (!sPayload.psKernel || OCL_KernelHasNoGPUWork(*sPayload.psKernel))
        return CL_SUCCESS;
    if (const cl_int err = OCL_CheckSpillLimit(sPayload))
        return err;
    if (const cl_int err = OCL_RecordNDRangeCommand(*psLaunch, sQueue))
        return err;
    // Handed over only after the last step that can fail, so on an error the launch is freed here
    // and the caller's command stays empty.
    sCommand = std::move(psLaunch);
    return CL_SUCCESS;
}

} // namespace

void OCL_DropReference(OCL_CommandBuffer& sBuffer)
{
    // Only the drop that reaches zero queues the task; the buffer is deleted when that task runs,
    // not in this call.
    if (sBuffer.sRefCount.Decrement() == 0 &&
        OCL_QueueFreeUnusedObject(&sBuffer, OCL_TaskFunction<OCL_FreeUnusedCommandBuffer>) != CL_SUCCESS)
        NJ_ERROR("%s: Failed to queue unused object", "QAV_clReleaseCommandBufferKHR");
}

bool OCL_IsCommandBufferValid(cl_command_buffer_khr hBuffer)
{
    if (!hBuffer) {
        NJ_ERROR("Invalid null command buffer.");
        return false;
    }
    // A handle passes only if a context lists it as live; any other registration state counts as
    // invalid.
    return OCL_FindInContexts(&OCL_Context::sCommandBuffers, FromHandle(hBuffer)) == OCL_Registration::Live;
}

// The order of the tests decides which error a call with several faults gets: queue, buffer,
// state, mutable handle, then wait list.
cl_int OCL_ValidateRecording(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, const OCL_SyncPoints& sSyncPoints,
                             const cl_mutable_command_khr* phMutable)
{
    // A buffer has exactly one queue, given at its creation, so a recording call must not name
    // any.
    if (hQueue)
        return CL_INVALID_COMMAND_QUEUE;
    if (!OCL_IsCommandBufferValid(hBuffer))
        return CL_INVALID_COMMAND_BUFFER_KHR;
    const OCL_CommandBuffer& sBuffer = *FromHandle(hBuffer);
    if (sBuffer.eState != CL_COMMAND_BUFFER_STATE_RECORDING_KHR)
        return CL_INVALID_OPERATION;
    if (phMutable)
        return CL_INVALID_VALUE;
    // Count and pointer must agree: a count of 0 with a list fails, and so does a count of 3
    // without one.
    if ((sSyncPoints.uCount == 0) != (sSyncPoints.puWaitList == nullptr))
        return CL_INVALID_SYNC_POINT_WAIT_LIST_KHR;

    // Another thread may be appending nodes, which can move the vector. Recording never removes a
    // node, so a point that passes here is still valid when the level is worked out under a later
    // lock.
    const ScopedLock lock(sBuffer.hMutex);
    // With four nodes the points 0 to 3 are known, the root included. An empty list passes, since
    // there is nothing to test.
    const bool bKnown = std::all_of(sSyncPoints.puWaitList, sSyncPoints.puWaitList + sSyncPoints.uCount,
                                    [&](cl_sync_point_khr uPoint) { return uPoint < sBuffer.sGraph.asNodes.size(); });
    return bKnown ? CL_SUCCESS : CL_INVALID_SYNC_POINT_WAIT_LIST_KHR;
}

cl_int OCL_RecordCommandBufferCommand(OCL_CommandBuffer& sBuffer, OCL_RecordedCommand sCommand,
                                      const OCL_SyncPoints& sSyncPoints)
{
    // Held from working out the level to handing out the sync point, so two threads recording at
    // once cannot take the same index or miss each other's levels.
    const ScopedLock lock(sBuffer.hMutex);
    OCL_CommandGraph& sGraph = sBuffer.sGraph;
    // Has to be read before sCommand is moved into the node.
    const bool bBarrier = std::holds_alternative<OCL_RecordedBarrier>(sCommand);
    const uint32_t uLevel = LevelOfNewNode(sBuffer, bBarrier, {sSyncPoints.puWaitList, sSyncPoints.uCount});
    // The one step that can run out of memory comes first, and a failure leaves the levels and the
    // caller's sync point unchanged.
    if (!TryAllocating([&] { sGraph.asNodes.emplace_back(); }))
        return CL_OUT_OF_RESOURCES;

    sGraph.asNodes.back() = {std::move(sCommand), uLevel};
    // On an out-of-order queue a node can land below the top: one on level 1 leaves a count of 3
    // as it is.
    sGraph.uLevelCount = std::max(sGraph.uLevelCount, uLevel);
    // Later commands start from this level, so they land behind the barrier even without a wait
    // list. Each barrier lies above the one before, so the value only rises.
    if (bBarrier)
        sGraph.uBarrierLevel = uLevel;
    // The root occupies index 0, so the first recorded command gets sync point 1.
    if (sSyncPoints.puSyncPoint)
        *sSyncPoints.puSyncPoint = static_cast<cl_sync_point_khr>(sGraph.asNodes.size() - 1);
    return CL_SUCCESS;
}

cl_command_buffer_khr QAV_clCreateCommandBufferKHR(cl_uint uNumQueues, const cl_command_queue* phQueues,
                                                   const cl_command_buffer_properties_khr* puProperties,
                                                   cl_int* piErrorCode)
{
    if (uNumQueues != 1 || !phQueues)
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    if (!OCL_IsCommandQueueValid(phQueues[0]))
        return OCL_Fail(piErrorCode, CL_INVALID_COMMAND_QUEUE);

    // The unique_ptr owns the buffer until the end, so each failure below frees it along with any
    // queue reference it has taken.
    auto psBuffer = std::make_unique<OCL_CommandBuffer>();
    if (!ReadProperties(*psBuffer, puProperties))
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    psBuffer->psQueue = OCL_Ref<OCL_CommandQueue>(FromHandle(phQueues[0]));
    // Registered last, when the properties and the queue are set, because from here on other calls
    // can find the buffer as live.
    if (!psBuffer->psQueue->psContext->sCommandBuffers.Insert(psBuffer.get()))
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    // From here the reference count decides how long the buffer lives.
    return psBuffer.release();
}

cl_int QAV_clRetainCommandBufferKHR(cl_command_buffer_khr hBuffer)
{
    if (!OCL_IsCommandBufferValid(hBuffer))
        return CL_INVALID_COMMAND_BUFFER_KHR;
    FromHandle(hBuffer)->sRefCount.Increment();
    return CL_SUCCESS;
}

cl_int QAV_clReleaseCommandBufferKHR(cl_command_buffer_khr hBuffer)
{
    if (!OCL_IsCommandBufferValid(hBuffer))
        return CL_INVALID_COMMAND_BUFFER_KHR;
    OCL_DropReference(*FromHandle(hBuffer));
    return CL_SUCCESS;
}

cl_int QAV_clGetCommandBufferInfoKHR(cl_command_buffer_khr hBuffer, cl_command_buffer_info_khr uName, size_t uSize,
                                     void* pvValue, size_t* puSizeOut)
{
    if (!OCL_IsCommandBufferValid(hBuffer))
        return CL_INVALID_COMMAND_BUFFER_KHR;
    return OCL_GetInfo(*FromHandle(hBuffer), {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clCommandBarrierWithWaitListKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_uint uNumPoints,
                                           const cl_sync_point_khr* puWaitList, cl_sync_point_khr* puSyncPoint,
                                           cl_mutable_command_khr* phMutable)
{
    const OCL_SyncPoints sSyncPoints{uNumPoints, puWaitList, puSyncPoint};
    if (const cl_int err = OCL_ValidateRecording(hBuffer, hQueue, sSyncPoints, phMutable))
        return err;
    // A barrier has no objects to check, so the shared validation is enough. Its node holds no
    // work and acts only through its level.
    return OCL_RecordCommandBufferCommand(*FromHandle(hBuffer), OCL_RecordedBarrier{}, sSyncPoints);
}

cl_int QAV_clCommandCopyBufferKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_mem hSource, cl_mem hDest,
                                  size_t uSourceOffset, size_t uDestOffset, size_t uSize, cl_uint uNumPoints,
                                  const cl_sync_point_khr* puWaitList, cl_sync_point_khr* puSyncPoint,
                                  cl_mutable_command_khr* phMutable)
{
    // RecordCopy runs this after validating the buffer, so the context passed in is that of a live
    // buffer's queue. It is called before RecordCopy returns, which is why capturing the arguments
    // by reference works.
    const auto check = [&](const OCL_Context& sContext, OCL_CopyRegion& sCopy) {
        return OCL_CheckCopyBuffer(sContext, hSource, hDest, uSourceOffset, uDestOffset, uSize, sCopy);
    };
    return RecordCopy(hBuffer, hQueue, {uNumPoints, puWaitList, puSyncPoint}, phMutable, check);
}

cl_int QAV_clCommandCopyBufferRectKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_mem hSource,
                                      cl_mem hDest, const size_t* puSourceOrigin, const size_t* puDestOrigin,
                                      const size_t* puRegion, size_t uSourceRowPitch, size_t uSourceSlicePitch,
                                      size_t uDestRowPitch, size_t uDestSlicePitch, cl_uint uNumPoints,
                                      const cl_sync_point_khr* puWaitList, cl_sync_point_khr* puSyncPoint,
                                      cl_mutable_command_khr* phMutable)
{
    const auto check = [&](const OCL_Context& sContext, OCL_CopyRegion& sCopy) {
        // Each side's origin travels with its own row and slice pitch, while both sides share one
        // region.
        return OCL_CheckCopyBufferRect(sContext, hSource, hDest, {puSourceOrigin, uSourceRowPitch, uSourceSlicePitch},
                                       {puDestOrigin, uDestRowPitch, uDestSlicePitch}, puRegion, sCopy);
    };
    return RecordCopy(hBuffer, hQueue, {uNumPoints, puWaitList, puSyncPoint}, phMutable, check);
}

cl_int QAV_clCommandCopyImageKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_mem hSource, cl_mem hDest,
                                 const size_t* puSourceOrigin, const size_t* puDestOrigin, const size_t* puRegion,
                                 cl_uint uNumPoints, const cl_sync_point_khr* puWaitList,
                                 cl_sync_point_khr* puSyncPoint, cl_mutable_command_khr* phMutable)
{
    const auto check = [&](const OCL_Context& sContext, OCL_CopyRegion& sCopy) {
        return OCL_CheckCopyImage(sContext, hSource, hDest, puSourceOrigin, puDestOrigin, puRegion, sCopy);
    };
    return RecordCopy(hBuffer, hQueue, {uNumPoints, puWaitList, puSyncPoint}, phMutable, check);
}

cl_int QAV_clCommandCopyImageToBufferKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_mem hImage,
                                         cl_mem hDest, const size_t* puOrigin, const size_t* puRegion,
                                         size_t uDestOffset, cl_uint uNumPoints, const cl_sync_point_khr* puWaitList,
                                         cl_sync_point_khr* puSyncPoint, cl_mutable_command_khr* phMutable)
{
    const auto check = [&](const OCL_Context& sContext, OCL_CopyRegion& sCopy) {
        // The origin and region describe the image side; the buffer side has only its offset.
        return OCL_CheckCopyImageToBuffer(sContext, hImage, hDest, puOrigin, puRegion, uDestOffset, sCopy);
    };
    return RecordCopy(hBuffer, hQueue, {uNumPoints, puWaitList, puSyncPoint}, phMutable, check);
}

cl_int QAV_clCommandCopyBufferToImageKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_mem hSource,
                                         cl_mem hImage, size_t uSourceOffset, const size_t* puOrigin,
                                         const size_t* puRegion, cl_uint uNumPoints,
                                         const cl_sync_point_khr* puWaitList, cl_sync_point_khr* puSyncPoint,
                                         cl_mutable_command_khr* phMutable)
{
    const auto check = [&](const OCL_Context& sContext, OCL_CopyRegion& sCopy) {
        return OCL_CheckCopyBufferToImage(sContext, hSource, hImage, uSourceOffset, puOrigin, puRegion, sCopy);
    };
    return RecordCopy(hBuffer, hQueue, {uNumPoints, puWaitList, puSyncPoint}, phMutable, check);
}

cl_int QAV_clCommandNDRangeKernelKHR(cl_command_buffer_khr hBuffer, cl_command_queue hQueue,
                                     const cl_ndrange_kernel_command_properties_khr* puProperties, cl_kernel hKernel,
                                     cl_uint uDimensions, const size_t* puOffsets, const size_t* puGlobalSizes,
                                     const size_t* puLocalSizes, cl_uint uNumPoints,
                                     const cl_sync_point_khr* puWaitList, cl_sync_point_khr* puSyncPoint,
                                     cl_mutable_command_khr* phMutable)
{
    if (!OCL_GetGlobalContext())
        return CL_OUT_OF_RESOURCES;
    // Tested before the buffer, so properties or a mutable handle give CL_INVALID_VALUE even with
    // an invalid buffer. If a queue is named as well, the validation below answers
    // CL_INVALID_COMMAND_QUEUE instead.
    if (!hQueue && (puProperties || phMutable))
        return CL_INVALID_VALUE;
    const OCL_SyncPoints sSyncPoints{uNumPoints, puWaitList, puSyncPoint};
    if (const cl_int err = OCL_ValidateRecording(hBuffer, hQueue, sSyncPoints, phMutable))
        return err;
    if (!OCL_IsKernelValid(FromHandle(hKernel)))
        return CL_INVALID_KERNEL;

    OCL_CommandBuffer& sBuffer = *FromHandle(hBuffer);
    OCL_Kernel& sKernel = *FromHandle(hKernel);
    // A kernel with bParent set or with printf formats cannot be recorded; this is refused before
    // the range is looked at.
    if (sKernel.bParent || sKernel.psCompiled->uPrintfFormatCount != 0)
        return CL_INVALID_OPERATION;
    OCL_CheckedRange sRange({uDimensions, puGlobalSizes, puOffsets, puLocalSizes});
    // The range is checked against the buffer's own queue, since hQueue is null by now.
    if (const cl_int err = sRange.Check(*sBuffer.psQueue, sKernel))
        return err;

    OCL_RecordedCommand sCommand;
    // An empty range is no error here: sCommand keeps its default and the call still records a
    // node and returns a sync point.
    if (const cl_int err = PrepareLaunch(*sBuffer.psQueue, sKernel, sRange, sCommand))
        return err;
    return OCL_RecordCommandBufferCommand(sBuffer, std::move(sCommand), sSyncPoints);
}
