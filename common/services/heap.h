// Small blocks of GPU-visible memory, carved from large chunks of a device heap. Each heap has its own mutex.
#pragma once

#include "common/services/client_events.h"

#include <memory>

enum class MemHeapKind : uint32_t {
    UNDEF,
    USC_CODE,
    PDS_CODE,
    PDS_DATA,
    GEN_DATA,
    BUFOBJ_CODE,
    TEX_STATE,
    PIXEL_STATE,
    XFB_RESOURCE,
};

struct UCHMemHeap;
struct UCHMemChunk;

struct UCHMemBlock {
    UCHMemHeap* psHeap;
    UCHMemChunk* psChunk;
    DeviceAddress uDevAddr; // relative to the heap's base
    uint8_t* pvCPUAddr;
    uint64_t uSize;
    UCHMemBlock* psNext; // in the free list
};

// The shader core fetches this far past the end of a program.
inline constexpr uint32_t kUSCPrefetchBytes = 24;

inline constexpr uint32_t kLargeHeapChunkSize = 0x40000;
enum class HeapChunks { SizedByKind, AlwaysLarge };

void UCH_MemHeapDestroy(UCHMemHeap* psHeap);

struct UCHMemHeapDeleter {
    void operator()(UCHMemHeap* psHeap) const { UCH_MemHeapDestroy(psHeap); }
};
using UCHMemHeapPtr = std::unique_ptr<UCHMemHeap, UCHMemHeapDeleter>;

UCHMemHeapPtr UCH_MemHeapCreate(MemHeapKind eKind, ZOLSRV_HEAP hDeviceHeap, DeviceAddress uHeapBase,
                                HeapChunks eChunks = HeapChunks::SizedByKind);

// Null when memory runs out, or when the request is larger than a chunk.
UCHMemBlock* UCH_MemHeapAllocate(UCHMemHeap& heap, uint32_t uSize);
UCHMemBlock* UCH_MemHeapAllocateTracked(UCHMemHeap& heap, uint32_t uSize, const EventTracker& tracker);
void UCH_MemHeapFree(UCHMemBlock* psBlock, const EventTracker& tracker = {});
