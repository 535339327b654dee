#include "gles1/context/buffer_storage.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/draw/schedule.h"
#include "platform/services/cache.h"

#include <utility>

namespace {

constexpr uint32_t kStorageAlignment = 128;

// The vertex fetch reads whole words, so it can run past the last element.
constexpr uint32_t kFetchOverrun = 4;

// Below this, new storage for a ghosted buffer is not worth a device allocation.
constexpr uint32_t kMaxHeapStorage = 4096;

constexpr uint32_t kBufferFlushTag = 46;

struct BufferGhost : RMResource {
    BufferStorage sStorage;
};

void UnmapStorage(BufferStorage& sStorage)
{
    if (std::exchange(sStorage.pvCPUAddr, nullptr) && sStorage.psMemInfo)
        ZOLSRVReleaseCPUMapping(sStorage.psMemInfo->hMemDesc);
}

// Finishing the geometry that is queued may let ghosts go, so one failure is not final.
ZOLSRVMemInfo* AllocateWithRetry(GLES1Context& gc, uint32_t uSize, const char* pszName, MemoryKind eKind)
{
    const MemAllocFlags uFlags = gc.sBufferMemoryType.uFlags | MemAlloc::GpuRead | MemAlloc::CpuReadWrite;
    ZOLSRVMemInfo* psMemInfo = nullptr;
    const auto allocate = [&] {
        return GLES1AllocDeviceMem(gc, gc.psScreen->hGeneralHeap, uFlags, uSize, kStorageAlignment, pszName, psMemInfo,
                                   eKind);
    };
    if (allocate() != ZOLSRV_OK) {
        if (gc.psRenderSurface)
            ScheduleTA(gc, *gc.psRenderSurface, ScheduleTAFlag::WaitForTA);
        allocate();
    }
    return psMemInfo;
}

} // namespace

std::optional<uint32_t> BufferStorageSize(uint64_t uDataSize)
{
    if (uDataSize > AlignDown(UINT32_MAX, kStorageAlignment) - kFetchOverrun)
        return std::nullopt;
    return AlignUp(static_cast<uint32_t>(uDataSize) + kFetchOverrun, kStorageAlignment);
}

bool AllocateBufferStorage(GLES1Context& gc, BufferObject& sBuffer, uint32_t uSize, const char* pszName,
                           const char* pszCaller)
{
    ZOLSRVMemInfo* psMemInfo = AllocateWithRetry(gc, uSize, pszName, sBuffer.eMemoryKind);
    if (!psMemInfo) {
        NJ_ERROR("%s: Can't allocate memory for object", pszCaller);
        return false;
    }

    void* pvCPUAddr = nullptr;
    if (ZOLSRVAcquireCPUMapping(psMemInfo->hMemDesc, &pvCPUAddr) != ZOLSRV_OK) {
        NJ_ERROR("%s: Can't acquire CPU mapping for object", pszCaller);
        GLES1FreeDeviceMem(gc, psMemInfo, sBuffer.eMemoryKind);
        return false;
    }

    sBuffer.sStorage = {.psMemInfo = psMemInfo,
                        .uDevAddr = psMemInfo->uDevVAddr,
                        .uSize = uSize,
                        .pvCPUAddr = static_cast<uint8_t*>(pvCPUAddr)};
    return true;
}

void FreeBufferStorage(GLES1Context& gc, BufferStorage& sStorage, MemoryKind eKind)
{
    UnmapStorage(sStorage);
    if (sStorage.psBlock)
        UCH_MemHeapFree(sStorage.psBlock, TrackerFor(gc));
    if (sStorage.psMemInfo)
        GLES1FreeDeviceMem(gc, sStorage.psMemInfo, eKind);
    sStorage = {};
}

bool IsBufferBusy(GLES1Context& gc, const BufferObject& sBuffer)
{
    return sBuffer.sStorage && RM_IsResourceBusy(gc, sBuffer.sResource);
}

bool WaitBufferObjectIdle(GLES1Context& gc, const BufferObject& sBuffer)
{
    if (!IsBufferBusy(gc, sBuffer))
        return true;
    return RM_GetResourceUnKickedItems(gc, sBuffer.sResource, kBufferFlushTag) &&
           ResourceNotNeededBy(gc, sBuffer.sResource, *gc.psTAQueue);
}

bool GhostBufObj(GLES1Context& gc, BufferObject& sBuffer)
{
    if (!IsBufferBusy(gc, sBuffer))
        return true;

    std::unique_ptr<BufferGhost> psGhost = TryNew<BufferGhost>();
    if (!psGhost) {
        NJ_ERROR("GhostBufObj: Out of memory. Could not ghost buffer object at %p\n", static_cast<void*>(&sBuffer));
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }

    psGhost->sStorage = std::exchange(sBuffer.sStorage, {});
    UnmapStorage(psGhost->sStorage);
    psGhost->eKind = sBuffer.sResource.eKind;
    psGhost->eSubKind = sBuffer.sResource.eSubKind;
    psGhost->uOwner = sBuffer.sResource.uOwner;
    psGhost->uOwnerId = gc.uShareGroupId;
    RM_MoveResourceUses(gc, sBuffer.sResource, *psGhost);
    RM_DeferDestroy(gc, *psGhost.release());
    return true;
}

void FreeGhostedBufferStorage(RMClientState& client, RMResource& resource)
{
    const std::unique_ptr<BufferGhost> psGhost(static_cast<BufferGhost*>(&resource));
    FreeBufferStorage(AsContext(client), psGhost->sStorage, MemoryKind::ClientVertices);
    RM_RemoveResource(client, resource);
}

bool CanGhostBuffer(const GLES1Context& gc, uint32_t uNewStorageSize)
{
    return uint64_t{gc.uGhostedBOBytes} + uNewStorageSize < gc.sAppHints.uMaxGhostedBOMem;
}

bool OrphanBufferStorage(GLES1Context& gc, BufferObject& sBuffer, uint32_t uNewStorageSize)
{
    if (!GhostBufObj(gc, sBuffer))
        return false;
    gc.uGhostedBOBytes += uNewStorageSize;

    // The GPU may have finished in the meantime, in which case the buffer has kept its storage.
    if (sBuffer.sStorage || uNewStorageSize >= kMaxHeapStorage)
        return true;
    if (UCHMemBlock* psBlock =
            UCH_MemHeapAllocateTracked(*gc.psSharedState->psBufferObjectHeap, uNewStorageSize, TrackerFor(gc))) {
        sBuffer.sStorage = {.psBlock = psBlock,
                            .uDevAddr = psBlock->uDevAddr,
                            .uSize = uNewStorageSize,
                            .pvCPUAddr = psBlock->pvCPUAddr};
    }
    return true;
}

void FlushBufferObjectCache(GLES1Context& gc, const BufferStorage& sStorage, uint32_t uOffset, uint32_t uSize)
{
    if (gc.sBufferMemoryType.bFlushAfterWrite && sStorage.psMemInfo) {
        ZOLSRVCacheOpExec(gc.hConnection, sStorage.psMemInfo->hMemDesc, nullptr, uOffset, uSize, CacheOp::Flush, 1,
                          kNoTimeline);
    }
}
