/*
 * Carves small blocks out of larger chunks of device memory that stay mapped for the CPU. An
 * allocation rounds its size, takes the best fit from one free list and splits off the rest,
 * adding a chunk when nothing fits; a free puts the block back and merges it with its neighbours.
 * A block descriptor is either on the free list or with a caller. The heap's mutex covers the
 * list, the chunks and the live count, and chunks go back only when the heap is destroyed.
 */
#include "common/services/heap.h"

#include "common/services/arithmetic.h"
#include "common/services/device_memory.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/mutex.h"
#include "platform/flags.h"

#include <functional>

struct UCHMemChunk {
    // Members are destroyed in reverse order, so the mapping is released before the memory under
    // it is freed; keep this order.
    DeviceMemory memory;
    CPUMapping mapping;
    std::unique_ptr<UCHMemChunk> psNext;
};

struct UCHMemHeap {
    MemHeapKind eKind;
    uint32_t uChunkSize;
    ZOLSRV_HEAP hDeviceHeap;
    DeviceAddress uBase;
    Mutex hMutex;
    std::unique_ptr<UCHMemChunk> psChunks;
    UCHMemBlock* psFreeList; // by CPU address; neighbours within a chunk are always merged
    uint32_t uLiveBlocks;
};

namespace {

constexpr MemAllocFlags kChunkFlags = MemAlloc::GpuRead | MemAlloc::CpuWrite | MemAlloc::GpuCacheIncoherent;
constexpr uint32_t kSmallHeapChunkSize = 0x20000;

struct KindInfo {
    const char* pszName;
    uint32_t uChunkSize;
    uint32_t uGranule;
    uint32_t uExtraBytes = 0;
};

// Indexed by the value of MemHeapKind, so the rows must follow the order of that enum.
constexpr KindInfo kKinds[] = {
    {"MemHeap:UNDEF", kLargeHeapChunkSize, 128},
    {"MemHeap:USC_CODE", kLargeHeapChunkSize, 128, kUSCPrefetchBytes},
    {"MemHeap:PDS_CODE", kLargeHeapChunkSize, 128},
    {"MemHeap:PDS_DATA", kSmallHeapChunkSize, 128},
    {"MemHeap:GEN_DATA", kSmallHeapChunkSize, 128},
    {"MemHeap:BUFOBJ_CODE", kLargeHeapChunkSize, 128},
    {"MemHeap:TEX_STATE", kSmallHeapChunkSize, 32},
    {"MemHeap:PIXEL_STATE", kLargeHeapChunkSize, 1},
    {"MemHeap:XFB_RESOURCE", kLargeHeapChunkSize, 128},
};

const KindInfo& Info(MemHeapKind eKind)
{
    return kKinds[ToUnderlying(eKind)];
}

void AbsorbSuccessor(UCHMemBlock& block)
{
    UCHMemBlock* psNext = block.psNext;
    // Blocks of two chunks may touch in CPU addresses without being one piece of device memory,
    // hence the chunk test.
    if (!psNext || psNext->psChunk != block.psChunk || psNext->pvCPUAddr != block.pvCPUAddr + block.uSize)
        return;
    block.uSize += psNext->uSize;
    block.psNext = psNext->psNext;
    delete psNext;
}

void UCH_FreeListInsert(UCHMemBlock*& psHead, UCHMemBlock& block)
{
    UCHMemBlock* psPrevious = nullptr;
    UCHMemBlock** ppsLink = &psHead;
    // std::greater orders pointers into different mappings, which the plain operator does not
    // promise.
    while (*ppsLink && !std::greater()((*ppsLink)->pvCPUAddr, block.pvCPUAddr)) {
        psPrevious = *ppsLink;
        ppsLink = &psPrevious->psNext;
    }
    block.psNext = std::exchange(*ppsLink, &block);

    // The successor must go first, because the second step may delete block itself. With 0x80
    // bytes free at 0x000 and at 0x100, freeing 0x80 at 0x080 first makes 0x100 bytes at 0x080,
    // then 0x180 at 0x000. Callers must not touch block afterwards.
    AbsorbSuccessor(block);
    if (psPrevious)
        AbsorbSuccessor(*psPrevious);
}

// The link that points at the smallest free block that fits, or null.
UCHMemBlock** FindBestFit(UCHMemHeap& heap, uint64_t uSize)
{
    UCHMemBlock** ppsBest = nullptr;
    for (UCHMemBlock** ppsLink = &heap.psFreeList; *ppsLink; ppsLink = &(*ppsLink)->psNext) {
        const uint64_t uFree = (*ppsLink)->uSize;
        if (uFree == uSize)
            return ppsLink;
        if (uFree > uSize && (!ppsBest || uFree < (*ppsBest)->uSize))
            ppsBest = ppsLink;
    }
    return ppsBest;
}

UCHMemBlock* TakeBlock(UCHMemHeap& heap, UCHMemBlock*& psLink, uint64_t uSize)
{
    UCHMemBlock* psBlock = psLink;
    UCHMemBlock* psReplacement = psBlock->psNext;
    if (psBlock->uSize > uSize) {
        // The remainder gets a new descriptor in the old place of the list, which keeps the
        // address order: 256 bytes from a block of 1024 at offset 0 leave 768 at offset 256. It is
        // allocated before any change, so running out of host memory leaves the list intact.
        psReplacement = TryNew<UCHMemBlock>(*psBlock).release();
        if (!psReplacement)
            return nullptr;
        psReplacement->uDevAddr += uSize;
        psReplacement->pvCPUAddr += uSize;
        psReplacement->uSize -= uSize;
    }
    psLink = psReplacement;
    psBlock->uSize = uSize;
    psBlock->psNext = nullptr;
    ++heap.uLiveBlocks;
    return psBlock;
}

bool AddChunk(UCHMemHeap& heap)
{
    auto psChunk = TryNew<UCHMemChunk>();
    auto psBlock = TryNew<UCHMemBlock>();
    if (!psChunk || !psBlock)
        return false;
    psChunk->memory = SubAllocDeviceMemory(heap.hDeviceHeap, heap.uChunkSize, ZOLSRVGetOSPageSize(), kChunkFlags,
                                           Info(heap.eKind).pszName);
    if (!psChunk->memory)
        return false;
    psChunk->mapping = CPUMapping(psChunk->memory->hMemDesc);
    if (!psChunk->mapping)
        return false;

    // A block's uDevAddr is an offset from the heap's base, not a full device address.
    const ZOLSRVMemInfo& memory = *psChunk->memory;
    *psBlock = {&heap, psChunk.get(), memory.uDevVAddr - heap.uBase, psChunk->mapping.Get(), memory.uSize, nullptr};
    UCH_FreeListInsert(heap.psFreeList, *psBlock.release());
    psChunk->psNext = std::move(heap.psChunks);
    heap.psChunks = std::move(psChunk);
    return true;
}

} // namespace

UCHMemHeapPtr UCH_MemHeapCreate(MemHeapKind eKind, ZOLSRV_HEAP hDeviceHeap, DeviceAddress uHeapBase, HeapChunks eChunks)
{
    auto psHeap = TryNew<UCHMemHeap>();
    if (!psHeap) {
        NJ_ERROR("UCH_MemHeapCreate: Out of host mem");
        return nullptr;
    }
    if (psHeap->hMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("UCH_MemHeapCreate: Failed to create mutex");
        if (psHeap->hMutex.Destroy() != ZOLSRV_OK)
            NJ_ERROR("UCH_MemHeapCreate: Failed to destroy mutex");
        return nullptr;
    }
    psHeap->eKind = eKind;
    psHeap->uChunkSize = eChunks == HeapChunks::AlwaysLarge ? kLargeHeapChunkSize : Info(eKind).uChunkSize;
    psHeap->hDeviceHeap = hDeviceHeap;
    psHeap->uBase = uHeapBase;
    return UCHMemHeapPtr(psHeap.release());
}

void UCH_MemHeapDestroy(UCHMemHeap* psHeap)
{
    if (!psHeap)
        return;
    // Blocks still held are only reported. They point at a heap that is about to go, so they must
    // not be passed to UCH_MemHeapFree afterwards.
    if (psHeap->uLiveBlocks != 0) {
        NJ_ERROR("UCH_MemHeapDestroy: In heap %p there are still at least %d memory leaks", static_cast<void*>(psHeap),
                 psHeap->uLiveBlocks);
    }
    while (psHeap->psChunks)
        psHeap->psChunks = std::move(psHeap->psChunks->psNext);
    while (psHeap->psFreeList)
        delete std::exchange(psHeap->psFreeList, psHeap->psFreeList->psNext);
    if (psHeap->hMutex.Destroy() != ZOLSRV_OK)
        NJ_ERROR("UCH_MemHeapDestroy: Failed to destroy mutex");
    delete psHeap;
}

UCHMemBlock* UCH_MemHeapAllocate(UCHMemHeap& heap, uint32_t uSize)
{
    const KindInfo& info = Info(heap.eKind);
    // Widened to 64 bits so that sizes near the 32-bit limit cannot wrap. In the TEX_STATE heap 33
    // bytes take 64.
    const uint64_t uRounded = AlignUp(uint64_t{uSize} + info.uExtraBytes, info.uGranule);
    // Merging never crosses chunks, so a larger request could not fit in a new chunk either, and
    // the loop below would add chunks without end.
    if (uRounded > heap.uChunkSize)
        return nullptr;

    for (;;) {
        // The lock is dropped between rounds, so another thread may take the new chunk's space
        // first; the search then repeats.
        const ScopedLock lock(heap.hMutex);
        if (UCHMemBlock** ppsLink = FindBestFit(heap, uRounded))
            return TakeBlock(heap, *ppsLink, uRounded);
        if (!AddChunk(heap))
            return nullptr;
    }
}

UCHMemBlock* UCH_MemHeapAllocateTracked(UCHMemHeap& heap, uint32_t uSize, const EventTracker& tracker)
{
    tracker.Begin();
    UCHMemBlock* psBlock = UCH_MemHeapAllocate(heap, uSize);
    tracker.End(psBlock ? psBlock->uSize : 0, MemoryKind::HeapBlock, TrackedAction::Allocate,
                psBlock ? Info(heap.eKind).pszName : "");
    return psBlock;
}

void UCH_MemHeapFree(UCHMemBlock* psBlock, const EventTracker& tracker)
{
    // The end event describes the block only when there was a begin event.
    const bool bDescribed = psBlock && (tracker.uFilter & EventFilter::TrackBegin);
    // Read before the block goes back, because merging may delete its descriptor.
    const uint64_t uSize = bDescribed ? psBlock->uSize : 0;
    const char* pszName = bDescribed ? Info(psBlock->psHeap->eKind).pszName : "";

    tracker.Begin();
    if (psBlock) {
        UCHMemHeap& heap = *psBlock->psHeap;
        const ScopedLock lock(heap.hMutex);
        --heap.uLiveBlocks;
        UCH_FreeListInsert(heap.psFreeList, *psBlock);
    }
    tracker.End(uSize, MemoryKind::HeapBlock, TrackedAction::Free, pszName);
}
