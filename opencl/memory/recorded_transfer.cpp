/*
 * Turns a checked copy or fill into a record that a command buffer can run repeatedly, either on
 * the transfer queue or on the CPU. The two fill entry points share one recording path, which
 * validates, builds the region, prepares the record and hands it to the command buffer. A record
 * with prepared operations is meant for submission to the queue; one without them is simulated
 * from its region. The choice is made once, at recording, and the record holds references to its
 * objects in between.
 */
#include "opencl/memory/recorded_transfer.h"

#include <algorithm>

#include "opencl/commands/command_buffer.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/cpu_copy.h"
#include "opencl/memory/transfer_checks.h"
#include "opencl/memory/transfer_queue.h"

namespace {

// Puts the pattern in device memory for the transfer queue to read. On false the block may already
// be allocated, and the caller frees it.
bool UploadPattern(const OCL_CopyRegion& sFill, OCL_DeviceMemInfo& sPattern)
{
    sPattern = {.psDevice = sFill.sDest.psObject->psContext->psDevice,
                .uSize = sFill.uPatternSize,
                .uFlags = kGPUInputMemFlags};
    if (OCL_AllocDeviceMem(sPattern) != ZOLSRV_OK || !OCL_MapDeviceMem(sPattern))
        return false;
    std::ranges::copy(sFill.Pattern(), sPattern.sMapping.Get());
    // The write-back needs the CPU's bytes in place, and the mapping is dropped only after it.
    OCL_AddDeviceMemCacheOp(sPattern, 0, sPattern.uSize, CacheOp::Clean);
    sPattern.sMapping.Reset();
    return true;
}

// The check callback is what differs between buffer and image fills: it validates the remaining
// arguments and fills in the region. It runs last, once the command buffer and the object are
// known to be valid.
template <typename Check>
cl_int RecordFill(cl_command_buffer_khr hBuffer, cl_command_queue hQueue, cl_mem hObject,
                  const OCL_SyncPoints& sSyncPoints, const cl_mutable_command_khr* phMutable, Check check)
{
    if (const cl_int err = OCL_ValidateRecording(hBuffer, hQueue, sSyncPoints, phMutable))
        return err;
    OCL_CommandBuffer& sBuffer = *FromHandle(hBuffer);
    // The context comes from the command buffer's own queue, so hQueue is not dereferenced here.
    const OCL_Context& sContext = *sBuffer.psQueue->psContext;
    if (const cl_int err = OCL_ValidateMemObject(hObject, &sContext))
        return OCL_Refuse(err, "Invalid Memory Object");
    OCL_CopyRegion sFill;
    if (const cl_int err = check(sContext, sFill))
        return err;
    return OCL_RecordCommandBufferCommand(
        sBuffer, std::make_unique<OCL_RecordedTransferCommand>(OCL_CreateRecordedTransfer(sFill)), sSyncPoints);
}

} // namespace

OCL_RecordedTransferCommand OCL_CreateRecordedTransfer(const OCL_CopyRegion& sRegion)
{
    OCL_RecordedTransferCommand sCommand{sRegion, OCL_Ref(sRegion.sSource.psObject), OCL_Ref(sRegion.sDest.psObject)};
    // Copies and image fills take the first branch, and only buffer fills need an uploaded
    // pattern. A failed upload is no error: the list stays empty and the CPU does the fill.
    if (!sRegion.IsFill() || sRegion.Image())
        sCommand.aOperations = OCL_SetupTQRegionCopy(sRegion, kTQPrepared);
    else if (UploadPattern(sRegion, sCommand.sPattern))
        sCommand.aOperations = OCL_SetupTQPatternFill(sRegion, sCommand.sPattern);

    // All or nothing: if one of three operations is refused, all three go, so a transfer is never
    // split between queue and CPU.
    if (!std::ranges::all_of(sCommand.aOperations, OCL_ValidateTQOperation))
        sCommand.aOperations.clear();
    // Without operations nothing reads the device copy of the pattern. This also releases a block
    // left by an upload that failed halfway.
    if (!sCommand.UsesTransferQueue())
        OCL_FreeDeviceMem(sCommand.sPattern);
    return sCommand;
}

bool OCL_SubmitRecordedTransfer(const OCL_CommandQueue& sQueue, const OCL_RecordedTransferCommand& sCommand,
                                ZOLSRV_FENCE hCheckFence, ZOLSRV_FENCE* phUpdateFence)
{
    return OCL_QueueTransfers(sQueue, sCommand.aOperations, sCommand.psSource.Get(), *sCommand.psDest, hCheckFence,
                              phUpdateFence);
}

// Works from the region, which every record keeps, so it does not depend on the operations or the
// uploaded pattern.
bool OCL_SimulateRecordedCommand(const OCL_CommandQueue& sQueue, const OCL_RecordedTransferCommand& sCommand)
{
    if (OCL_SimulateTransfer(&sQueue, sCommand.sRegion) == CL_SUCCESS)
        return true;
    NJ_ERROR("Failed to simulate recorded buffer command");
    return false;
}

cl_int QAV_clCommandFillBufferKHR(cl_command_buffer_khr hCommands, cl_command_queue hQueue, cl_mem hBuffer,
                                  const void* pvPattern, size_t uPatternSize, size_t uOffset, size_t uSize,
                                  cl_uint uNumSyncPoints, const cl_sync_point_khr* puWaitList,
                                  cl_sync_point_khr* puSyncPoint, cl_mutable_command_khr* phMutable)
{
    // The lambda captures by reference, which holds because RecordFill calls it before returning.
    return RecordFill(hCommands, hQueue, hBuffer, {uNumSyncPoints, puWaitList, puSyncPoint}, phMutable,
                      [&](const OCL_Context& sContext, OCL_CopyRegion& sFill) {
                          return OCL_CheckFillBuffer(sContext, hBuffer, pvPattern, uPatternSize, uOffset, uSize, sFill);
                      });
}

cl_int QAV_clCommandFillImageKHR(cl_command_buffer_khr hCommands, cl_command_queue hQueue, cl_mem hImage,
                                 const void* pvColour, const size_t* puOrigin, const size_t* puRegion,
                                 cl_uint uNumSyncPoints, const cl_sync_point_khr* puWaitList,
                                 cl_sync_point_khr* puSyncPoint, cl_mutable_command_khr* phMutable)
{
    return RecordFill(hCommands, hQueue, hImage, {uNumSyncPoints, puWaitList, puSyncPoint}, phMutable,
                      [&](const OCL_Context& sContext, OCL_CopyRegion& sFill) {
                          return OCL_CheckFillImage(sContext, hImage, pvColour, puOrigin, puRegion, sFill);
                      });
}
