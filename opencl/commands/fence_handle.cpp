/*
 * Wraps the raw fence and timeline handles of the services in owners that destroy them. Creation
 * replaces the caller's owner only when the call succeeds, so a failure leaves it as it was.
 * Duplicating and merging trade time for certainty: without a new handle, they block until the
 * fence has signalled.
 */
#include "opencl/commands/fence_handle.h"

ZOLSRV_ERROR OCL_CreateSWTimeline(ZOLSRV_CONNECTION hConnection, OCL_Timeline& timeline, const char* pszName)
{
    ZOLSRV_TIMELINE hTimeline = kNoTimeline;
    const ZOLSRV_ERROR eError = RM_TimelineCreate(hConnection, pszName, hTimeline);
    if (eError == ZOLSRV_OK)
        timeline = OCL_Timeline(hConnection, hTimeline);
    return eError;
}

ZOLSRV_ERROR OCL_CreateSWFence(ZOLSRV_CONNECTION hConnection, const OCL_Timeline& timeline, const char* pszName,
                               OCL_Fence& fence)
{
    ZOLSRV_FENCE hFence = kNoFence;
    const ZOLSRV_ERROR eError = RM_SignalledFence(hConnection, timeline.Get(), hFence, pszName);
    if (eError == ZOLSRV_OK)
        fence = OCL_Fence(hConnection, hFence);
    return eError;
}

bool OCL_WaitForFence(const OCL_Fence& fence, uint32_t uTimeoutMs)
{
    return !fence || RM_FenceWait(fence.Connection(), fence.Get(), uTimeoutMs) == ZOLSRV_OK;
}

void OCL_WaitForFence(const OCL_Fence& fence)
{
    while (!OCL_WaitForFence(fence, kFenceWaitStepMs)) {
    }
}

OCL_Fence OCL_DuplicateFence(const OCL_Fence& fence)
{
    ZOLSRV_FENCE hCopy = kNoFence;
    if (fence && RM_FenceDup(fence.Connection(), fence.Get(), hCopy) == ZOLSRV_OK)
        return OCL_Fence(fence.Connection(), hCopy);
    // An empty fence also comes here and returns at once.
    OCL_WaitForFence(fence);
    return {};
}

void OCL_MergeFence(OCL_Fence& merged, const OCL_Fence& fence, const char* pszName)
{
    ZOLSRV_FENCE hBoth = kNoFence;
    // The merged fence may start out empty. The assignment swaps the owners, so the old handle is
    // destroyed after the merge has used it.
    if (fence && RM_FenceMerge(fence.Connection(), merged.Get(), fence.Get(), pszName, hBoth) == ZOLSRV_OK)
        merged = OCL_Fence(fence.Connection(), hBoth);
    else
        OCL_WaitForFence(fence);
}
