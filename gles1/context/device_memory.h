// The device allocations that do not come from a heap of blocks. The wrappers wait a little when memory has run out,
// and write the client events by which tools attribute memory to a context and a surface.
#pragma once

#include "common/services/client_events.h"
#include "platform/services/memory.h"

#include <cstdint>

struct GLES1Context;

// Attributes an allocation or a copy to the context and its current, or last, surface.
EventTracker TrackerFor(const GLES1Context& gc);

// Each answers the services' result, and writes psMemInfo only on success.
ZOLSRV_ERROR GLES1AllocDeviceMem(GLES1Context& gc, ZOLSRV_HEAP hHeap, MemAllocFlags uFlags, uint64_t uSize,
                                 uint64_t uAlign, const char* pszName, ZOLSRVMemInfo*& psMemInfo, MemoryKind eKind);
ZOLSRV_ERROR GLES1AllocDeviceMemExportable(GLES1Context& gc, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                           const char* pszName, ZOLSRVMemInfo*& psMemInfo, MemoryKind eKind);

struct SparseRequest {
    uint64_t uChunkSize;
    uint32_t uPhysChunks;
    uint32_t uVirtChunks;
    uint64_t uAlign;
    const uint8_t* puPageMap; // One byte for each virtual chunk.
};
ZOLSRV_ERROR GLES1AllocDeviceMemSparse(GLES1Context& gc, ZOLSRV_HEAP hHeap, const SparseRequest& sRequest,
                                       const char* pszName, ZOLSRVMemInfo*& psMemInfo, MemoryKind eKind);

void GLES1FreeDeviceMem(GLES1Context& gc, ZOLSRVMemInfo* psMemInfo, MemoryKind eKind);
