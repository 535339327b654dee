/*
 * Submits transfer operations to the GPU services and ties them to fences. OCL_CopyHW merges the
 * fences a command has to wait for, passes its operations to OCL_QueueTransfers, and then either
 * waits for the update fence or gives it to the command. The operations go out one by one and in
 * order, so a fence on the first and a fence on the last cover the whole list. The EGL copy builds
 * a single operation and takes the same path in Wait mode.
 */
#include "opencl/memory/transfer_queue.h"

#include <bit>

#include "opencl/commands/event.h"
#include "opencl/commands/kick_tracker.h"
#include "opencl/commands/queue.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/window_system_image.h"

namespace {

// Builds the services' records, which point at each other, for the length of one call.
template <typename Use>
auto WithRequest(const OCL_TQOperation& sOperation, ZOLSRV_FENCE hCheckFence, Use use)
{
    // Points into the caller's operation, and the request below points at this local, so the
    // callback must not keep either pointer.
    const TQSource sSource{
        .sSurface = sOperation.sSource, .eFilter = sOperation.eFilter, .psRegions = &sOperation.sRegion};
    // The source count is 0 for a fill and 1 otherwise; the source pointer is set in both cases.
    OCL_TQRequest sRequest{
        .uFlags = sOperation.uFlags,
        .uSourceCount = sOperation.uFlags.None(TQRequestFlag::Fill),
        .pasSources = &sSource,
        .sDestRect = sOperation.sRegion.sDest,
        .sDest = sOperation.sDest,
        .hCheckFence = hCheckFence,
    };
    StoreUnaligned(sRequest.auFillColour, sOperation.auFillColour);
    return use(&sRequest);
}

bool OCL_QueueTransfer(const OCL_CommandQueue& sQueue, const OCL_TQOperation& sOperation, ZOLSRV_FENCE hCheckFence,
                       ZOLSRV_FENCE* phUpdateFence)
{
    const ZOLSRV_ERROR eError = WithRequest(sOperation, hCheckFence, [&](const OCL_TQRequest* psRequest) {
        return TYXQueueTransfer(sQueue.psKickTracker->hTransferContext, psRequest, phUpdateFence, "TQ Update Fence");
    });
    // A pending transfer counts as accepted, just like ZOLSRV_OK.
    if (eError == ZOLSRV_OK || eError == ZOLSRV_ERROR_TRANSFER_PENDING)
        return true;
    NJ_ERROR("%s: Failed to queue TQ operation", __func__);
    return false;
}

// Operations that were queued before a failure have no fence, yet their memory can be freed once the command has
// failed. Repeating the last of them changes no byte, and gives a fence to wait for.
void DrainAfterFailure(const OCL_CommandQueue& sQueue, const OCL_TQOperation& sLastQueued)
{
    OCL_Fence sFence(sQueue.psDevice->hConnection);
    // No check fence is needed, because the operation being repeated is already in line behind it.
    if (OCL_QueueTransfer(sQueue, sLastQueued, kNoFence, &sFence.Out()))
        OCL_WaitForFence(sFence);
}

// The transfer queue runs its own work in order, so only the fences of other commands count.
OCL_Fence OCL_SetupTQCheckFence(const OCL_Command& sCommand)
{
    // Stays empty when no awaited event supplies a fence, and the first operation then has nothing
    // to wait for.
    OCL_Fence sMerged(sCommand.psQueue->psDevice->hConnection);
    for (const OCL_EventRef& psAwaited : OCL_GetAwaitedEvents(sCommand)) {
        if (OCL_IsFenceCompletedCommand(*psAwaited->psCommand))
            continue;
        if (const OCL_SharedFence psFence = OCL_GetEventFence(*psAwaited))
            OCL_MergeFence(sMerged, *psFence, "TQ Check Fence");
    }
    return sMerged;
}

TQSurface DescribeEGLSurface(const EGLImageSourceInfo& sSource, const OCL_DeviceMemInfo& sMemory)
{
    const bool bTwiddled = sSource.eLayout == MemoryLayout::Twiddled;
    // Twiddled surfaces are described with sides rounded up to powers of two: 1000 by 600 becomes
    // 1024 by 1024. Linear ones keep their size.
    const uint32_t uWidth = bTwiddled ? std::bit_ceil(sSource.uWidth) : sSource.uWidth;
    return {.uDevAddr = sMemory.DevAddr(),
            .hMemory = sMemory.psAllocation->hMemDesc,
            .uWidth = uWidth,
            .uHeight = bTwiddled ? std::bit_ceil(sSource.uHeight) : sSource.uHeight,
            .uStrideInTexels = uWidth,
            .ePixelFormat = sSource.ePixelFormat,
            .eLayout = sSource.eLayout,
            .uSampleCount = 1};
}

} // namespace

bool OCL_ValidateTQOperation(const OCL_TQOperation& sOperation)
{
    return WithRequest(sOperation, kNoFence, TYXQueueValidate);
}

bool OCL_QueueTransfers(const OCL_CommandQueue& sQueue, std::span<const OCL_TQOperation> operations,
                        OCL_MemObject* psSource, OCL_MemObject& sDest, ZOLSRV_FENCE hCheckFence,
                        ZOLSRV_FENCE* phUpdateFence)
{
    // The source is null for fills and for the EGL copy, and is then skipped.
    if ((psSource && !OCL_PrepareMemObjectForGPU(*psSource)) || !OCL_PrepareMemObjectForGPU(sDest))
        return false;
    // Runs after both objects are prepared and before the first submission, so the cache work they
    // need is done when the GPU starts.
    OCL_RunCacheOpBatch(*sQueue.psDevice);
    OCL_MarkMemObjectGPUWritten(sDest);

    for (size_t i = 0; i < operations.size(); ++i) {
        // Of three operations the first gets the check fence and the third the update fence; a
        // single operation gets both.
        if (OCL_QueueTransfer(sQueue, operations[i], i == 0 ? hCheckFence : kNoFence,
                              i + 1 == operations.size() ? phUpdateFence : nullptr))
            continue;
        // If the first operation fails, nothing has been queued and there is nothing to wait for.
        if (i != 0)
            DrainAfterFailure(sQueue, operations[i - 1]);
        return false;
    }
    return true;
}

bool OCL_CopyHW(OCL_Command& sCommand, std::span<const OCL_TQOperation> operations, OCL_MemObject* psSource,
                OCL_MemObject& sDest, TQCompletionMode eMode)
{
    const OCL_CommandQueue& sQueue = *sCommand.psQueue;
    const OCL_Fence sCheckFence = OCL_SetupTQCheckFence(sCommand);
    OCL_Fence sUpdateFence(sQueue.psDevice->hConnection);
    if (!OCL_QueueTransfers(sQueue, operations, psSource, sDest, sCheckFence.Get(), &sUpdateFence.Out())) {
        NJ_ERROR("%s: TQ enqueue failed.", __func__);
        return false;
    }
    // Watchdog mode moves the fence into the command and returns at once; Wait mode returns after
    // the GPU has finished.
    if (eMode == TQCompletionMode::Wait)
        OCL_WaitForFence(sUpdateFence);
    else
        OCL_SetTransferFence(sCommand, std::move(sUpdateFence));
    return true;
}

bool OCL_CopyEGLImageHW(OCL_Command& sCommand, OCL_MemObject& sImage, EGLCopyDirection eDirection)
{
    // An image without a compressed window-system surface needs no copy, which counts as success.
    const OCL_WindowSystemImage* psWindowSystem = sImage.psImage->psWindowSystem.get();
    if (!psWindowSystem || !psWindowSystem->IsCompressed())
        return true;

    const EGLImageSourceInfo& sSource = psWindowSystem->sSource;
    OCL_TQOperation sOperation{.uFlags = TQRequestFlag::BuiltAtSubmission,
                               .sSource = DescribeEGLSurface(sSource, psWindowSystem->sCompressed),
                               .sDest = DescribeEGLSurface(sSource, sImage.sDeviceMem)};
    // Set before the possible swap below, so that offset, compression mode and stride stay with
    // the EGL surface in either direction.
    sOperation.sSource.uDevAddr += sSource.uByteOffset;
    sOperation.sSource.uFBCMode = sSource.uFBCMode;
    // The stride is given in bytes and wanted in texels: 4096 bytes at 4 bytes a texel give 1024.
    // With no stride given, the width stands.
    if (sSource.eLayout == MemoryLayout::Linear && sSource.uStrideInBytes)
        sOperation.sSource.uStrideInTexels =
            static_cast<uint32_t>(sSource.uStrideInBytes / sImage.psImage->uElementSize);
    sOperation.sRegion.sSource = sOperation.sRegion.sDest = {0, 0, static_cast<int32_t>(sOperation.sDest.uWidth),
                                                             static_cast<int32_t>(sOperation.sDest.uHeight)};
    // The rectangles are identical, so exchanging the surfaces is enough to turn the copy round.
    if (eDirection == EGLCopyDirection::ToEGL)
        std::swap(sOperation.sSource, sOperation.sDest);
    return OCL_CopyHW(sCommand, {&sOperation, 1}, nullptr, sImage, TQCompletionMode::Wait);
}
