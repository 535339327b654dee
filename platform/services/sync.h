// Native fences and software timelines. Every handle is closed by itself.
#pragma once

#include "platform/services/types.h"

enum class FenceExportKind : uint32_t { None = 0, SyncFile = 2 };

extern "C" {
ZOLSRV_ERROR ZOLSRVFenceDupI(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, ZOLSRV_FENCE* phCopy);
ZOLSRV_ERROR ZOLSRVFenceMergeI(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFenceA, ZOLSRV_FENCE hFenceB,
                               const char* pszName, ZOLSRV_FENCE* phMerged);
ZOLSRV_ERROR ZOLSRVFenceDestroyI(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence);
ZOLSRV_ERROR ZOLSRVFenceWaitI(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, uint32_t uTimeoutMs);

// The exported handle is a descriptor that polls readable once the fence has signalled. peKind may be null.
ZOLSRV_ERROR ZOLSRVFenceExportI(ZOLSRV_CONNECTION hConnection, ZOLSRV_FENCE hFence, FenceExportKind eWanted,
                                int32_t* piHandle, FenceExportKind* peKind);
ZOLSRV_ERROR ZOLSRVFenceExportDestroyI(ZOLSRV_CONNECTION hConnection, int32_t iHandle, FenceExportKind eKind);
// The descriptor stays the caller's.
ZOLSRV_ERROR ZOLSRVFenceImportI(ZOLSRV_CONNECTION hConnection, int32_t iHandle, FenceExportKind eKind,
                                ZOLSRV_FENCE* phFence);

// Each fence takes the next point of its timeline, and an advance signals one point.
ZOLSRV_ERROR ZOLSRVSWTimelineCreateI(ZOLSRV_CONNECTION hConnection, const char* pszName, ZOLSRV_TIMELINE* phTimeline);
ZOLSRV_ERROR ZOLSRVSWFenceCreateI(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline, const char* pszName,
                                  ZOLSRV_FENCE* phFence, uint64_t* puPoint);
ZOLSRV_ERROR ZOLSRVSWTimelineAdvanceI(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline, uint64_t* puValue);
ZOLSRV_ERROR ZOLSRVTimelineDestroyI(ZOLSRV_CONNECTION hConnection, ZOLSRV_TIMELINE hTimeline);
}
