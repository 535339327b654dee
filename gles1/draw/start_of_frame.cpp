#include "gles1/draw/start_of_frame.h"

#include "common/services/log.h"
#include "common/services/rm_queue.h"
#include "common/services/rm_resource.h"
#include "common/services/scope_guard.h"
#include "gles1/context/context.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/current_drawable.h"
#include "gles1/draw/depth_stencil.h"
#include "gles1/draw/drawable_limits.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/kick_sync.h"
#include "gles1/draw/kick_trace.h"
#include "gles1/draw/pixel_event.h"
#include "gles1/draw/schedule.h"
#include "gles1/draw/scissor_region.h"
#include "gles1/texture/residency.h"
#include "platform/corvex/render_target.h"
#include "platform/hw/geometry_state.h"
#include "platform/transfer_queue.h"

namespace {

bool ResizeWindowSurface(GLES1Context& gc, const DrawableParams& sParams)
{
    RenderSurface& sSurface = *sParams.psRenderSurface;
    if (!KEGLResizeRenderSurface(gc.psScreen, &sParams, WantedSampleCount(gc), &sSurface, &gc)) {
        NJ_ERROR("PrepareToDraw: KEGLResizeRenderSurface() failed");
        return false;
    }
    sSurface.uSizedWidth = sParams.uWidth;
    sSurface.uSizedHeight = sParams.uHeight;
    sSurface.bSized = true;
    sSurface.bClearFoldable = true;
    sSurface.bFrameStarted = false;
    sSurface.bDrawableParamsValid = false;
    sSurface.bSurfaceReset = false;
    return true;
}

// After a swap the window has another buffer, and perhaps another size. Trades the lock for that of its surface.
bool RefreshWindowDrawable(GLES1Context& gc, ScopedLock& lock)
{
    DrawableParams sParams;
    if (!KEGLGetDrawableParameters(gc.sFramebuffer.psWindowDrawable, &sParams, DrawableUse::Draw)) {
        NJ_ERROR("PrepareToDraw: KEGLGetDrawableParameters() failed");
        return false;
    }
    // The window stays current, and is drawn again once it has a size that the hardware can address.
    if (!IsDrawableAddressable(sParams)) {
        NJ_ERROR("PrepareToDraw: Drawable too large for the hardware");
        SetError(gc, GL_INVALID_FRAMEBUFFER_OPERATION_OES);
        return false;
    }
    lock.Unlock();
    lock = ScopedLock(sParams.psRenderSurface->hMutex);

    // The new size is taken over only once the surface has it, so that a failed resize is tried again. It is the
    // surface's size that counts, not this context's copy of the parameters, which a context made current after the
    // swap has already taken.
    FrameBufferObject& sWindow = gc.sFramebuffer.sDefault;
    const RenderSurface& sSurface = *sParams.psRenderSurface;
    const bool bResized = sParams.uWidth != sSurface.uSizedWidth || sParams.uHeight != sSurface.uSizedHeight;
    if (bResized && !ResizeWindowSurface(gc, sParams))
        return false;
    if (bResized || gc.psRenderSurface != sParams.psRenderSurface)
        SetCurrentDrawableParams(gc, sWindow.sReadParams, sParams);

    sWindow.sDrawParams = sParams;
    if (sWindow.sReadParams.psRenderSurface == sParams.psRenderSurface)
        sWindow.sReadParams = sParams;
    gc.psRenderSurface->iAcquireFence = sParams.iAcquireFence;
    return true;
}

bool UpdateRenderTargetSetup(GLES1Context& gc)
{
    constexpr uint32_t kOutputRegisters = 8;
    FrameBufferObject& sFramebuffer = *gc.sFramebuffer.psBound;
    const PixelFormat eFormat = gc.psDrawParams->ePixelFormat;
    if (sFramebuffer.hRenderTargetSetup && sFramebuffer.uRenderTargetSetupFormat == eFormat)
        return true;

    const PFORegisterFormat eRegisterFormat = ChooseRegisterFormat(eFormat, gc.sAppHints.bUseU8Accum);
    const uint32_t uChannels = GetPixelFormatFlags(eFormat).uAlphaBits ? 4 : 3;
    CorvexMRTDesc sDesc{};
    ZOLCorvexCreateMRTDesc(0, eRegisterFormat == PFORegisterFormat::F16 ? 2 * uChannels : uChannels,
                           SelectPackMode(eFormat, eRegisterFormat).value_or(PackMode{}), 0,
                           ToUnderlying(QAVPixFmtsGetDataType(eFormat)), &sDesc);
    CorvexRenderTargetSetup* hSetup =
        ZOLCorvexCreateRenderTargetSetup(gc.sProgram.hCorvex, &sDesc, 1, 0, kOutputRegisters, 1, 0);
    if (!hSetup)
        return false;

    DestroyRenderTargetSetup(gc, sFramebuffer);
    sFramebuffer.hRenderTargetSetup = hSetup;
    sFramebuffer.uRenderTargetSetupFormat = eFormat;
    return true;
}

bool RecordWrittenResources(GLES1Context& gc, RenderSurface& sSurface)
{
    const auto RecordWrite = [&](RMResource& sResource) {
        return RM_AddResourceUse(gc, *sSurface.sJobs.ps3DJob, sResource, ResourceAccess::Write);
    };
    FrameBufferObject& sFramebuffer = *gc.sFramebuffer.psBound;
    if (sFramebuffer.IsDefault()) {
        sSurface.psFrameBuffer = &sFramebuffer;
        return RecordWrite(sFramebuffer.sResource) && RecordWrite(sSurface.sResource);
    }

    for (Attachment* psAttachment : sFramebuffer.apsAttachments) {
        if (psAttachment && !RecordWrite(GetAttachmentSurface(*psAttachment)))
            return false;
    }
    if (const Attachment* psDepth = sFramebuffer.apsAttachments[kDepthSlot])
        HWPerfSetAttachmentSurfaceInfo(sSurface, *psDepth, HWPerfAttachment::Depth, gc.psDrawParams->eOrientation);
    if (const Attachment* psStencil = sFramebuffer.apsAttachments[kStencilSlot])
        HWPerfSetAttachmentSurfaceInfo(sSurface, *psStencil, HWPerfAttachment::Stencil, gc.psDrawParams->eOrientation);
    return RecordWrite(sSurface.sResource);
}

bool SetupFrameRegisters(GLES1Context& gc, RenderSurface& sSurface)
{
    hw::TARegisterBlock& sRegisters = sSurface.sTARegisters;
    sRegisters.eU8IndexFormat = hw::IndexFormat::U8;
    sRegisters.eU16IndexFormat = hw::IndexFormat::U16;
    sRegisters.eU32IndexFormat = hw::IndexFormat::U32;
    sRegisters.uIndexControl = hw::TARegisterBlock::kIndexControl;

    if (!SetupZLSRegs(ExternalZBufferMode{gc.sAppHints.uExternalZBufferMode}, sSurface, ZLSPhase::StartOfFrame))
        return false;

    const hw::DepthFormat eDepthFormat = DepthFormatOf(sSurface);
    const bool bUnormDepth = eDepthFormat == hw::DepthFormat::Unorm24 || eDepthFormat == hw::DepthFormat::Unorm16;
    sSurface.uKickSetupWord1 = KickSetup::kAlways | (sSurface.uSampleCount > 1 ? KickSetup::kMultisample : 0) |
                               (bUnormDepth ? KickSetup::kUnormDepth : 0);
    sSurface.hRenderContext = gc.hRenderContext;
    InitClearWords(gc);
    return true;
}

bool FlagWindowFrameStart(RenderSurface& sSurface)
{
    if (KEGLFlagStartFrame(sSurface.psDrawable))
        return true;
    NJ_ERROR("KEGLFlagStartFrame failed.");
    return false;
}

// The GPU reaches a compressed window buffer through an entry of the table of clear values.
void CreateFBCDCDescriptorForDrawable(GLES1Context& gc)
{
    DrawableParams& sParams = *gc.psDrawParams;
    if (sParams.uFBCMode != kFBCModeNone)
        sParams.uDevAddr = GetFBCDescriptor(gc, sParams.asFBCClearValues[0]).uStateWord;
    if (sParams.uPrevFBCMode != kFBCModeNone) {
        sParams.uPrevDevAddr = sParams.uPrevBufferID == sParams.uBufferID
                                   ? sParams.uDevAddr
                                   : GetFBCDescriptor(gc, sParams.asPrevFBCClearValues[0]).uStateWord;
    }
}

// The first frame after a swap starts from the buffer that was presented, unless all of it is about to be cleared.
bool SetupBackgrounds(GLES1Context& gc, RenderSurface& sSurface, ClearMask uClearMask)
{
    hw::PixelRegisterBlock& sRegisters = sSurface.sPixelRegisters;
    if (SetupBGObject(gc, BackgroundSource::RenderBuffer, sRegisters.sDefaultBGObject) != DrawResult::Ok)
        return false;
    sRegisters.sFrameBGObject = sRegisters.sDefaultBGObject;

    const bool bAllCleared =
        uClearMask.Any(ClearPlane::Colour) && !IsScissorLimiting(gc) && gc.sColour.uColourMask == ColourMask::kAll;
    sSurface.bLoadPreviousBuffer =
        !bAllCleared && !sSurface.bDrawableParamsValid && gc.psDrawParams->uPrevDevAddr != gc.psDrawParams->uDevAddr;
    return !sSurface.bLoadPreviousBuffer ||
           SetupBGObject(gc, BackgroundSource::PreviousBuffer, sRegisters.sFrameBGObject) == DrawResult::Ok;
}

bool BuildFrame(GLES1Context& gc, RenderSurface& sSurface, ClearMask uClearMask)
{
    const bool bWindow = gc.sFramebuffer.IsDefaultBound();
    gc.uEventFilter.store(ZOLSRVGetClientEventFilter(gc.hConnection, EventClass::GLES), std::memory_order_relaxed);
    gc.uLastSurfaceID = sSurface.FrameID();
    if (!bWindow && uClearMask.Any(ClearPlane::Colour))
        SetFBCDCTextureClearColor(gc);
    RM_ProcessDeferredDestroys(gc);
    ResetKickEventSurfaces(sSurface);
    // The context's frames there through other framebuffer objects' surfaces go first.
    const Attachment* psColour = gc.sFramebuffer.psBound->apsAttachments[kColourSlot];
    if (!bWindow && psColour)
        FlushRenderSurfacesWritingColour(gc, *psColour);

    if (!EnsureJob(gc, sSurface, sSurface.sJobs.psTAJob, *gc.psTAQueue) ||
        !EnsureJob(gc, sSurface, sSurface.sJobs.ps3DJob, *gc.ps3DQueue) || !UpdateRenderTargetSetup(gc) ||
        !RecordWrittenResources(gc, sSurface))
        return false;
    TQMCleanUpBufferQueue(gc.psScreen, 0);

    if (!SetupFrameRegisters(gc, sSurface) || (bWindow && !FlagWindowFrameStart(sSurface)) ||
        !BorrowPoolBuffers(gc, sSurface))
        return false;
    if (bWindow)
        CreateFBCDCDescriptorForDrawable(gc);

    if (SetupPixelEventProgram(gc) != DrawResult::Ok || !SetupBackgrounds(gc, sSurface, uClearMask) ||
        AssignRenderTarget(gc) != ScheduleResult::Ok)
        return false;
    if (bWindow)
        return true;
    // The bound object, which this context's binding keeps.
    const FrameBufferObject& sFramebuffer = *gc.sFramebuffer.psBound;
    RecordFrameAttachments(FramebufferSurface::Of(sSurface), sFramebuffer);
    return psColour && AddToFlushList(gc, sSurface, *psColour);
}

// What the pools have lent goes back, since another surface may be waiting for it.
void AbandonFrame(GLES1Context& gc, RenderSurface& sSurface)
{
    RM_CompleteJob(gc, std::exchange(sSurface.sJobs.psTAJob, nullptr));
    RM_CompleteJob(gc, std::exchange(sSurface.sJobs.ps3DJob, nullptr));
    if (sSurface.apsPoolBuffers[0])
        ReleasePoolBuffers(gc, sSurface);
    if (sSurface.CurrentRenderTarget())
        ReleaseRenderTarget(sSurface);
    NJ_ERROR("Start Frame failed");
}

[[gnu::noinline]] bool OpenFrame(GLES1Context& gc, ClearMask& uClearMask)
{
    // No offset is this large, so the frame's first biased draw writes a table entry.
    constexpr float kNoDepthBias = 4294967296.0f;
    RenderSurface& sSurface = *gc.psRenderSurface;

    ScopeGuard abandon([&] { AbandonFrame(gc, sSurface); });
    if (!BuildFrame(gc, sSurface, uClearMask))
        return false;
    abandon.Dismiss();

    ResetScissorRegion(gc);
    sSurface.fDepthBiasUnits = kNoDepthBias;
    sSurface.uNumSyncEntries = 0;
    // Stored only when it changes, which is under the surface's mutex: a draw into its own frame holds none, and
    // reopens that frame when one of its kicks has rendered it.
    if (sSurface.psOwnerGC != &gc)
        sSurface.psOwnerGC = &gc;
    sSurface.bClearFoldable = true;
    sSurface.bFragmentReload = true;
    sSurface.bFrameStarted = true;
    sSurface.bDrawableParamsValid = true;
    sSurface.bSurfaceReset = false;
    gc.sDraw.bResourceUsesRecorded = false;
    ApplyStartOfFrameClear(gc, uClearMask);
    return true;
}

bool ContinueOrOpenFrame(GLES1Context& gc, ClearMask& uClearMask)
{
    RenderSurface& sSurface = *gc.psRenderSurface;

    // A folded clear can take buffer space, so it makes the check that follows a draw, though it adds no geometry.
    if (uClearMask.Any() && sSurface.bFrameStarted && !sSurface.uGeometryPending && sSurface.bClearFoldable) {
        CheckStateSpaceWithoutGeometry(gc);
        if (sSurface.bFrameStarted)
            ApplyStartOfFrameClear(gc, uClearMask);
    }
    if (!(sSurface.bFrameStarted ? EnsureTAJob(gc, sSurface) : OpenFrame(gc, uClearMask)))
        return false;

    // A clear that is left to be drawn sets up its own region.
    return uClearMask.Any() || UpdateScissorRegion(gc);
}

// False, with the lock let go of and no error raised, when another context has moved the framebuffer object's storage
// since its completeness check described it.
[[gnu::noinline]] bool PrepareLocked(GLES1Context& gc, ClearMask& uClearMask, ScopedLock& lock)
{
    const RenderSurface* psSurface = gc.psRenderSurface;
    const bool bNeedsParams = gc.sFramebuffer.IsDefaultBound() &&
                              (!psSurface || (!psSurface->bFrameStarted && !psSurface->bDrawableParamsValid));
    const auto fail = [&] {
        SetError(gc, GL_OUT_OF_MEMORY);
        lock.Unlock();
        return true;
    };
    if ((bNeedsParams && !RefreshWindowDrawable(gc, lock)) || !gc.psRenderSurface)
        return fail();

    // A new frame records its writes of the attachments, which keeps their storage for it; until then other contexts
    // may specify the attached levels anew.
    const SharedObjectsLock objects(gc);
    if (!gc.psRenderSurface->bFrameStarted && !IsFramebufferDescriptionCurrent(gc)) {
        lock.Unlock();
        return false;
    }
    SelectPoolBuffers(gc, gc.psRenderSurface);
    return ContinueOrOpenFrame(gc, uClearMask) || fail();
}

// Each attempt follows a move of the storage by another context.
constexpr int kPrepareAttempts = 4;

// After a failed attempt: whether to try again, with the framebuffer described anew.
bool DescribeAgain(GLES1Context& gc, int iAttempt)
{
    if (iAttempt < kPrepareAttempts) {
        ForgetFramebufferCompleteness(gc);
        return RequireCompleteFramebuffer(gc);
    }
    NJ_ERROR("PrepareToDraw: The framebuffer's storage keeps moving");
    SetError(gc, GL_OUT_OF_MEMORY);
    return false;
}

// A framebuffer object's surface is the context's own, and no other thread takes its mutex.
ScopedLock LockCurrentSurface(const GLES1Context& gc)
{
    return gc.psRenderSurface ? ScopedLock(gc.psRenderSurface->hMutex) : ScopedLock();
}

} // namespace

FrameLock PrepareToDraw(GLES1Context& gc, ClearMask& uClearMask)
{
    for (int iAttempt = 1;; iAttempt++) {
        ScopedLock lock = LockCurrentSurface(gc);
        if (PrepareLocked(gc, uClearMask, lock) || !DescribeAgain(gc, iAttempt))
            return FrameLock(std::move(lock));
    }
}

FrameLock LockAndPrepareToDraw(GLES1Context& gc)
{
    for (int iAttempt = 1;; iAttempt++) {
        ScopedLock lock = LockCurrentSurface(gc);
        ClearMask uNoClear;
        if (PrepareLocked(gc, uNoClear, lock) || !DescribeAgain(gc, iAttempt))
            return FrameLock(std::move(lock));
    }
}

bool ResumeFrame(GLES1Context& gc)
{
    if (IsReadyToDraw(gc, *gc.psRenderSurface)) [[likely]]
        return true;
    ClearMask uNoClear;
    if (ContinueOrOpenFrame(gc, uNoClear))
        return true;
    SetError(gc, GL_OUT_OF_MEMORY);
    return false;
}
