#include "gles1/context/fbc.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "common/services/scope_guard.h"
#include "common/texlayout/memory_tiles.h"
#include "common/texlayout/pixel_formats.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "platform/hw/fbc_table.h"
#include "platform/services/device.h"

namespace {

constexpr int32_t kMaxOrdinaryEntries = 1792;
constexpr uint32_t kMaxEntryIndex = 2046;
constexpr uint32_t kEntryAlignment = 4;

// The GPU caches the table in groups of entries, and an invalidation names the groups in one 64-bit mask.
constexpr uint32_t kEntriesPerCacheGroup = 8;
constexpr uint32_t kNumCacheGroups = 64;

constexpr uint32_t kInitialDescriptors = 4;
constexpr uint32_t kMaxDescriptors = 16;
constexpr uint32_t kDescriptorFlushTag = 69;

uint32_t CountDescriptors(const GLES1Context& gc)
{
    uint32_t uCount = 0;
    for ([[maybe_unused]] const FBCDescriptor& sDescriptor : gc.sFBCDescriptors)
        uCount++;
    return uCount;
}

// Puts a new, unused descriptor at the least recently used end of the list.
FBCDescriptor* NewFBCDescriptor(GLES1Context& gc)
{
    if (CountDescriptors(gc) >= kMaxDescriptors)
        return nullptr;
    std::unique_ptr<FBCDescriptor> psDescriptor = TryNew<FBCDescriptor>();
    if (!psDescriptor)
        return nullptr;
    if (!AllocFBCTableEntry(gc, psDescriptor->sEntry, FBCEntryUse::Forced)) {
        NJ_ERROR("%s: Failed to allocate FBC table entry", __func__);
        return nullptr;
    }

    InitResource(gc, psDescriptor->sResource, ResourceSubKind::FBCDescriptor);
    psDescriptor->uStateWord = hw::MakeFBCToken(psDescriptor->sEntry.uIndex);
    gc.sFBCDescriptors.PushFront(*psDescriptor);
    return psDescriptor.release();
}

// Returns once the GPU has done with the descriptor's value.
void RetireDescriptor(GLES1Context& gc, FBCDescriptor& sDescriptor)
{
    RM_GetResourceUnKickedItems(gc, sDescriptor.sResource, kDescriptorFlushTag);
    RM_WaitResourceNotNeededByAny(gc, sDescriptor.sResource);
    RM_RemoveResource(gc, sDescriptor.sResource);
    sDescriptor.bInUse = false;
}

FBCDescriptor& FindOrMakeRoom(GLES1Context& gc, const FBCClearValue& sValue)
{
    FBCDescriptor* psFree = nullptr;
    for (FBCDescriptor* ps = gc.sFBCDescriptors.Last(); ps; ps = FBCDescriptorList::Previous(*ps)) {
        if (ps->bInUse && ps->sValue == sValue)
            return *ps;
        if (!ps->bInUse && !psFree)
            psFree = ps;
    }
    if (!psFree)
        psFree = NewFBCDescriptor(gc);
    if (psFree)
        return *psFree;

    FBCDescriptor& sOldest = *gc.sFBCDescriptors.First();
    RetireDescriptor(gc, sOldest);
    return sOldest;
}

bool IsCompressibleDepthFormat(PixelFormat eFormat)
{
    return eFormat == PixelFormat::D32Float || eFormat == PixelFormat::D24S8 || eFormat == PixelFormat::D24X8;
}

} // namespace

bool AllocFBCTableEntry(GLES1Context& gc, FBCTableEntry& sEntry, FBCEntryUse eUse)
{
    EGLScreenRecord& screen = *gc.psScreen;
    const ScreenHeap& heap = screen.sFBCHeap;

    const int32_t iCount = ZOLSRVAtomicIncrement(&screen.iFBCEntryCount);
    ScopeGuard uncount([&] { ZOLSRVAtomicDecrement(&screen.iFBCEntryCount); });
    if ((iCount > kMaxOrdinaryEntries && eUse != FBCEntryUse::Forced) || !heap.hHeap)
        return false;

    ZOLSRV_MEMDESC hMemDesc = nullptr;
    if (ZOLSRVSubAllocDeviceMem(kNoPreAllocation, heap.hHeap, sizeof(FBCClearValue), kEntryAlignment,
                                MemAlloc::GpuInput | MemAlloc::FBCStateTable, "GLES1", &hMemDesc) != ZOLSRV_OK)
        return false;
    ScopeGuard free([&] { ZOLSRVFreeDeviceMem(hMemDesc); });

    DeviceAddress uDevAddr = 0;
    if (ZOLSRVMapToDevice(hMemDesc, heap.hHeap, &uDevAddr) != ZOLSRV_OK)
        return false;
    ScopeGuard unmap([&] { ZOLSRVReleaseDeviceMapping(hMemDesc); });

    const uint64_t uIndex = (uDevAddr - heap.uBase) / sizeof(FBCClearValue);
    void* pvValue = nullptr;
    if (uIndex > kMaxEntryIndex || ZOLSRVAcquireCPUMapping(hMemDesc, &pvValue) != ZOLSRV_OK)
        return false;

    unmap.Dismiss();
    free.Dismiss();
    uncount.Dismiss();
    sEntry = {static_cast<uint32_t>(uIndex), uDevAddr, static_cast<FBCClearValue*>(pvValue), hMemDesc};
    *sEntry.psValue = {};
    return true;
}

void FreeFBCTableEntry(GLES1Context& gc, FBCTableEntry& sEntry)
{
    FreeFBCTableEntry(*gc.psScreen, sEntry);
}

void FreeFBCTableEntry(EGLScreenRecord& screen, FBCTableEntry& sEntry)
{
    if (!sEntry.IsHeld())
        return;
    ZOLSRVAtomicDecrement(&screen.iFBCEntryCount);
    ZOLSRVReleaseCPUMapping(sEntry.hMemDesc);
    ZOLSRVReleaseDeviceMapping(sEntry.hMemDesc);
    ZOLSRVFreeDeviceMem(sEntry.hMemDesc);
    sEntry = {};
}

void InvalidateFBCDCCache(GLES1Context& gc, uint32_t uIndex)
{
    const uint64_t uGroupMask = uint64_t{1} << (uIndex / kEntriesPerCacheGroup % kNumCacheGroups);
    if (TYXInvalidateFBSCTable(gc.psScreen->hMemContext, uGroupMask, true) != ZOLSRV_OK)
        NJ_ERROR("Unable to invalidate FBCDC cache for index = %d", int(uIndex));
}

bool CreateFBCDescriptorState(GLES1Context& gc)
{
    for (uint32_t i = 0; i < kInitialDescriptors; i++) {
        if (!NewFBCDescriptor(gc)) {
            NJ_ERROR("%s: Failed to pre-allocate FBC descriptor for context", __func__);
            FreeFBCDescriptors(gc);
            return false;
        }
    }
    return true;
}

void FreeFBCDescriptors(GLES1Context& gc)
{
    while (const std::unique_ptr<FBCDescriptor> psDescriptor{gc.sFBCDescriptors.PopFront()}) {
        RetireDescriptor(gc, *psDescriptor);
        FreeFBCTableEntry(gc, psDescriptor->sEntry);
    }
}

FBCDescriptor& GetFBCDescriptor(GLES1Context& gc, const FBCClearValue& sValue)
{
    FBCDescriptor& sDescriptor = FindOrMakeRoom(gc, sValue);
    if (!sDescriptor.bInUse) {
        *sDescriptor.sEntry.psValue = sDescriptor.sValue = sValue;
        InvalidateFBCDCCache(gc, sDescriptor.sEntry.uIndex);
        sDescriptor.bInUse = true;
    }

    if (gc.psRenderSurface && gc.psRenderSurface->sJobs.ps3DJob)
        RM_AddResourceUse(gc, *gc.psRenderSurface->sJobs.ps3DJob, sDescriptor.sResource, ResourceAccess::Write);

    gc.sFBCDescriptors.Remove(sDescriptor);
    gc.sFBCDescriptors.PushBack(sDescriptor);
    return sDescriptor;
}

uint32_t GetFBCCompressionMode(bool bDisableTilePacking, uint32_t uWidth, uint32_t uHeight, PixelFormat eFormat)
{
    const PixelFormatFlagsEntry& sFormat = GetPixelFormatFlags(eFormat);
    if (sFormat.uFlags.Any(PixelFormatFlag::Compressed))
        return kFBCModeNone;
    if ((sFormat.uDepthBits || sFormat.uStencilBits) && !IsCompressibleDepthFormat(eFormat))
        return kFBCModeNone;
    if (!TextureLevelCoversTile(kFBCModeTiles, uWidth, uHeight, sFormat.uBitsPerPixel, MemoryLayout::Twiddled))
        return kFBCModeNone;
    if (bDisableTilePacking)
        return kFBCModeTiles;

    const MemoryTile sTile = GetLayoutTileSize(kFBCModeTiles, MemoryLayout::Twiddled, sFormat.uBitsPerPixel);
    return uWidth > sTile.uWidth && uHeight > sTile.uHeight ? kFBCModePackedTiles : kFBCModeTiles;
}
