/*
 * Allocates and frees device memory for a context, with a client event before and after each
 * operation. The allocating functions differ only in the services call that they wrap in a lambda;
 * AllocateTracked runs it, retries while memory is short and writes the events. TrackerFor
 * supplies the identity for those events from the context's state at that moment. A caller can
 * thus be held up for about 50 ms before it sees an out-of-memory error.
 */
#include "gles1/context/device_memory.h"

#include "common/services/log.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"

namespace {

constexpr uint64_t kMaxMemoryWaitMicroseconds = 50'000;
constexpr uint32_t kMemoryPollMicroseconds = 1'000;

// Only these two errors are worth a retry; others go back to the caller at once.
bool IsOutOfMemory(ZOLSRV_ERROR eError)
{
    return eError == ZOLSRV_ERROR_OUT_OF_DEVICE_MEMORY || eError == ZOLSRV_ERROR_OUT_OF_MEMORY;
}

// The start time is 0 at an allocation's first call. False once it has waited long enough.
bool WaitForFreeMemory(uint64_t& uStartTime, const char* pszCaller)
{
    // The caller keeps uStartTime between calls. The first call sets it, which also limits the
    // message to one for each allocation. With a 1 ms pause against a 50 ms limit, there are about
    // 50 retries at most.
    const uint64_t uNow = ZOLSRVClockus64();
    if (uStartTime == 0) {
        uStartTime = uNow;
        NJ_ERROR("%s: out of memory, waiting for some to be freed", pszCaller);
    }
    if (uNow - uStartTime > kMaxMemoryWaitMicroseconds)
        return false;
    ZOLSRVWaitus(kMemoryPollMicroseconds);
    return true;
}

struct Allocation {
    const char* pszCaller;
    const char* pszName;
    MemoryKind eKind;
    std::optional<uint64_t> uBackedBytes; // When it is not the whole of the allocation.
};

template <typename Allocate>
ZOLSRV_ERROR AllocateTracked(GLES1Context& gc, const Allocation& sAllocation, ZOLSRVMemInfo*& psMemInfo,
                             Allocate allocate)
{
    const EventTracker tracker = TrackerFor(gc);
    tracker.Begin(sAllocation.eKind);

    ZOLSRVMemInfo* psNew = nullptr;
    ZOLSRV_ERROR eError = allocate(&psNew);
    // The error is tested first, so a success or a different error never waits.
    for (uint64_t uStartTime = 0; IsOutOfMemory(eError) && WaitForFreeMemory(uStartTime, sAllocation.pszCaller);)
        eError = allocate(&psNew);

    uint64_t uBytes = 0;
    if (eError == ZOLSRV_OK) {
        // The caller's pointer is written only here, so after a failure it still holds its old
        // value.
        psMemInfo = psNew;
        uBytes = sAllocation.uBackedBytes.value_or(psNew->uSize);
    }
    // Written after a failure too, with 0 bytes, so that each Begin has its End.
    tracker.End(uBytes, sAllocation.eKind, TrackedAction::Allocate, sAllocation.pszName);
    return eError;
}

MemAllocFlags SharedMemoryFlags(const GLES1Context& gc)
{
    return MemAlloc::GpuInputOutput | (gc.psScreen->psConfig->bZeroSharedMemory ? MemAlloc::ZeroOnAlloc : 0);
}

} // namespace

EventTracker TrackerFor(const GLES1Context& gc)
{
    // With no surface current, the last one's ID stands in.
    return {.hConnection = gc.hConnection,
            .uId = gc.psRenderSurface ? gc.psRenderSurface->FrameID() : gc.uLastSurfaceID,
            .uClientId = gc.uClientId,
            .uFilter = gc.EventFilterBits()};
}

void FillMemEventInfo(MemEventInfo* psInfo)
{
    if (const GLES1Context* psContext = CurrentContext()) {
        const EventTracker tracker = TrackerFor(*psContext);
        *psInfo = {tracker.uFilter, ToUnderlying(EventClass::GLES), tracker.uId, tracker.uClientId};
    }
}

ZOLSRV_ERROR GLES1AllocDeviceMem(GLES1Context& gc, ZOLSRV_HEAP hHeap, MemAllocFlags uFlags, uint64_t uSize,
                                 uint64_t uAlign, const char* pszName, ZOLSRVMemInfo*& psMemInfo, MemoryKind eKind)
{
    return AllocateTracked(gc, {__func__, pszName, eKind}, psMemInfo, [&](ZOLSRVMemInfo** ppsNew) {
        return ZOLSRVSubAllocDeviceMemMIW(kNoPreAllocation, hHeap, uSize, uAlign, uFlags, pszName, ppsNew);
    });
}

ZOLSRV_ERROR GLES1AllocDeviceMemExportable(GLES1Context& gc, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                           const char* pszName, ZOLSRVMemInfo*& psMemInfo, MemoryKind eKind)
{
    return AllocateTracked(gc, {__func__, pszName, eKind}, psMemInfo, [&](ZOLSRVMemInfo** ppsNew) {
        return ZOLSRVAllocExportableDeviceMemMIW(gc.hConnection, hHeap, uSize, uAlign, SharedMemoryFlags(gc), pszName,
                                                 ppsNew);
    });
}

ZOLSRV_ERROR GLES1AllocDeviceMemSparse(GLES1Context& gc, ZOLSRV_HEAP hHeap, const SparseRequest& sRequest,
                                       const char* pszName, ZOLSRVMemInfo*& psMemInfo, MemoryKind eKind)
{
    // Counts only the backed chunks. With 64 KiB chunks, 16 virtual and 4 physical, 1 MiB of
    // addresses is reserved but 256 KiB is reported.
    const Allocation sAllocation{__func__, pszName, eKind, sRequest.uPhysChunks * sRequest.uChunkSize};
    return AllocateTracked(gc, sAllocation, psMemInfo, [&](ZOLSRVMemInfo** ppsNew) {
        return ZOLSRVAllocSparseDeviceMemMIW(
            gc.psScreen->hMemContext, hHeap, sRequest.uVirtChunks * sRequest.uChunkSize, sRequest.uPhysChunks,
            sRequest.uVirtChunks, sRequest.uAlign, sRequest.puPageMap, SharedMemoryFlags(gc), pszName, ppsNew);
    });
}

void GLES1FreeDeviceMem(GLES1Context& gc, ZOLSRVMemInfo* psMemInfo, MemoryKind eKind)
{
    const EventTracker tracker = TrackerFor(gc);
    // Read before the free, after which psMemInfo must not be used.
    const uint64_t uBytes = psMemInfo->uSize;
    tracker.Begin(eKind);
    ZOLSRVFreeDeviceMemMIW(psMemInfo);
    tracker.End(uBytes, eKind, TrackedAction::Free);
}
