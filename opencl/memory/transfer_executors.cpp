/*
 * Carries out transfer commands by one of three routes: the GPU's transfer queue, a DMA engine or
 * a copy by the CPU. Fills, copies and image transfers go through Run, which follows the choice
 * already recorded in the event. Buffer reads and writes go through OCL_TransferPath, which tries
 * a copy between two buffers, then DMA, then the CPU. Both mark the command as running before they
 * move data, and both read the region from the command's payload.
 */
#include "opencl/memory/transfer_executors.h"

#include "opencl/memory/coherence.h"
#include "opencl/memory/cpu_copy.h"
#include "opencl/memory/dma.h"
#include "opencl/memory/transfer_enqueue.h"
#include "opencl/memory/transfer_queue.h"

namespace {

// The reference points into the command's payload, so it is good for as long as the command is.
const OCL_CopyRegion& GetRegion(const OCL_Command& sCommand)
{
    return sCommand.Payload<OCL_TransferPayload>().sRegion;
}

bool RunOnTransferQueue(OCL_Command& sCommand, const OCL_CopyRegion& sRegion, TQCompletionMode eMode)
{
    // Prepared flags are for transfers that end with the event, apart from CL_COMMAND_COPY_BUFFER.
    // An image copy in Watchdog mode gets kTQPrepared, while the copy between buffers below, in
    // Wait mode, is built at submission.
    const bool bPrepared = eMode == TQCompletionMode::Watchdog && sCommand.eType != CL_COMMAND_COPY_BUFFER;
    // The source goes as a pointer because a transfer may have no source object; the destination
    // is dereferenced and has to exist.
    return OCL_CopyHW(sCommand,
                      OCL_SetupTQRegionCopy(sRegion, bPrepared ? kTQPrepared : TQRequestFlag::BuiltAtSubmission),
                      sRegion.sSource.psObject, *sRegion.sDest.psObject, eMode);
}

cl_int RunOnCPU(OCL_Command& sCommand, const char* pszFailure)
{
    const cl_int err = OCL_SimulateTransfer(sCommand.psQueue, GetRegion(sCommand));
    return err ? OCL_Refuse(err, pszFailure) : CL_SUCCESS;
}

// The enqueue has marked the event GPU-signalled exactly when it chose the transfer queue.
cl_int Run(OCL_Command& sCommand, const char* pszCPUFailure)
{
    OCL_SetCommandRunning(sCommand);
    if (!sCommand.psEvent->bGPUSignalled)
        return RunOnCPU(sCommand, pszCPUFailure);
    // Success means that the work was submitted, not that it has finished. A refused submission
    // ends the command here and is not retried on the CPU.
    return RunOnTransferQueue(sCommand, GetRegion(sCommand), TQCompletionMode::Watchdog) ? CL_SUCCESS
                                                                                         : CL_OUT_OF_RESOURCES;
}

// When the host pointer is the mapping of another buffer, the transfer queue can copy between the two.
bool CopyBetweenBuffers(OCL_Command& sCommand, HostAccess eAccess)
{
    // Rectangular reads and writes have types of their own and leave here.
    if (sCommand.eType != CL_COMMAND_READ_BUFFER && sCommand.eType != CL_COMMAND_WRITE_BUFFER)
        return false;

    // A copy on purpose: its host side is replaced below, while the payload must keep the host
    // pointer for DMA or the CPU if this attempt gives up.
    OCL_CopyRegion sCopy = GetRegion(sCommand);
    OCL_TransferSide& sHost = eAccess == HostAccess::Read ? sCopy.sDest : sCopy.sSource;
    const OCL_MemObject& sBuffer = *(eAccess == HostAccess::Read ? sCopy.sSource : sCopy.sDest).psObject;
    // Holds a reference until the function returns, since the region below carries just the raw
    // pointer.
    const OCL_Ref<OCL_MemObject> psMapped = OCL_FindMappedMemObject(*sBuffer.psContext, sHost.pvHost);
    // Buffers with the same owner share memory and are left to the other routes. A mapped buffer
    // exactly as long as the transfer is still accepted.
    if (!psMapped || psMapped->psOwner == sBuffer.psOwner || psMapped->uSize < sCopy.sExtent.uWidth)
        return false;

    // The application uses that buffer through its mapping, before and after.
    sHost = {psMapped.Get()};
    OCL_SetMemObjectCacheState(*psMapped, CacheWriter::CPU);
    if (!RunOnTransferQueue(sCommand, sCopy, TQCompletionMode::Wait)) {
        NJ_ERROR("TQ Transfer is failed.");
        return false;
    }
    // Has to follow the finished copy, which Wait mode ensures. Invalidated earlier, the CPU's
    // cache could fill again with the old bytes.
    OCL_AddMemObjectCacheOp(*psMapped, CacheOp::Invalidate);
    OCL_RunCacheOpBatch(*sCommand.psQueue->psDevice);
    return true;
}

enum class DMAEngine { None, PCIe, AXI };

// Small transfers are not worth the engine's set-up.
DMAEngine ChooseDMAEngine(const OCL_MemObject& sBuffer, uint64_t uRowSize, HostAccess eAccess)
{
    if (sBuffer.eHostPtrMode == OCL_HostPtrMode::UserMemory || !sBuffer.psContext->psDevice->hDMAContext)
        return DMAEngine::None;
    // Memory that the GPU cannot see takes AXI whatever its size, so the thresholds below do not
    // apply to it.
    if (OCL_IsMemObjectGpuInvisible(sBuffer))
        return DMAEngine::AXI;

    const OCL_Settings& sSettings = OCL_GetSettings();
    const uint64_t uThreshold = eAccess == HostAccess::Read ? sSettings.uDMAMinRead : sSettings.uDMAMinWrite;
    // The size compared is one row, not the whole rectangle: 100 rows of 4096 bytes count as 4096.
    // A row equal to the threshold stays with the CPU, unless the buffer has no CPU address.
    return uRowSize > uThreshold || !OCL_GetMemObjectCPUAddress(sBuffer) ? DMAEngine::PCIe : DMAEngine::None;
}

bool MoveByDMA(DMAEngine eEngine, HostAccess eAccess, const OCL_TransferSide& sDevice, const OCL_TransferSide& sHost,
               const OCL_Extent& sExtent)
{
    OCL_MemObject* psBuffer = sDevice.psObject;
    const size_t auOrigin[] = {sDevice.sPosition.x, sDevice.sPosition.y, sDevice.sPosition.uSlice};
    const size_t auHostOrigin[] = {sHost.sPosition.x, sHost.sPosition.y, sHost.sPosition.uSlice};
    const size_t auRegion[] = {sExtent.uWidth, sExtent.uHeight, sExtent.uSlices};

    // Held until the engine call returns. The copy between buffers is tried before this point,
    // because the transfer queue must not be called with an object's lock held.
    const ScopedLock lock = OCL_LockMemObject(*psBuffer);
    // The read calls take host origin and pitches before the device's, and the write calls take
    // them the other way round.
    if (eAccess == HostAccess::Read && eEngine == DMAEngine::AXI)
        return OCL_InvMemRead(psBuffer->psOwner, sHost.pvHost, psBuffer, auHostOrigin, auOrigin, auRegion, 0,
                              sHost.uRowPitch, sHost.uSlicePitch, sDevice.uRowPitch, sDevice.uSlicePitch);
    if (eAccess == HostAccess::Read)
        return OCL_ViMemRead(sHost.pvHost, psBuffer, auHostOrigin, auOrigin, auRegion, 0, sHost.uRowPitch,
                             sHost.uSlicePitch, sDevice.uRowPitch, sDevice.uSlicePitch);
    if (eEngine == DMAEngine::AXI)
        return OCL_InvMemWrite(psBuffer->psOwner, psBuffer, sHost.pvHost, auOrigin, auHostOrigin, auRegion,
                               sDevice.uRowPitch, sDevice.uSlicePitch, sHost.uRowPitch, sHost.uSlicePitch);
    return OCL_ViMemWrite(psBuffer, sHost.pvHost, auOrigin, auHostOrigin, auRegion, sDevice.uRowPitch,
                          sDevice.uSlicePitch, sHost.uRowPitch, sHost.uSlicePitch);
}

// One message for each route that can fail. The AXI text accompanies an error returned to the
// caller; the PCIe text is logged before the CPU takes over.
struct PathMessages {
    const char* pszAXIFailure;
    const char* pszPCIeFailure;
    const char* pszCPUFailure;
};

cl_int OCL_TransferPath(OCL_Command& sCommand, HostAccess eAccess, const PathMessages& sMessages)
{
    OCL_SetCommandRunning(sCommand);
    if (CopyBetweenBuffers(sCommand, eAccess))
        return CL_SUCCESS;

    const OCL_CopyRegion& sCopy = GetRegion(sCommand);
    const OCL_TransferSide& sDevice = eAccess == HostAccess::Read ? sCopy.sSource : sCopy.sDest;
    const OCL_TransferSide& sHost = eAccess == HostAccess::Read ? sCopy.sDest : sCopy.sSource;
    if (const DMAEngine eEngine = ChooseDMAEngine(*sDevice.psObject, sCopy.sExtent.uWidth, eAccess);
        eEngine != DMAEngine::None) {
        // Done before the engine touches the memory, so that it does not work around data still in
        // the GPU's cache. A failed flush ends the command without trying the CPU.
        if (!OCL_FlushGPUCache(OCL_GetMemObjectDeviceMem(*sDevice.psObject), *sCommand.psQueue))
            return CL_OUT_OF_RESOURCES;
        if (MoveByDMA(eEngine, eAccess, sDevice, sHost, sCopy.sExtent))
            return CL_SUCCESS;
        // An AXI failure is final, while a PCIe failure falls through to the CPU copy below.
        if (eEngine == DMAEngine::AXI)
            return OCL_Refuse(CL_OUT_OF_RESOURCES, sMessages.pszAXIFailure);
        NJ_ERROR("%s", sMessages.pszPCIeFailure);
    }
    return RunOnCPU(sCommand, sMessages.pszCPUFailure);
}

} // namespace

cl_int OCL_FlushWriteBuffer(OCL_Command& sCommand)
{
    return OCL_TransferPath(sCommand, HostAccess::Write,
                            {"Failed to simulate write inv buffer rect", "Failed to simulate write vi buffer rect",
                             "Failed to simulate write buffer rect"});
}

cl_int OCL_FlushReadBuffer(OCL_Command& sCommand)
{
    // Acquisition is judged on the owner, so a sub-buffer follows the state of its parent.
    const OCL_MemObject& sOwner = *GetRegion(sCommand).sSource.psObject->psOwner;
    if (sOwner.psBuffer->bExternalMemory && !sOwner.bExternalMemoryAcquired) {
        NJ_ERROR("DMA buffer does not have bExternalMemoryAcquired flag set");
        NJ_ERROR("ReadBuffer source memory has not been acquired.");
        // This refusal comes before the command is marked as running, and the event is faulted
        // here directly.
        OCL_SetEventStatus(*sCommand.psEvent, kEventFaulted);
        return CL_INVALID_MEM_OBJECT;
    }
    return OCL_TransferPath(
        sCommand, HostAccess::Read,
        {"Failed to  read InvMem rect", "Failed to  read ViMem rect", "Failed to simulate read buffer rect"});
}

cl_int OCL_FlushFillBuffer(OCL_Command& sCommand)
{
    // Visibility to the GPU changes just the failure text here; Run chooses the route from the
    // event.
    return Run(sCommand, OCL_IsMemObjectGpuInvisible(*GetRegion(sCommand).sDest.psObject)
                             ? "[OCL AXI DMA] Transfer failed in OCL_FlushFillBuffer"
                             : "Failed to simulate write buffer rect");
}

cl_int OCL_FlushCopyBuffer(OCL_Command& sCommand)
{
    return Run(sCommand, "Failed to simulate copy buffer rect");
}

cl_int OCL_FlushWriteImage(OCL_Command& sCommand)
{
    return Run(sCommand, "Failed to simulate write buffer, continuing...");
}

cl_int OCL_FlushReadImage(OCL_Command& sCommand)
{
    return Run(sCommand, "Failed to simulate read image");
}

cl_int OCL_FlushFillImage(OCL_Command& sCommand)
{
    return Run(sCommand, "Failed to simulate fill image, continuing...");
}

cl_int OCL_FlushCopyImage(OCL_Command& sCommand)
{
    return Run(sCommand, "Failed to simulate copying image");
}

cl_int OCL_FlushCopyImageAndBuffer(OCL_Command& sCommand)
{
    return Run(sCommand, "Failed to simulate copying image to buffer");
}
