// Maps and unmaps. The enqueue chooses the pointer and records the map; the executors make the memory behind the
// pointer current and write it back. An object's records are guarded by its lock.

#include <algorithm>

#include "common/services/arithmetic.h"
#include "common/services/scope_guard.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/cpu_view.h"
#include "opencl/memory/dma.h"
#include "opencl/memory/host_copy.h"
#include "opencl/memory/transfer_enqueue.h"

namespace {

// A map with neither flag only reads, and its unmap carries nothing back. The masked value also
// serves as a sort key below, where 0 puts a reading map before one that writes.
constexpr cl_map_flags kMapWriteFlags = CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION;

// Travels with the command from the enqueue to the executor. It holds a copy of the record, so an
// unmap can still run after the object's own record is gone.
struct MapPayload {
    OCL_MemObject* psObject = nullptr;
    OCL_MapRecord sMap;
    OCL_PendingWrite sWrite;
};

MapPayload MakePayload(OCL_MemObject& sObject, const OCL_MapRecord& sMap)
{
    return {&sObject, sMap, sMap.uFlags & kMapWriteFlags ? OCL_PendingWrite(sObject) : OCL_PendingWrite()};
}

// Visits exactly the mapped bytes: those between the rows may belong to another map, or to a running command.
template <typename Move>
bool ForEachMappedRange(const OCL_MapRecord& sMap, Move move)
{
    OCL_Extent sExtent = sMap.sExtent;
    // Rows without gaps are merged into one piece per slice: 10 rows of 256 bytes with a pitch of
    // 256 become a single move of 2560 bytes. The exchange returns the old height and leaves 1
    // behind.
    if (sExtent.uWidth == sMap.uRowPitch)
        sExtent.uWidth *= std::exchange(sExtent.uHeight, 1);
    for (uint64_t uSlice = 0; uSlice < sExtent.uSlices; ++uSlice) {
        for (uint64_t y = 0; y < sExtent.uHeight; ++y) {
            // With an offset of 64, a row pitch of 256 and a slice pitch of 4096, row 2 of slice 1
            // starts at 64 + 512 + 4096 = 4672. The first move that fails ends the walk.
            if (!move(sMap.uOffset + y * sMap.uRowPitch + uSlice * sMap.uSlicePitch, sExtent.uWidth))
                return false;
        }
    }

    const OCL_ChromaRows& sChroma = sMap.sChroma;
    // Uses the height of the record, since the local one may have become 1 in the merge above.
    // Chroma rows are recorded only for maps of the full image height, so this point lies just
    // past the luma rows.
    const uint64_t uChromaStart = sMap.uOffset + sMap.sExtent.uHeight * sMap.uRowPitch;
    for (uint64_t y = 0; y < sChroma.uCount; ++y) {
        // The chroma step is a fraction of the luma pitch: a pitch of 640 with a divisor of 2
        // steps by 320.
        if (!move(uChromaStart + y * (sMap.uRowPitch / sChroma.uPitchDivisor), sChroma.uBytes))
            return false;
    }
    return true;
}

// Moves the mapped bytes between the object and its map shadow copy.
bool MoveShadowCopy(OCL_Command& sCommand, OCL_CPUView::Access eAccess)
{
    const MapPayload& sPayload = sCommand.Payload<MapPayload>();
    OCL_MemObject& sObject = *sPayload.psObject;
    const bool bToDevice = eAccess == OCL_CPUView::Access::Write;
    if (OCL_IsMemObjectGpuInvisible(sObject)) {
        const bool bMoved = ForEachMappedRange(sPayload.sMap, [&](uint64_t uOffset, uint64_t uSize) {
            return OCL_MoveMapShadowRange(sObject, bToDevice ? kAXIToDevice : kAXIFromDevice, uOffset, uSize);
        });
        if (!bMoved)
            NJ_ERROR("[OCL AXI DMA] Transfer failed in OCL_FlushMapBuffer");
        return bMoved;
    }

    OCL_CPUView sView;
    if (!sView.Open(nullptr, {&sObject}, eAccess))
        return false;
    // The shadow copy belongs to the owner and is laid out like its storage, so a sub-buffer finds
    // its bytes at its own offset. The same offset then serves both sides of each move.
    uint8_t* pvShadow = sObject.psOwner->sMapShadowCopy.Data() + sObject.uOffsetInOwner;
    // Image pieces up to this size are copied by the CPU. With a limit of 4096, a row of 1024
    // bytes goes through memcpy and one of 8192 through DMA. For a buffer the limit is 0, so its
    // pieces go through DMA whenever the device has a DMA context.
    const uint64_t uLargestCPUPiece = sObject.IsImage() ? OCL_GetSettings().uDMAMinRead : 0;
    const bool bMoved = ForEachMappedRange(sPayload.sMap, [&](uint64_t uOffset, uint64_t uSize) {
        if (sObject.psContext->psDevice->hDMAContext && uSize > uLargestCPUPiece) {
            const Flags<DmaMode> uMode = bToDevice ? kPCIeToDevice : kPCIeToHost;
            return OCL_PCIEDMATransfer(uMode.Raw(), pvShadow, &sObject, uOffset, uOffset, uSize) != 0;
        }
        std::memcpy((bToDevice ? sView.Data() : pvShadow) + uOffset, (bToDevice ? pvShadow : sView.Data()) + uOffset,
                    uSize);
        return true;
    });
    if (!bMoved) {
        const char* pszImageStep = bToDevice ? "OCL_FlushUnmapImage" : "OCL_FlushMapImage";
        NJ_ERROR("[OCL PCIE DMA] Transfer failed in %s",
                 sObject.IsImage() ? pszImageStep : "OCL_SimulateReadBufferRect");
    }
    return bMoved;
}

cl_int OCL_FlushMap(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    const MapPayload& sPayload = sCommand.Payload<MapPayload>();
    OCL_MemObject& sObject = *sPayload.psObject;

    const ScopedLock lock = OCL_LockMemObject(sObject);
    // The count goes up before the steps that can fail, so it stays raised when one of them does.
    ++sObject.uMapCount;
    // The order matters: the GPU's writes must reach memory before the CPU's cached lines are
    // dropped, or the CPU could load old data again. Only then are the host pointer and the shadow
    // copy filled from the storage.
    if (!OCL_FlushGPUCache(OCL_GetMemObjectDeviceMem(sObject), *sCommand.psQueue))
        return CL_OUT_OF_RESOURCES;
    OCL_AddMemObjectCacheOp(sObject, CacheOp::Invalidate);
    OCL_RunCacheOpBatch(*sCommand.psQueue->psDevice);
    OCL_SyncToHostPtr(sObject);
    return !sPayload.sMap.bInShadowCopy || MoveShadowCopy(sCommand, OCL_CPUView::Access::Read) ? CL_SUCCESS
                                                                                               : CL_OUT_OF_RESOURCES;
}

// While the range was mapped the GPU may have written elsewhere in the buffer, and then neither copy is newer as a
// whole.
void TakeUserMemoryWrites(OCL_MemObject& sObject, const OCL_MapRecord& sMap)
{
    OCL_MemObject& sOwner = *sObject.psOwner;
    // The flags that say which copy is newer are kept on the owner, so its sub-buffers share them.
    // If the device copy is not newer, or the object is an image, user memory is simply marked as
    // newer and nothing is copied here.
    if (!sOwner.bDeviceNewer || !sOwner.IsBuffer()) {
        sOwner.bHostNewer = true;
        return;
    }
    // Copies just the mapped bytes and leaves the device copy marked as newer. If bytes 0 to 4095
    // were mapped while a kernel wrote from 8192 on, marking all user memory as newer would let
    // old bytes replace the kernel's output.
    ForEachMappedRange(sMap, [&](uint64_t uOffset, uint64_t uSize) {
        std::memmove(OCL_GetMemObjectCPUAddress(sObject) + uOffset, OCL_GetMemObjectUserHostPtr(sObject) + uOffset,
                     uSize);
        OCL_AddDeviceMemCacheOp(OCL_GetMemObjectDeviceMem(sObject), OCL_GetMemObjectRootOffset(sObject) + uOffset,
                                uSize, CacheOp::Clean);
        return true;
    });
}

// Ends one map. If it could write, the bytes are published in one of three ways: the shadow copy
// is moved back, user memory is taken over, or the storage, which the CPU wrote directly, is
// marked as written by the CPU.
cl_int OCL_FlushUnmap(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    const MapPayload& sPayload = sCommand.Payload<MapPayload>();
    OCL_MemObject& sObject = *sPayload.psObject;

    // A map that was cancelled never raised the count.
    const ScopedLock lock = OCL_LockMemObject(sObject);
    if (sObject.uMapCount != 0)
        --sObject.uMapCount;
    // What was written through the pointer of a read-only map is not carried over.
    if (!(sPayload.sMap.uFlags & kMapWriteFlags))
        return CL_SUCCESS;

    if (sPayload.sMap.bInShadowCopy)
        return MoveShadowCopy(sCommand, OCL_CPUView::Access::Write) ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
    if (sObject.eHostPtrMode == OCL_HostPtrMode::UserMemory)
        TakeUserMemoryWrites(sObject, sPayload.sMap);
    else
        OCL_SetMemObjectCacheState(sObject, CacheWriter::CPU);
    return CL_SUCCESS;
}

// Reading video memory through the CPU's mapping is slow, so maps that may read are served from host memory.
bool WantsShadowCopy(const OCL_MemObject& sObject, cl_map_flags uFlags)
{
    if (sObject.eHostPtrMode != OCL_HostPtrMode::DeviceStorage)
        return false;
    // Without a CPU address there is no other way to serve the map. Otherwise the setting decides,
    // for a buffer whatever the flags and for an image only if the map may read; an image map that
    // only writes then goes straight to the storage.
    return !OCL_GetMemObjectCPUAddress(sObject) ||
           (OCL_GetSettings().bEnableMapHostAlloc && (sObject.IsBuffer() || (uFlags & CL_MAP_READ)));
}

// Completes the caller's record with the pointer and the choice of shadow copy, then stores a copy
// of it in the object. On an error no record is added.
cl_int AddMapRecord(OCL_MemObject& sObject, OCL_MapRecord& sMap)
{
    if (sObject.eHostPtrMode == OCL_HostPtrMode::Imported)
        return CL_INVALID_MEM_OBJECT;

    const ScopedLock lock = OCL_LockMemObject(sObject);
    sMap.bInShadowCopy = WantsShadowCopy(sObject, sMap.uFlags);
    if (sMap.bInShadowCopy && !OCL_AllocMapShadowCopy(sObject))
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;
    uint8_t* pvBase = sMap.bInShadowCopy ? sObject.psOwner->sMapShadowCopy.Data() + sObject.uOffsetInOwner
                                         : OCL_GetMemObjectHostAddress(sObject);
    sMap.pvPointer = pvBase + sMap.uOffset;
    sObject.aMapRecords.push_back(sMap);
    return CL_SUCCESS;
}

// Maps of one pointer cannot be told apart, so the unmap of any of them writes back if one of them may write.
std::optional<OCL_MapRecord> FindMapRecord(OCL_MemObject& sObject, const void* pvPointer)
{
    // The lock ends with this method, so the result is a copy and not a pointer into the list,
    // which another thread may change.
    const ScopedLock lock = OCL_LockMemObject(sObject);
    std::optional<OCL_MapRecord> sFound;
    for (const OCL_MapRecord& sMap : sObject.aMapRecords) {
        // A writing map replaces a reading one found earlier, but not the other way round.
        if (sMap.pvPointer == pvPointer &&
            (!sFound || (sMap.uFlags & kMapWriteFlags) > (sFound->uFlags & kMapWriteFlags)))
            sFound = sMap;
    }
    return sFound;
}

// Of several maps of the pointer, one that only reads goes first.
void RemoveMapRecord(OCL_MemObject& sObject, const void* pvPointer)
{
    const ScopedLock lock = OCL_LockMemObject(sObject);
    // The pair sorts records of this pointer first, as false comes before true, and among them
    // those that only read. If a pointer is mapped once to read and once to write, the first unmap
    // writes back but removes the reading record. The second unmap still finds the writing one, so
    // later writes are not lost.
    const auto it = std::ranges::min_element(sObject.aMapRecords, {}, [&](const OCL_MapRecord& sMap) {
        return std::pair(sMap.pvPointer != pvPointer, sMap.uFlags & kMapWriteFlags);
    });
    // The smallest record may belong to another pointer, and an empty list gives the end, so both
    // are tested.
    if (it != sObject.aMapRecords.end() && it->pvPointer == pvPointer)
        sObject.aMapRecords.erase(it);
}

void* EnqueueMap(const OCL_EnqueueArgs& sArgs, cl_command_type eType, OCL_MemObject& sObject, OCL_MapRecord sMap,
                 cl_int* piErrorCode)
{
    // The record comes first because the command's payload needs the pointer that it settles. From
    // here on, a failure must take the record out again, which the guard does on each early
    // return.
    if (const cl_int err = AddMapRecord(sObject, sMap))
        return OCL_Fail(piErrorCode, err);
    ScopeGuard forgetMap([&] { RemoveMapRecord(sObject, sMap.pvPointer); });

    OCL_TransferEnqueue enqueue(sArgs);
    // The mapped mip level is passed as a bit mask: level 3 gives 8.
    if (const cl_int err = enqueue.UseOwnStorage(sObject, 1u << sMap.uLevel))
        return OCL_Fail(piErrorCode, err);
    if (const cl_int err = enqueue.Create(eType, OCL_FlushMap, std::array{&sObject}))
        return OCL_Fail(piErrorCode, err);
    enqueue.SetPayload(MakePayload(sObject, sMap));
    if (const cl_int err = enqueue.Submit())
        return OCL_Fail(piErrorCode, err);

    // Once the command is submitted the record has to stay, since the later unmap looks it up.
    forgetMap.Dismiss();
    OCL_SetErrorCode(piErrorCode, CL_SUCCESS);
    return sMap.pvPointer;
}

cl_int CheckMapBuffer(const OCL_EnqueueArgs& sArgs, cl_mem hBuffer, cl_map_flags uFlags, size_t uOffset, size_t uSize)
{
    // The context used by the next checks comes from the queue, so the queue must be valid first.
    if (const cl_int err = OCL_CheckQueue(sArgs.hQueue))
        return err;
    if (const cl_int err = OCL_ValidateOwnBuffer(sArgs.Context(), hBuffer))
        return err;
    const OCL_MemObject& sBuffer = *FromHandle(hBuffer);
    if (const cl_int err = OCL_ValidateMapFlags(uFlags, sBuffer.uFlags))
        return err;
    if (const cl_int err = sArgs.CheckWaitList())
        return err;
    // An empty range is refused. In a buffer of 1024 bytes, offset 512 with size 512 fits and with
    // size 513 does not.
    return uSize != 0 && RangeFits(uOffset, uSize, sBuffer.uSize) ? CL_SUCCESS : CL_INVALID_VALUE;
}

cl_int CheckMapImage(const OCL_EnqueueArgs& sArgs, cl_mem hImage, const size_t* puOrigin, const size_t* puRegion,
                     const size_t* puRowPitch, const size_t* puSlicePitch, OCL_MapRecord& sMap)
{
    if (const cl_int err = OCL_CheckQueue(sArgs.hQueue))
        return err;
    if (!puRowPitch)
        return CL_INVALID_VALUE;
    if (const cl_int err = OCL_ValidateMemObject(hImage, &sArgs.Context()))
        return err;
    OCL_MemObject& sObject = *FromHandle(hImage);
    // The slice pitch may be left out for image types without slices; the row pitch is required
    // for every image.
    if (!puSlicePitch && OCL_ImageTypeHasSlices(sObject.eType))
        return CL_INVALID_VALUE;
    if (!sObject.IsImage())
        return CL_INVALID_MEM_OBJECT;
    OCL_TransferSide sSide;
    if (const cl_int err = OCL_ValidateImageRegion(sObject, puOrigin, puRegion, sSide, sMap.sExtent))
        return err;
    if (const cl_int err = OCL_ValidateMapFlags(sMap.uFlags, sObject.uFlags))
        return err;

    const OCL_ImageData& sImage = *sObject.psImage;
    // A map of user memory hands out the user's own pointer, so its offset and slice pitch must
    // follow the layout of that memory and not that of the device.
    const PitchSide eSide = sObject.eHostPtrMode == OCL_HostPtrMode::UserMemory ? PitchSide::Host : PitchSide::Device;
    sMap.uLevel = sSide.sPosition.uLevel;
    sMap.uOffset = OCL_GetTexelOffset(sImage, eSide, sSide.sPosition);
    sMap.uRowPitch = OCL_GetImageRowPitch(sImage, sMap.uLevel);
    sMap.uSlicePitch = OCL_GetImageSlicePitch(sImage, eSide, sMap.uLevel);
    // A map of part of the height covers luma alone.
    if (sImage.IsPlanarYUV() && sMap.sExtent.uHeight == sImage.uHeight)
        sMap.sChroma = OCL_GetChromaRows(sImage, sMap.sExtent);
    // The width turns from texels into bytes, 100 texels of 4 bytes into 400. This comes after the
    // chroma rows, which are worked out from the extent in texels.
    sMap.sExtent.uWidth *= sImage.uElementSize;
    return sArgs.CheckWaitList();
}

} // namespace

void* QAV_clEnqueueMapBuffer(cl_command_queue hQueue, cl_mem hBuffer, cl_bool bBlocking, cl_map_flags uFlags,
                             size_t uOffset, size_t uSize, cl_uint uNumEvents, const cl_event* phWaitList,
                             cl_event* phEvent, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::EnqueueMapBuffer);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    if (const cl_int err = CheckMapBuffer(sArgs, hBuffer, uFlags, uOffset, uSize))
        return OCL_Fail(piErrorCode, err);
    // A buffer map is a single row of uSize bytes, so the offset is the only position it needs.
    return EnqueueMap(sArgs, CL_COMMAND_MAP_BUFFER, *FromHandle(hBuffer),
                      {.uFlags = uFlags, .uOffset = uOffset, .sExtent = {uSize}}, piErrorCode);
}

void* QAV_clEnqueueMapImage(cl_command_queue hQueue, cl_mem hImage, cl_bool bBlocking, cl_map_flags uFlags,
                            const size_t* puOrigin, const size_t* puRegion, size_t* puRowPitch, size_t* puSlicePitch,
                            cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent, cl_int* piErrorCode)
{
    const APITrace trace(TraceId::EnqueueMapImage);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent, bBlocking};
    OCL_MapRecord sMap{.uFlags = uFlags};
    if (const cl_int err = CheckMapImage(sArgs, hImage, puOrigin, puRegion, puRowPitch, puSlicePitch, sMap))
        return OCL_Fail(piErrorCode, err);

    *puRowPitch = sMap.uRowPitch;
    // Both pitches are written before the enqueue, so they may be set even when the call fails.
    if (puSlicePitch)
        *puSlicePitch = sMap.uSlicePitch;
    return EnqueueMap(sArgs, CL_COMMAND_MAP_IMAGE, *FromHandle(hImage), sMap, piErrorCode);
}

cl_int QAV_clEnqueueUnmapMemObject(cl_command_queue hQueue, cl_mem hObject, void* pvPointer, cl_uint uNumEvents,
                                   const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueUnmapMemObject);
    const OCL_EnqueueArgs sArgs{hQueue, {uNumEvents, phWaitList}, phEvent};
    if (!OCL_IsCommandQueueValid(hQueue))
        return OCL_Refuse(CL_INVALID_COMMAND_QUEUE, "Invalid Command Queue");
    if (const cl_int err = OCL_ValidateMemObject(hObject, &sArgs.Context()))
        return err;
    OCL_MemObject& sObject = *FromHandle(hObject);
    if (sObject.IsBuffer() && sObject.psBuffer->bExternalMemory)
        return CL_INVALID_OPERATION;
    // The pointer must be exactly the one that the map returned. An address further inside the
    // mapped range finds no record and gives CL_INVALID_VALUE.
    const std::optional<OCL_MapRecord> sMap = FindMapRecord(sObject, pvPointer);
    if (!sMap)
        return CL_INVALID_VALUE;
    if (const cl_int err = sArgs.CheckWaitList())
        return err;

    OCL_TransferEnqueue enqueue(sArgs);
    if (const cl_int err = enqueue.Create(CL_COMMAND_UNMAP_MEM_OBJECT, OCL_FlushUnmap, std::array{&sObject}))
        return err;
    enqueue.SetPayload(MakePayload(sObject, *sMap));
    const cl_int err = enqueue.Submit();
    // What counts is whether the command is in the queue, not whether Submit succeeded. A queued
    // unmap will run and has its own copy of the record; if it was not queued, the record stays
    // and the caller can unmap again.
    if (enqueue.IsQueued())
        RemoveMapRecord(sObject, pvPointer);
    return err;
}
