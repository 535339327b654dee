/*
 * Turns the geometry that a context has written for a surface into a hardware kick and, when the
 * caller asks for a render, closes the frame. DoKickTA ends the control stream first, then fills
 * the command and registers, attaches the written buffers to the frame's jobs, gathers the fences
 * and submits. A geometry kick leaves the frame open and keeps its 3D job; a render gives up both
 * jobs and resets the surface's frame state. The resource manager's mutex is held while buffers
 * are attached and again from the preparation of the fences to the submission of the jobs. A
 * failed submission still goes through the same resets as a successful one.
 */
#include "gles1/draw/kick.h"

#include "common/services/arithmetic.h"
#include "common/services/fence.h"
#include "common/services/log.h"
#include "common/services/rm_queue.h"
#include "common/services/rm_task.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/dce_commands.h"
#include "gles1/draw/depth_stencil.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/kick_sync.h"
#include "gles1/draw/kick_trace.h"
#include "platform/hw/geometry_state.h"

#include <algorithm>
#include <charconv>
#include <string_view>

using namespace hw::ZLSControl;

namespace {

// Each kick starts the hardware with empty state.
constexpr EmitFlags kStateLostByKick =
    GLES_EMITFLAG_PIXEL_STATE | GLES_EMITFLAG_PIXEL_CONSTANTS | GLES_EMITFLAG_REGION_CLIP | GLES_EMITFLAG_VIEWPORT |
    GLES_EMITFLAG_WCLAMP | GLES_EMITFLAG_FACE | GLES_EMITFLAG_DEPTHBIAS | GLES_EMITFLAG_VERTEX_OUTPUTS |
    GLES_EMITFLAG_VERTEX_PDS_CODE | GLES_EMITFLAG_VARYING_CONTROL | GLES_EMITFLAG_STREAM_OUT | GLES_EMITFLAG_STENCIL;

// A prefix and the frame's id.
class FenceName {
public:
    FenceName(std::string_view prefix, uint32_t uFrameID)
    {
        // The array starts zeroed and the last byte is kept out of reach, so the name stays
        // terminated. The id is printed as signed: 0xFFFFFFFF gives "-1". The 13 characters of
        // "es1_DoKickTA_" and the at most 11 of the number fit into 31.
        std::to_chars(std::ranges::copy(prefix, m_szName).out, std::end(m_szName) - 1, static_cast<int32_t>(uFrameID));
    }
    const char* Get() const { return m_szName; }

private:
    char m_szName[32] = {};
};

// The buffer kinds are ordered so that those below kFirstPoolBufferKind go with every kick and the
// pool kinds after them go only with a render. Entries may be null.
std::span<CBUFBuffer* const> GeometryBuffers(const GLES1Context& gc)
{
    return {gc.apsBuffers.data(), kFirstPoolBufferKind};
}

std::span<CBUFBuffer* const> PoolBuffers(const GLES1Context& gc)
{
    return {gc.apsBuffers.data() + kFirstPoolBufferKind, kPoolBufferCount};
}

// Prepares the depth and stencil for a render after which the same frame goes on. A window that
// does not store them on a flush, or whose hint is Untouched, needs no setup; elsewhere a failed
// setup makes DoKickTA give up before it ends the stream.
bool KeepDepthStencilAcrossRender(const GLES1Context& gc, RenderSurface& sSurface)
{
    const ExternalZBufferMode eMode{gc.sAppHints.uExternalZBufferMode};
    if (sSurface.IsWindow() && (!sSurface.bZSStoreOnFlush || eMode == ExternalZBufferMode::Untouched))
        return true;
    return SetupZLSRegs(eMode, sSurface, ZLSPhase::MidFrameRender);
}

Flags<KickFlag> ChooseKickFlags(const RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    // A tile without geometry may be skipped only if the render would leave its memory as it is. A
    // load or a colour clear touches every tile, but a depth or stencil clear counts only if that
    // plane is also stored: a cleared depth without kStoreDepth still lets empty tiles be skipped.
    const bool bEveryTileChanges = sSurface.bLoadPreviousBuffer || sSurface.bColourFastCleared ||
                                   sSurface.bColourClearedByBGObject ||
                                   (sSurface.bDepthCleared && (sSurface.uZLSControl & kStoreDepth)) ||
                                   (sSurface.bStencilCleared && (sSurface.uZLSControl & kStoreStencil));
    Flags<KickFlag> uKickFlags = KickFlag::Geometry;
    uKickFlags.Assign(KickFlag::SkipEmptyTiles, !bEveryTileChanges);
    uKickFlags.Assign(KickFlag::Render | KickFlag::LastKick, uFlags.Any(ScheduleTAFlag::Render));
    uKickFlags.Assign(KickFlag::Discard, uFlags.Any(ScheduleTAFlag::Discard));
    uKickFlags.Assign(KickFlag::HasDepthBuffer, sSurface.sPixelRegisters.uDepthAddress != 0);
    uKickFlags.Assign(KickFlag::HasStencilBuffer, sSurface.sPixelRegisters.uStencilAddress != 0);
    return uKickFlags;
}

void FillCommand(KickCommand& sCommand, const RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    const uint32_t uSamples = sSurface.uSampleCount;
    const bool bKnownCount = uSamples == 2 || uSamples == 4 || uSamples == 8;

    sCommand.uFlags = ChooseKickFlags(sSurface, uFlags);
    sCommand.uFrameID = sSurface.FrameID();
    // Counts of 2, 4 and 8 give 1, 2 and 3; any other count, such as 0 or 1, gives 0 and never
    // reaches the logarithm.
    KickSampleMode::SampleCountLog2.Set(sCommand.uSampleMode, bKnownCount ? FloorLog2(uSamples) : 0);
    sCommand.uSetupWord1 = sSurface.uKickSetupWord1;
    sCommand.uPBESampleCount = sSurface.uPBESampleCount;
    sCommand.hRenderContext = sSurface.hRenderContext;
    sCommand.hRenderTarget = sSurface.CurrentRenderTarget();
    sCommand.hZSBuffer = sSurface.sPixelRegisters.uDepthAddress ? sSurface.hZSBuffer : nullptr;
    std::ranges::fill(sCommand.auClientUpdateCounts, 0);
    // The command points at the surface's own register blocks, so what FillRegisters writes after
    // this still reaches the kick, and the surface has to outlive the call.
    sCommand.psTARegisters = &sSurface.sTARegisters;
    sCommand.psPixelRegisters = &sSurface.sPixelRegisters;
    sCommand.psPartialRenderRegisters = nullptr;
}

// The cast to a FramebufferSurface is unchecked, so the window test has to come before it. The
// answer comes from the state taken when the frame opened, which needs no texture lock.
bool DiscardsDepthStencil(const GLES1Context& gc, const RenderSurface& sSurface)
{
    return gc.sAppHints.bFBODepthDiscard && !sSurface.IsWindow() &&
           FramebufferSurface::Of(sSurface).sFrameAttachments.bDepthStencilRenderbuffer;
}

void FillRegisters(const GLES1Context& gc, RenderSurface& sSurface)
{
    // This has to precede the copy into the pixel registers below. The stores are taken out of the
    // surface's own word, so CloseFrame does not count this frame as having stored depth or
    // stencil either.
    if (DiscardsDepthStencil(gc, sSurface))
        sSurface.uZLSControl &= ~kStores;
    const uint64_t uBorderColours = gc.psSharedState->psBorderColourTable->uDevVAddr / kDwordBytes;

    hw::TARegisterBlock& sTA = sSurface.sTARegisters;
    sTA.uFrameNum = gc.uFrameNum;
    sTA.uBorderColourTableInDwords = uBorderColours;
    std::ranges::fill(sTA.auContextSwitchState, 0);

    hw::PixelRegisterBlock& sPixel = sSurface.sPixelRegisters;
    sPixel.uFrameNum = gc.uFrameNum;
    sPixel.uZLSControl = sSurface.uZLSControl;
    sPixel.uScissorTableAddress = CBUF_GetBaseAddress(*gc.apsBuffers[CBufKind::SCISSOR]);
    sPixel.uDepthBiasTableAddress = CBUF_GetBaseAddress(*gc.apsBuffers[CBufKind::DEPTHBIAS]);
    sPixel.uBorderColourTableInDwords = uBorderColours;
    sPixel.uTileControl = hw::PixelRegisterBlock::kTileControl;
}

// Address and size are both in units of 8 bytes: a stream from 0x1000 to 0x1040 gives address
// 0x200 and size 8. The end is exclusive.
uint64_t SegmentWord(DeviceAddress uStart, DeviceAddress uEnd)
{
    return hw::StreamSegment::AddressInQwords(DivCeil(uStart, sizeof(uint64_t))) |
           hw::StreamSegment::SizeInQwords((uEnd - uStart) / sizeof(uint64_t));
}

// A control stream lies in one segment, or in two when it wraps round the end of its buffer.
constexpr size_t kMostSegments = 2;
// A segment has its word and, behind all the segment words, a pointer to that word.
constexpr size_t kWordsPerSegment = 2;

// Writes the segment words, then a pointer to each; gives the root word.
std::optional<uint64_t> WriteRootStream(GLES1Context& gc, std::initializer_list<uint64_t> auSegments)
{
    // One segment takes 4 dwords and two take 8. The caller may pass no more than kMostSegments,
    // which is what the array below has room for.
    const auto uDwords = static_cast<uint32_t>(kWordsPerSegment * auSegments.size() * sizeof(uint64_t) / kDwordBytes);
    uint32_t* puSpace = CBUF_GetBufferSpace(gc.apsBuffers, uDwords, CBufKind::DCE_ROOT_CTRL, Reservation::Terminating);
    if (!puSpace)
        return std::nullopt;
    const DeviceAddress uAddress = CBUF_GetBufferDeviceAddress(gc.apsBuffers, puSpace, CBufKind::DCE_ROOT_CTRL);

    std::array<uint64_t, kWordsPerSegment * kMostSegments> auWords{};
    for (size_t i = 0; i < auSegments.size(); i++) {
        auWords[i] = std::data(auSegments)[i];
        // With two segments at 0x1000, the words lie at 0x1000 and 0x1008, and the pointers behind
        // them hold 0x200 and 0x201. The pointer list then starts at 0x1010, which is the address
        // that the root word carries.
        auWords[auSegments.size() + i] = DivCeil(uAddress, sizeof(uint64_t)) + i;
    }
    std::memcpy(puSpace, auWords.data(), uDwords * kDwordBytes);
    CBUF_UpdateBufferPos(gc.apsBuffers, uDwords, CBufKind::DCE_ROOT_CTRL);

    const DeviceAddress uPointerList = AlignDown(uAddress + auSegments.size() * sizeof(uint64_t), sizeof(uint64_t));
    return hw::RootStream::PointerListAddress(uPointerList) | hw::RootStream::SegmentCount(auSegments.size());
}

// Appends a terminating state block, links it from the control stream and describes the whole
// stream in a root word. The order matters: the link needs the block's address, and the stream's
// end is known only once the link is in. Any reservation that fails ends the attempt before the
// root register is written.
bool EndControlStream(GLES1Context& gc, RenderSurface& sSurface)
{
    const uint32_t auTerminate[] = {ToUnderlying(hw::StateGroup::Terminate), sSurface.uScreenExtent, 0};
    const auto uBlock = AppendToBuffer(gc, CBufKind::GEOM_STATE, auTerminate, Reservation::Terminating);
    if (!uBlock)
        return false;
    const uint64_t uLink = StateLinkWord(std::size(auTerminate), *uBlock);
    const auto uLinkAddress = AppendToBuffer(gc, CBufKind::DCE_CTRL, uLink, Reservation::Terminating);
    if (!uLinkAddress)
        return false;

    const CBUFBuffer& sStream = *gc.apsBuffers[CBufKind::DCE_CTRL];
    const DeviceAddress uBase = CBUF_GetBaseAddress(sStream);
    const DeviceAddress uStart = sStream.uStreamStart;
    const DeviceAddress uEnd = *uLinkAddress + sizeof(uLink);
    // An end at or below the start means that the stream wrapped. With the base at 0x1000, a wrap
    // offset of 0x800, a start of 0x1700 and an end of 0x1018, the segments are 0x1700 to 0x1800
    // and 0x1000 to 0x1018, in the order in which they were written.
    const std::optional<uint64_t> uRoot =
        uStart < uEnd
            ? WriteRootStream(gc, {SegmentWord(uStart, uEnd)})
            : WriteRootStream(gc, {SegmentWord(uStart, uBase + sStream.uWrapOffset), SegmentWord(uBase, uEnd)});
    if (!uRoot)
        return false;

    sSurface.sTARegisters.uRootStream = *uRoot;
    gc.uEmitDirtyFlags |= GLES_EMITFLAG_STREAM_ENDED;
    return true;
}

// The kick takes all that has been written, except vertices and indices that later sub-draws still point into.
void AttachBuffers(const GLES1Context& gc, std::span<CBUFBuffer* const> apsBuffers, RMJob& sJob)
{
    for (CBUFBuffer* psBuffer : apsBuffers) {
        if (!psBuffer || !psBuffer->bWritten)
            continue;
        // Vertex and index buffers are still recorded on the job below; only their checked offset
        // stays behind.
        if (psBuffer != gc.apsBuffers[CBufKind::VERTEX_DATA] && psBuffer != gc.apsBuffers[CBufKind::INDEX_DATA])
            psBuffer->uCheckedOffset = psBuffer->uWriteOffset;
        RM_RecordJobBuffer(sJob, *psBuffer);
    }
}

void MarkKicked(std::span<CBUFBuffer* const> apsBuffers)
{
    for (CBUFBuffer* psBuffer : apsBuffers) {
        if (psBuffer && psBuffer->bWritten)
            CBUF_MarkKicked(*psBuffer);
    }
}

// The render also waits for the newest transfer, and for the copy of staged buffers.
bool Prepare3DSync(GLES1Context& gc, RMJob& sJob, RMKickSync& sSync, ZOLSRV_FENCE hStagedFence)
{
    // The caller holds the manager's mutex. Without a transfer job, or with one that has no task,
    // an empty list is passed.
    const RMJob* psTransfer = RM_GetLastKickedJob(*gc.psScreen->psTransferQueue);
    RMTask* const psTask = psTransfer ? psTransfer->psTask : nullptr;
    const bool bPrepared = RM_PrepareKickSync(gc, sJob, sSync, {&psTask, psTask ? 1u : 0u});

    if (hStagedFence != kNoFence) {
        // The merge replaces the check fence, so the old one is closed unless it is the caller's
        // own. The staged fence is given up to the merge even if the preparation failed.
        const FenceInput eCheck = sSync.hCheckFence != sSync.hCallerFence ? FenceInput::Close : FenceInput::Keep;
        sSync.hCheckFence = RM_ANF_Merge(*gc.psScreen, sSync.hCheckFence, hStagedFence, eCheck, FenceInput::Close);
    }
    return bPrepared;
}

// The services run short of fences at times; retiring jobs gives some back.
bool ReclaimFences(GLES1Context& gc)
{
    RMContext& sManager = *gc.psRMContext;
    bool bAnyHeld = false;
    for (const RMTask& sTask : sManager.tasks)
        bAnyHeld |= sTask.hFence != kNoFence;
    if (!bAnyHeld)
        return false;

    for (RMQueue& sQueue : sManager.queues)
        RM_RetireQueueJobs(gc, sQueue);
    RMTask_FreeCompleted(gc);
    return true;
}

// Only a shortage of resources is retried, with the same command and fences; any other error is
// returned at once. A geometry kick asks for no 3D update fence.
ZOLSRV_ERROR KickWithRetries(GLES1Context& gc, RMKickSync& sTASync, RMKickSync& s3DSync)
{
    KickCommand& sCommand = gc.sDraw.sKickCommand;
    sCommand.iTACheckFence = sTASync.hCheckFence;
    sCommand.i3DCheckFence = s3DSync.hCheckFence;
    const FenceName sTAName("es1_DoKickTA_", sCommand.uFrameID);
    const FenceName s3DName("es1_DoKick3D_", sCommand.uFrameID);

    ZOLSRV_ERROR eError = ZOLSRV_OK;
    do {
        eError = TYXKickTA(gc.hConnection, &sCommand, &sTASync.hUpdateFence, sTAName.Get(),
                           s3DSync.bNotKicked ? nullptr : &s3DSync.hUpdateFence, s3DName.Get());
    } while (eError == ZOLSRV_ERROR_RESOURCES_BUSY && ReclaimFences(gc));
    return eError;
}

bool SubmitJobs(GLES1Context& gc, RenderSurface& sSurface, RMKickSync& s3DSync, ZOLSRV_FENCE hStagedFence)
{
    RMJobOwner& sJobs = sSurface.sJobs;
    RMKickSync sTASync;
    const ScopedLock lock(gc.psRMContext->hMutex);

    // Both preparations run even if the first fails, because both jobs are submitted below with
    // their outcome. If either fails, the kick is not tried and the error counts as out of memory.
    const bool b3DPrepared = Prepare3DSync(gc, *sJobs.ps3DJob, s3DSync, hStagedFence);
    const bool bTAPrepared = RM_PrepareKickSync(gc, *sJobs.psTAJob, sTASync);
    TraceKickBegin(gc, sSurface, gc.sDraw.sKickCommand);
    const ZOLSRV_ERROR eError =
        b3DPrepared && bTAPrepared ? KickWithRetries(gc, sTASync, s3DSync) : ZOLSRV_ERROR_OUT_OF_MEMORY;

    const KickOutcome eOutcome = eError == ZOLSRV_OK ? KickOutcome::Submitted : KickOutcome::Failed;
    RM_SubmitJob(gc, *sJobs.ps3DJob, s3DSync, eOutcome);
    RM_SubmitJob(gc, *sJobs.psTAJob, sTASync, eOutcome);
    TraceKickEnd(gc, sSurface);
    if (eError != ZOLSRV_OK) {
        NJ_FATAL("DoKickTA: TYXKickTA() failed with error %d", static_cast<int>(eError));
        SetError(gc, GL_OUT_OF_MEMORY);
    }

    gc.sDraw.sKickCommand.uMaxVertexConstants = 0;
    sSurface.uGeometryPending = 0;
    MarkKicked(GeometryBuffers(gc));
    if (s3DSync.bNotKicked) {
        // A frame may hold thousands of geometry kicks; the finished ones go now, not at the end of the frame.
        RMQueue& sQueue = *std::exchange(sJobs.psTAJob, nullptr)->psQueue;
        RM_FreeCompletedJobs(gc, sQueue);
        sJobs.psTAJob = RM_InsertJob_NoLock(gc, sQueue, &sJobs);
        sSurface.sKickEventInfo.uJobClientID = gc.uClientId;
    } else {
        MarkKicked(PoolBuffers(gc));
        sJobs = {};
    }
    return eError == ZOLSRV_OK;
}

void CloseFrame(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    sSurface.bFrameStarted = false;
    sSurface.bColourFastCleared = false;
    sSurface.bColourClearedByBGObject = false;
    sSurface.bDepthCleared = false;
    sSurface.bStencilCleared = false;
    sSurface.uNumSyncEntries = 0;
    // Once set, this stays set: a later frame without stores does not clear it.
    sSurface.bZSContentsStored |= (sSurface.uZLSControl & kStores) != 0;
    sSurface.bFragmentReload = true;
    sSurface.uFrameCount++;
    ReleasePoolBuffers(gc, sSurface);
    ReleaseRenderTarget(sSurface);

    if (sSurface.IsWindow()) {
        // A render in mid-frame keeps the number and marks it pending; the end of the frame
        // advances it. At 7, the first leaves 7 and the second gives 8.
        gc.bFrameNumPending = uFlags.None(ScheduleTAFlag::EndOfFrame);
        gc.uFrameNum += gc.bFrameNumPending ? 0 : 1;
    } else if (uFlags.None(ScheduleTAFlag::OffFlushList)) {
        // A flush list entry is one of the counted holders of a framebuffer surface, so this comes
        // last, and DoKickTA does not touch the surface afterwards.
        RemoveFromFlushList(gc, sSurface);
    }
}

} // namespace

// Gives false if the kick could not be prepared or submitted. A discard is carried out as a
// render, so it closes the frame too.
bool DoKickTA(GLES1Context& gc, RenderSurface& sSurface, ScheduleTAFlags uFlags)
{
    if (uFlags.Any(ScheduleTAFlag::Discard))
        uFlags |= ScheduleTAFlag::Render;
    const bool bRender = uFlags.Any(ScheduleTAFlag::Render);

    if (bRender && uFlags.None(ScheduleTAFlag::EndOfFrame) && !KeepDepthStencilAcrossRender(gc, sSurface))
        return false;
    if (!EnsureTAJob(gc, sSurface) || !EndControlStream(gc, sSurface))
        return false;
    if (uFlags.Any(ScheduleTAFlag::Discard))
        ClientEventWriteDiscardScene(gc.hConnection, sSurface.FrameID(), gc.uClientId);

    FillCommand(gc.sDraw.sKickCommand, sSurface, uFlags);
    FillRegisters(gc, sSurface);
    {
        // Destroying another context forgets its buffers in every job, under this mutex.
        const ScopedLock lock(gc.psRMContext->hMutex);
        AttachBuffers(gc, GeometryBuffers(gc), *sSurface.sJobs.psTAJob);
        if (bRender)
            AttachBuffers(gc, PoolBuffers(gc), *sSurface.sJobs.ps3DJob);
    }

    RMKickSync s3DSync{.bNotKicked = !bRender};
    GatherSyncEntries(gc, sSurface, gc.sDraw.sKickCommand, s3DSync);
    const ZOLSRV_FENCE hStagedFence = CBUF_DMAStagedBuffers(*gc.psScreen, gc.apsBuffers);
    if (bRender)
        ThrottleFrame(gc, sSurface);
    // The result is kept, not acted on here, because the buffers have been handed over either way
    // and the state below must be emitted again for the next kick. SubmitJobs takes the manager's
    // mutex itself, so the scope above has ended by now.
    const bool bSubmitted = SubmitJobs(gc, sSurface, s3DSync, hStagedFence);

    sSurface.bClearFoldable = bRender;
    if (bRender) {
        CloseFrame(gc, sSurface, uFlags);
        gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_CONSTANTS;
    }
    gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER | GLES_DIRTYFLAG_VERTEX_CONSTANTS;
    gc.uEmitDirtyFlags |= kStateLostByKick;
    // Later draws belong to another job, so their resource uses have to be recorded anew.
    gc.sDraw.bResourceUsesRecorded = false;
    gc.sDraw.sStreams.uPlacedVertexZero.reset();
    return bSubmitted;
}
