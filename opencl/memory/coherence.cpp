/*
 * Turns writes by the CPU or the GPU into pending flags, and later the flags into cache
 * operations. A CPU write leaves a clean due and a GPU write an invalidate;
 * OCL_SetMemObjectCacheState records this, OCL_AddMemObjectCacheOp takes the flag and queues the
 * range, and OCL_RunCacheOpBatch carries out what has gathered. The flags bHostNewer and
 * bDeviceNewer of an owner do the same for the copy in the application's memory. Sub-buffers have
 * cache flags of their own, which have to be weighed against those of their owner.
 */
#include "opencl/memory/coherence.h"

#include "opencl/commands/kick_tracker.h"
#include "opencl/commands/queue.h"

namespace {

// The allocation's cache mode decides first and the global setting only refines it. Coherent
// memory needs nothing under Full; under CpuSnooping it skips the clean but still gets the
// invalidate.
bool NeedsCPUCacheOp(MemAllocFlags uAllocFlags, CacheOp eOp)
{
    const CacheCoherency eCoherency = OCL_GetSettings().eUseCacheCoherentMemoryType;
    switch (uAllocFlags & MemAlloc::CpuCacheMask) {
    case MemAlloc::CpuCacheIncoherent: return true;
    case MemAlloc::CpuCacheCoherent:
        return eCoherency != CacheCoherency::Full &&
               (eOp != CacheOp::Clean || eCoherency != CacheCoherency::CpuSnooping);
    default: return false;
    }
}

bool NeedsGPUCacheFlush(MemAllocFlags uAllocFlags)
{
    const CacheCoherency eCoherency = OCL_GetSettings().eUseCacheCoherentMemoryType;
    switch (uAllocFlags & MemAlloc::GpuCacheMask) {
    case MemAlloc::GpuCacheIncoherent: return true;
    case MemAlloc::GpuCacheCoherent:
        return eCoherency != CacheCoherency::GpuSnooping && eCoherency != CacheCoherency::Full;
    default: return false;
    }
}

// An image made from a buffer is the same bytes, so the buffer carries the flags of both.
OCL_MemObject& GetFlagHolder(OCL_MemObject& sObject)
{
    return sObject.psImage && sObject.psImage->psBuffer ? *sObject.psImage->psBuffer : sObject;
}

std::atomic<bool>& PendingFlag(OCL_MemObject& sObject, CacheOp eOp)
{
    return eOp == CacheOp::Clean ? sObject.bCPUDirty : sObject.bGPUDirty;
}

void AddForRange(const OCL_MemObject& sObject, CacheOp eOp)
{
    OCL_AddDeviceMemCacheOp(OCL_GetMemObjectDeviceMem(sObject), OCL_GetMemObjectRootOffset(sObject), sObject.uSize,
                            eOp);
}

bool AddIfPending(OCL_MemObject& sObject, CacheOp eOp)
{
    // The exchange reads and clears the flag in one atomic step, so of two callers only one queues
    // the range.
    const bool bPending = PendingFlag(sObject, eOp).exchange(false);
    if (bPending)
        AddForRange(sObject, eOp);
    return bPending;
}

// Turns the pending flags of the sub-buffers that share bytes with the object into operations.
bool AddForSubBuffers(const OCL_MemObject& sObject, CacheOp eOp)
{
    const OCL_BufferData* psOwnerData = sObject.psOwner->psBuffer.get();
    if (!psOwnerData || psOwnerData->sSubBuffers.IsEmpty())
        return false;

    bool bAdded = false;
    // Ranges are half-open: a sub-buffer at offset 4096 does not overlap an object that covers 0
    // to 4096. The |= has no short circuit, so the later sub-buffers give up their flags even
    // after one has been found.
    psOwnerData->sSubBuffers.ForEach([&](OCL_MemObject* psSub) {
        if (psSub->uOffsetInOwner < sObject.uOffsetInOwner + sObject.uSize &&
            sObject.uOffsetInOwner < psSub->uOffsetInOwner + psSub->uSize)
            bAdded |= AddIfPending(*psSub, eOp);
    });
    return bAdded;
}

// The two copies of an owner's contents differ only in the slice pitch of an array.
void CopyContents(const OCL_MemObject& sOwner, PitchSide eDest)
{
    uint8_t* pvDevice = OCL_GetMemObjectCPUAddress(sOwner);
    uint8_t* pvHost = sOwner.pvUserHostPtr;
    const auto copy = [&](uint64_t uHostOffset, uint64_t uDeviceOffset, uint64_t uBytes) {
        if (eDest == PitchSide::Device)
            std::memcpy(pvDevice + uDeviceOffset, pvHost + uHostOffset, uBytes);
        else
            std::memcpy(pvHost + uHostOffset, pvDevice + uDeviceOffset, uBytes);
    };

    // With equal pointers there is only one copy of the contents, and memcpy must not be given
    // overlapping ranges.
    if (pvDevice == pvHost)
        return;
    if (!sOwner.psImage)
        return copy(0, 0, sOwner.uSize);

    const OCL_ImageData& sImage = *sOwner.psImage;
    const OCL_Extent sExtent = OCL_GetImageLevelExtent(sImage, 0);
    for (OCL_ImagePosition sRow; sRow.uSlice < sExtent.uSlices; ++sRow.uSlice) {
        for (sRow.y = 0; sRow.y < sExtent.uHeight; ++sRow.y) {
            copy(OCL_GetTexelOffset(sImage, PitchSide::Host, sRow), OCL_GetTexelOffset(sImage, PitchSide::Device, sRow),
                 sExtent.uWidth * sImage.uElementSize);
        }
    }

    // A planar image has only one slice, with the same pitch on both sides.
    if (!sImage.IsPlanarYUV())
        return;
    const OCL_ChromaRows sChroma = OCL_GetChromaRows(sImage, sExtent);
    // With 4 luma rows at a pitch of 64 and a divisor of 2, the chroma rows start at byte 256 and
    // follow at 288, 320 and so on.
    const uint64_t uChromaStart = sExtent.uHeight * sImage.uRowPitch;
    for (uint64_t y = 0; y < sChroma.uCount; ++y) {
        const uint64_t uOffset = uChromaStart + y * (sImage.uRowPitch / sChroma.uPitchDivisor);
        copy(uOffset, uOffset, sChroma.uBytes);
    }
}

} // namespace

void OCL_AddDeviceMemCacheOp(const OCL_DeviceMemInfo& sMemory, uint64_t uOffset, uint64_t uSize, CacheOp eOp)
{
    if (!sMemory.psAllocation || !NeedsCPUCacheOp(sMemory.uAllocFlags, eOp))
        return;
    // The batch belongs to the device and gathers ranges of many objects, so an object's lock is
    // not enough to guard it.
    const ScopedLock lock(OCL_Global().sCacheOpMutex);
    ZOLSRVCacheOpBatchAdd(sMemory.psDevice->hCacheBatch, sMemory.psAllocation->hMemDesc, uOffset, uSize, eOp);
}

void OCL_RunCacheOpBatch(const OCL_Device& sDevice)
{
    const ScopedLock lock(OCL_Global().sCacheOpMutex);
    ZOLSRVCacheOpBatchExec(sDevice.hCacheBatch, kNoTimeline);
}

void OCL_SetMemObjectCacheState(OCL_MemObject& sObject, CacheWriter eWriter)
{
    OCL_MemObject& sHolder = GetFlagHolder(sObject);
    if (OCL_HasExternalMemory(sHolder))
        return;

    const CacheOp eOp = eWriter == CacheWriter::GPU ? CacheOp::Invalidate : CacheOp::Clean;
    const CacheOp eOtherOp = eWriter == CacheWriter::GPU ? CacheOp::Clean : CacheOp::Invalidate;
    if (OCL_MemObject* psParent = sHolder.Parent()) {
        // The parent still has the opposite operation pending. The sub-buffer's own operation goes
        // into the batch now, ahead of that one, and its flag is left as it was.
        if (PendingFlag(*psParent, eOtherOp))
            return AddForRange(sHolder, eOp);
    } else {
        // Overlapping sub-buffers that wait for the same operation are queued and lose their
        // flags; from here on the owner's flag stands for their bytes too.
        AddForSubBuffers(sHolder, eOp);
    }
    PendingFlag(sHolder, eOp) = true;
}

bool OCL_AddMemObjectCacheOp(OCL_MemObject& sObject, CacheOp eOp)
{
    OCL_MemObject& sHolder = GetFlagHolder(sObject);
    if (OCL_HasExternalMemory(sHolder))
        return false;

    OCL_MemObject& sOwner = *sHolder.psOwner;
    // A pending flag on the owner wins: its whole range is queued, even if the caller asked about
    // a small sub-buffer. Only without it do the flags of the overlapping sub-buffers count.
    if (!AddIfPending(sOwner, eOp))
        return AddForSubBuffers(sHolder, eOp);

    // The owner's range covers that of every sub-buffer.
    if (sOwner.psBuffer)
        sOwner.psBuffer->sSubBuffers.ForEach([&](OCL_MemObject* psSub) { PendingFlag(*psSub, eOp) = false; });
    return true;
}

bool OCL_FlushGPUCache(const OCL_DeviceMemInfo& sMemory, const OCL_CommandQueue& sQueue)
{
    if (!sMemory.psAllocation || !NeedsGPUCacheFlush(sMemory.uAllocFlags))
        return true;
    const ZOLSRV_ERROR eError =
        TYXFlushComputeData(sQueue.psDevice->hConnection, sQueue.psKickTracker->hComputeContext);
    if (eError != ZOLSRV_OK)
        NJ_ERROR("%s: Could not flush compute data. Error: %d (%s)", __func__, eError, ZOLSRVGetErrorString(eError));
    return eError == ZOLSRV_OK;
}

bool OCL_SyncFromHostPtr(OCL_MemObject& sObject)
{
    OCL_MemObject& sOwner = *sObject.psOwner;
    if (sOwner.eHostPtrMode != OCL_HostPtrMode::UserMemory || !sOwner.bHostNewer)
        return true;
    if (!OCL_GetMemObjectCPUAddress(sOwner))
        return false;

    // The flag is cleared only after the copy, so a call that fails for want of a mapping leaves
    // the upload due. The copy is itself a CPU write to device memory, which is why a clean is
    // recorded.
    CopyContents(sOwner, PitchSide::Device);
    sOwner.bHostNewer = false;
    OCL_SetMemObjectCacheState(sOwner, CacheWriter::CPU);
    return true;
}

void OCL_SyncToHostPtr(OCL_MemObject& sObject)
{
    OCL_MemObject& sOwner = *sObject.psOwner;
    if (!std::exchange(sOwner.bDeviceNewer, false) || !sOwner.pvUserHostPtr || !OCL_GetMemObjectCPUAddress(sOwner))
        return;

    // The invalidate has to run, not just be queued, before the CPU reads the device copy;
    // otherwise stale cache lines could end up in the application's memory.
    OCL_AddMemObjectCacheOp(sOwner, CacheOp::Invalidate);
    OCL_RunCacheOpBatch(*sOwner.psContext->psDevice);
    CopyContents(sOwner, PitchSide::Host);
}

bool OCL_PrepareMemObjectForGPU(OCL_MemObject& sObject)
{
    const ScopedLock lock = OCL_LockMemObject(sObject);
    // The upload comes first because it sets the clean flag that the next call turns into an
    // operation.
    if (!OCL_SyncFromHostPtr(sObject))
        return false;
    OCL_AddMemObjectCacheOp(sObject, CacheOp::Clean);
    return true;
}

void OCL_MarkMemObjectGPUWritten(OCL_MemObject& sObject)
{
    const ScopedLock lock = OCL_LockMemObject(sObject);
    sObject.psOwner->bDeviceNewer = true;
    OCL_SetMemObjectCacheState(sObject, CacheWriter::GPU);
}
