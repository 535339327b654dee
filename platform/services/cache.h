// CPU cache maintenance for device memory, one operation at a time or gathered in a batch.
#pragma once

#include "platform/services/types.h"

enum class CacheOp : uint32_t { None = 0, Clean = 1, Invalidate = 2, Flush = 3 };

extern "C" {
ZOLSRV_ERROR ZOLSRVCacheOpExec(ZOLSRV_CONNECTION hConnection, ZOLSRV_MEMDESC hMemDesc, void* pvAddress,
                               uint64_t uOffset, uint64_t uSize, CacheOp eOp, uint32_t uCount,
                               ZOLSRV_TIMELINE hTimeline);

ZOLSRV_ERROR ZOLSRVCacheOpBatchCreate(ZOLSRV_CONNECTION hConnection, ZOLSRV_CACHE_BATCH* phBatch);
ZOLSRV_ERROR ZOLSRVCacheOpBatchStart(ZOLSRV_CACHE_BATCH hBatch);
ZOLSRV_ERROR ZOLSRVCacheOpBatchAdd(ZOLSRV_CACHE_BATCH hBatch, ZOLSRV_MEMDESC hMemDesc, uint64_t uOffset, uint64_t uSize,
                                   CacheOp eOp);
// With kNoTimeline it returns when the operations are done.
ZOLSRV_ERROR ZOLSRVCacheOpBatchExec(ZOLSRV_CACHE_BATCH hBatch, ZOLSRV_TIMELINE hTimeline);
ZOLSRV_ERROR ZOLSRVCacheOpBatchDestroy(ZOLSRV_CACHE_BATCH hBatch);
}
