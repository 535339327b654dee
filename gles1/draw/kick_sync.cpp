/*
 * Gathers what a kick must wait for, and holds the CPU back when it runs too far ahead. At the
 * start of a framebuffer object's frame, facts about its attachments are copied into the surface,
 * so that gathering at the kick reads the copy and not the object. For a window, the drawable's
 * current and previous buffers are looked up when the kick gathers. Throttling takes a task from
 * the context's frame history and locks the resource manager's mutex itself, one short step at a
 * time.
 */
#include "gles1/draw/kick_sync.h"

#include "common/services/fence.h"
#include "common/services/rm_task.h"
#include "gles1/context/context.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/framebuffer_state.h"
#include "platform/egl_image.h"

#include <algorithm>

// RecordFrameAttachments stores sync handles without checking the count, so the record needs room
// for as many as one image can carry.
static_assert(FrameAttachmentState::kMostImageSyncs == std::size(EGLImageSourceInfo{}.apsSyncObject));

namespace {

void AppendSyncEntry(KickCommand& sCommand, uint64_t hSync, SyncAccess eAccess)
{
    if (sCommand.uNumSyncEntries == kMaxSyncEntries)
        return;
    sCommand.auSyncEntries[sCommand.uNumSyncEntries] = hSync;
    sCommand.aeSyncAccess[sCommand.uNumSyncEntries++] = eAccess;
}

void GatherForFramebufferObject(const RenderSurface& sSurface, KickCommand& sCommand, RMKickSync& s3DSync)
{
    const FrameAttachmentState& sAttachments = FramebufferSurface::Of(sSurface).sFrameAttachments;
    const std::span auSyncs(sAttachments.auImageSyncs.data(), sAttachments.uImageSyncCount);
    // An image's syncs are listed twice, all writes before all reads: A and B give A write, B
    // write, A read, B read.
    for (const SyncAccess eAccess : {SyncAccess::Write, SyncAccess::Read}) {
        for (const uint64_t hSync : auSyncs)
            AppendSyncEntry(sCommand, hSync, eAccess);
    }
    s3DSync.hCallerFence = s3DSync.hAcquireFence = sSurface.iAcquireFence;
}

void GatherForWindow(GLES1Context& gc, const RenderSurface& sSurface, KickCommand& sCommand, RMKickSync& s3DSync)
{
    const FrameBufferObject& sWindow = gc.sFramebuffer.sDefault;
    // A surface that serves both drawables is described by the read parameters, because they are
    // tested first.
    const DrawableParams& sParams =
        sWindow.sReadParams.psRenderSurface == &sSurface ? sWindow.sReadParams : sWindow.sDrawParams;

    if (sParams.uFlags.Any(DrawableFlag::Compressed)) {
        if (sSurface.bLoadPreviousBuffer)
            AppendSyncEntry(sCommand, reinterpret_cast<uintptr_t>(sParams.hPrevMemory), SyncAccess::Read);
        AppendSyncEntry(sCommand, reinterpret_cast<uintptr_t>(sParams.hMemory), SyncAccess::ReadWrite);
    }

    const ZOLSRV_FENCE hCurrent = sParams.iAcquireFence;
    const ZOLSRV_FENCE hPrevious = sParams.iPrevAcquireFence;
    // The render's record has a single acquire fence, so two different fences have to be merged.
    // The inputs are kept, and hCallerFence is left alone because the merged fence is a new one
    // and not the drawable's. A lone fence, or the same one twice, is used directly; with neither,
    // both fields become kNoFence.
    if (hCurrent != kNoFence && hPrevious != kNoFence && hCurrent != hPrevious)
        s3DSync.hAcquireFence = RM_ANF_Merge(*gc.psScreen, hPrevious, hCurrent, FenceInput::Keep, FenceInput::Keep);
    else
        s3DSync.hCallerFence = s3DSync.hAcquireFence = hCurrent != kNoFence ? hCurrent : hPrevious;
}

bool IsComplete(const GLES1Context& gc, RMTask* psTask)
{
    // The lock covers a single test, so the mutex is free while WaitForFrame sleeps between tests.
    const ScopedLock lock(gc.psRMContext->hMutex);
    return RMTask_IsComplete(gc, psTask);
}

void WaitForFrame(GLES1Context& gc, RMTask* psTask)
{
    constexpr uint32_t kFirstStallMicroseconds = 2'000'000;
    constexpr uint32_t kFurtherStallMicroseconds = 200'000;

    uint32_t uSince = ZOLSRVClockus();
    uint32_t uLimit = kFirstStallMicroseconds;
    const ZOLSRV_EVENT hEvent = RM_GetGlobalEventHandle(gc.hConnection);
    while (!IsComplete(gc, psTask)) {
        // Unsigned subtraction gives the right interval even when the clock wraps. A stall is
        // reported after 2 seconds and then after each further 200 milliseconds or so; reporting
        // does not end the wait.
        if (ZOLSRVClockus() - uSince > uLimit) {
            TYXRenderContextStalled(gc.hConnection, gc.hRenderContext);
            uLimit = kFurtherStallMicroseconds;
            uSince = ZOLSRVClockus();
        }
        uint64_t uWaitStart = 0;
        RM_WaitEventWithTimeout(gc.hConnection, hEvent, uWaitStart);
    }
    if (hEvent && hEvent != gc.psRMContext->hGlobalEvent)
        RM_ReleaseGlobalEventHandle(*gc.psScreen, hEvent);
}

} // namespace

void RecordFrameAttachments(FramebufferSurface& sSurface, const FrameBufferObject& sFramebuffer)
{
    FrameAttachmentState& sState = sSurface.sFrameAttachments;
    // Cleared first, so that a missing or uncompressed colour attachment leaves no syncs from the
    // frame before.
    sState = {};
    const Attachment* psColour = sFramebuffer.apsAttachments[kColourSlot];
    if (const EGLImageSourceInfo* psImage = psColour ? StorageImageOf(*psColour) : nullptr;
        psImage && psImage->uFlags.Any(EGLImageFlag::Compressed)) {
        for (const EGLImageSyncObject* psSync : psImage->apsSyncObject) {
            if (!psSync)
                break;
            sState.auImageSyncs[sState.uImageSyncCount++] = psSync->hSync;
        }
    }
    // The span runs from the depth slot to the end. With a depth texture and no renderbuffer, both
    // flags below come out false.
    const auto planes = std::span(sFramebuffer.apsAttachments).subspan(kDepthSlot);
    sState.bDepthStencilRenderbuffer =
        std::ranges::any_of(planes, [](const Attachment* psPlane) { return psPlane && !psPlane->IsTextureLevel(); });
    sState.psColour = psColour;
    sState.bColourOnly = std::ranges::none_of(planes, [](const Attachment* psPlane) { return psPlane != nullptr; });
}

void GatherSyncEntries(GLES1Context& gc, const RenderSurface& sSurface, KickCommand& sCommand, RMKickSync& s3DSync)
{
    sCommand.uNumSyncEntries = 0;
    if (sSurface.IsWindow())
        GatherForWindow(gc, sSurface, sCommand, s3DSync);
    else
        GatherForFramebufferObject(sSurface, sCommand, s3DSync);
    for (const uint64_t hSync : std::span(sSurface.auSyncEntries, sSurface.uNumSyncEntries))
        AppendSyncEntry(sCommand, hSync, SyncAccess::Read);
}

void ThrottleFrame(GLES1Context& gc, const RenderSurface& sSurface)
{
    // A surface's depth counts from 1; the device's default is the entry itself.
    const uint32_t uDefault = gc.psRMContext->uDefaultThrottleDepth;
    if (sSurface.uThrottleDepth == 0 && uDefault == 0)
        return;
    // A surface depth of 3 and a default of 2 both select entry 2. Anything beyond the history
    // uses its last entry.
    const uint32_t uEntry = sSurface.uThrottleDepth ? sSurface.uThrottleDepth - 1 : uDefault;

    // Taking the pointer out of the history passes its reference to this function, which releases
    // it below, and keeps a later call from waiting for the same task.
    RMTask* psTask = std::exchange(gc.FrameHistory[std::min(uEntry, RMClientState::kFrameHistoryLength - 1)], nullptr);
    if (!psTask)
        return;
    if (!IsComplete(gc, psTask))
        WaitForFrame(gc, psTask);
    const ScopedLock lock(gc.psRMContext->hMutex);
    RMTask_Release(gc, psTask);
}
