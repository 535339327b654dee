/*
 * Sends the words written to a tracker's control stream to the GPU and settles what becomes of
 * their commands. OCL_KickCDM closes the stream, submits it with a new fence and passes the
 * commands to the watchdog, or ends them with an error if that fails. Internal kicks submit
 * through the same path without a fence, to make room in the ring or to get the GPU going after a
 * fault. In both cases, the ring's kicked offset moves only after a successful submission, so it
 * marks where the next kick starts. OCL_KickCDM changes the tracker under the device's kick mutex.
 */
#include "opencl/commands/kick.h"

#include "common/services/arithmetic.h"
#include "opencl/commands/watchdog.h"
#include "opencl/core/api_trace.h"
#include "opencl/memory/coherence.h"
#include "platform/hw/register_pairs.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kNoOverlapRegisters = 512;
constexpr uint32_t kMaxDistributedItems = 1024;
constexpr uint32_t kFreeDistributionLimit = 127;
constexpr uint32_t kMaxDistributionCount = 448;
constexpr uint32_t kFirstCoreOnly = 1;

// Expects zeroed registers, because without the setting or barriers it leaves the flags and the
// count alone.
void ChooseDistribution(const OCL_KickNeeds& sNeeds, TYXComputeRegisters& sRegisters)
{
    if (OCL_GetSettings().bTmpAttrNoOverlap) {
        const uint32_t uTemps = std::max(sNeeds.uTempRegisters, 1u);
        const uint32_t uBoth = uTemps + std::max(sNeeds.uSharedRegisters, 1u);
        sRegisters.uFlags = CDMKickFlag::NoOverlap | CDMKickFlag::LimitDistribution;
        // The temporaries get their share of the registers, rounded up: 20 temporaries and 12
        // shareds give 20 * 512 / 32, which is 320. Both counts are at least 1, so the divisor
        // cannot be zero.
        sRegisters.uDistributionCount = DivCeil(uTemps * kNoOverlapRegisters, uBoth);
    } else if (sNeeds.bBarriers) {
        const CDMExtent& auSize = sNeeds.auGroupSize;
        const uint32_t uItems = std::min(auSize[0] * auSize[1] * auSize[2], kMaxDistributedItems);
        // The load grows with the register pairs of an item and the slots of a group. If a slot
        // holds 32 items, a group of 1024 takes 32 slots, and 10 pairs make a load of 320. Loads
        // of up to 127 are left unlimited, and the limit stops at 448.
        const uint32_t uLoad = hw::RegisterPairs(sNeeds.uTempRegisters) * DivCeil(uItems, hw::CDM::kSlotItems);
        if (uLoad > kFreeDistributionLimit) {
            sRegisters.uFlags = CDMKickFlag::LimitDistribution;
            sRegisters.uDistributionCount = std::min(uLoad, kMaxDistributionCount);
        }
    }
}

// Atomics are coherent only within one core unless the hint says otherwise.
Flags<CDMKickFlag> ChooseCores(const OCL_KickTracker& sTracker)
{
    const bool bSingleCore = !OCL_GetSettings().bMultiMCUAtomics && sTracker.sNeeds.bAtomics;
    // The exchange stores the new state and fetches the old one in a single step. The state is
    // global, so a change is noticed even between kicks of different trackers.
    const bool bWasSingleCore = OCL_Global().bLastKickSingleCore.exchange(bSingleCore);
    if (bSingleCore) {
        for (const OCL_CommandHold& command : sTracker.asCommands)
            command->uCoreMask = kFirstCoreOnly;
        return CDMKickFlag::SingleCoreAtomics;
    }
    // The flag marks just the first kick after one that was bound to a single core.
    return bWasSingleCore && !OCL_GetSettings().bMultiMCUAtomics ? CDMKickFlag::AfterSingleCore : Flags<CDMKickFlag>();
}

// Launches and markers are left out, because the stream itself orders them.
OCL_Fence MergeCheckFence(const OCL_KickTracker& sTracker)
{
    OCL_Fence checkFence;
    OCL_SharedFence psLastMerged;
    for (const OCL_CommandHold& command : sTracker.asCommands) {
        // The list of awaited events belongs to the command and is read under its mutex.
        const ScopedLock lock(command->hMutex);
        for (const OCL_EventRef& awaited : command->asAwaitedEvents) {
            if (OCL_IsSyncObjectCommand(*awaited->psCommand))
                continue;
            // Neighbouring events often share the fence of one kick, which is then merged once.
            // Holding the last fence keeps it alive, so an equal pointer does mean the same fence.
            if (OCL_SharedFence psFence = OCL_GetEventFence(*awaited); psFence && psFence != psLastMerged) {
                OCL_MergeFence(checkFence, *psFence, "Check Fence");
                psLastMerged = std::move(psFence);
            }
        }
    }
    return checkFence;
}

// Announces the offset in every slot. True when the GPU has stopped on the previous end word and must be told.
bool OCL_RefreshCDMBufferOffsets(const CBUFBuffer& sStream, uint32_t uWriteOffset)
{
    bool bStopped = false;
    auto* psSlots = reinterpret_cast<hw::CDM::OffsetSlot*>(sStream.pvStreamOffsets);
    for (hw::CDM::OffsetSlot& sSlot : std::span(psSlots, hw::CDM::kOffsetSlotCount)) {
        // The end word is read both before and after the exchange, because the GPU may stop at any
        // moment in between. If the previous write offset was 256, the last word was at 252, and
        // an end word offset of 252 means that the GPU has stopped there.
        const std::atomic_ref endWord(sSlot.uEndWordOffset);
        const uint64_t uEndWordBefore = endWord.load();
        const uint64_t uLastWord = std::atomic_ref(sSlot.uWriteOffset).exchange(uWriteOffset) - sizeof(uint32_t);
        bStopped = bStopped || uLastWord == uEndWordBefore || uLastWord == endWord.load();
    }
    return bStopped;
}

void MarkKicked(CBUFBuffer& sRing)
{
    sRing.uKickedOffset = sRing.uCheckedOffset = sRing.uWriteOffset;
    sRing.bWritten = false;
    CBUF_RefreshReadOffset(sRing);
}

// Rewinds the ring to the last kick, so that later words overwrite those that were not submitted.
void DropUnkickedWords(CBUFBuffer& sRing)
{
    sRing.uWriteOffset = sRing.uKickedOffset;
    MarkKicked(sRing);
}

bool WriteStreamEnd(OCL_KickTracker& sTracker)
{
    // The array has room for the longer form of the ending, and the encoder returns where the
    // words really stop.
    std::array<uint32_t, OCL_CDMStreamEndDwords(true)> auWords;
    uint32_t* puEnd = OCL_EncodeCDMStreamEnd(sTracker.sNeeds.bExtraConstants, auWords.data());
    return OCL_WriteCDMWords(sTracker, {auWords.data(), puEnd}, Reservation::Terminating);
}

// Submits everything since the last kick, which ends in an end word. After a failure the words are still unkicked.
bool SubmitStream(OCL_KickTracker& sTracker, uint32_t uKickNumber, const OCL_KickSubmission& sSubmission,
                  OCL_Fence* psUpdateFence)
{
    OCL_Device& sDevice = *sTracker.psDevice;
    CBUFBuffer& sStream = sTracker.Stream();
    CBUFBuffer& sData = sTracker.PDSData();
    // Queued cache operations have to be done before the GPU can read the memory they concern. A
    // new batch is started once the kick has succeeded.
    OCL_RunCacheOpBatch(sDevice);

    TYXComputeRegisters sRegisters =
        OCL_GetComputeRegisters(sDevice, sTracker.sNeeds, *sStream.psMemInfo, *sStream.psStreamOffsets);
    sRegisters.uRestartOffset = sStream.uKickedOffset;
    sRegisters.uFlags |= ChooseCores(sTracker);

    // The data ring goes with the stream only when something has been written to it since the last kick.
    const TYXBufferRange asRanges[] = {{sStream.hReadOffsetVar, sStream.uWriteOffset},
                                       {sData.hReadOffsetVar, sData.uWriteOffset}};
    const bool bDataWritten = sData.uWriteOffset != sData.uKickedOffset;
    // The kick holds just the raw handle, so this owner has to live until the submission is over.
    const OCL_Fence checkFence = MergeCheckFence(sTracker);
    TYXComputeKick sKick{};
    sKick.hContext = sTracker.hComputeContext;
    // The stream comes first in the array, so a count of 1 leaves out the data ring.
    sKick.uRangeCount = bDataWritten ? std::size(asRanges) : 1;
    sKick.psRanges = asRanges;
    sKick.uSharedRegisterLoad = sTracker.sNeeds.uSharedRegisterLoad;
    sKick.uKickNumber = uKickNumber;
    sKick.hCheckFence = checkFence.Get();
    sKick.psRegisters = &sRegisters;

    // The new offset must be visible to the GPU before the kick tells it to read.
    const bool bNotify = OCL_RefreshCDMBufferOffsets(sStream, sStream.uWriteOffset);
    if ((bNotify && TYXNotifyComputeWriteOffsetUpdate(sDevice.hConnection, sTracker.hComputeContext) != ZOLSRV_OK) ||
        !OCL_SubmitKick(sDevice, sKick, sSubmission, psUpdateFence)) {
        // Takes the announced offset back to the last kick, as these words have not been
        // submitted.
        OCL_RefreshCDMBufferOffsets(sStream, sStream.uKickedOffset);
        return false;
    }
    MarkKicked(sStream);
    MarkKicked(sData);
    OCL_StartCacheOpBatch(sDevice);
    return true;
}

// A recovery kick leaves out the final fence and adds just the end of the stream.
enum class InternalKick { PendingWork, Recovery };

// When it fails, the words simply go with the next kick.
void KickInternally(OCL_KickTracker& sTracker, InternalKick eKick)
{
    // A nested call returns at once, so that no second ending is written into the middle of the
    // first.
    if (std::exchange(sTracker.bKicking, true))
        return;
    // The counter is read but not advanced, so this kick has the number that the next queued kick
    // will take. Once set, bPartlyKicked stays set until OCL_KickCDM clears it.
    if ((eKick == InternalKick::Recovery || OCL_WriteCDMFence(sTracker, CDMFence::Final)) && WriteStreamEnd(sTracker))
        sTracker.bPartlyKicked |= SubmitStream(sTracker, OCL_Global().uKickCounter, {"OCL_KickCDM"}, nullptr);
    sTracker.bKicking = false;
}

void OCL_KickPendingWork(void* pvTracker, CBufKick)
{
    KickInternally(*static_cast<OCL_KickTracker*>(pvTracker), InternalKick::PendingWork);
}

// Null on failure.
std::unique_ptr<OCL_KickWatchdogRecord> KickQueuedCommands(OCL_KickTracker& sTracker)
{
    // Everything that the record needs is allocated before a word is written, so running out of
    // memory here cannot leave a submitted kick without a record.
    auto psRecord = TryNew<OCL_KickWatchdogRecord>();
    if (!psRecord || !TryAllocating([&] { psRecord->psFence = std::make_shared<OCL_Fence>(); }))
        return nullptr;
    // Deferred completions have to be in the stream before the final fence and the end word.
    if (!sTracker.apsDeferred.empty() && !OCL_WriteCDMCompletion(sTracker, sTracker.apsDeferred))
        return nullptr;
    if (!OCL_WriteCDMFence(sTracker, CDMFence::Final) || !WriteStreamEnd(sTracker))
        return nullptr;

    psRecord->psDevice = sTracker.psDevice;
    psRecord->uKickNumber = OCL_Global().uKickCounter++;

    char szName[kKickNameSize];
    std::snprintf(szName, sizeof(szName), "OpenCL CDM Kick %d", static_cast<int>(psRecord->uKickNumber));
    if (!SubmitStream(sTracker, psRecord->uKickNumber, {"OCL_KickCDM", szName, sTracker.auJobIds},
                      psRecord->psFence.get()))
        return nullptr;

    // Commands count as started only after the submission has succeeded. They all share the one
    // fence of the kick.
    for (const OCL_CommandHold& command : sTracker.asCommands) {
        OCL_SetEventFence(*command->psEvent, psRecord->psFence);
        OCL_StartKickedCommand(*command);
    }
    return psRecord;
}

// What an internal kick took has no fence, yet uses the memory of commands that are about to end.
void AbandonKick(OCL_KickTracker& sTracker)
{
    CBUFBuffer& sStream = sTracker.Stream();
    DropUnkickedWords(sStream);
    DropUnkickedWords(sTracker.PDSData());
    // The GPU may still be reading what an internal kick submitted, so the caller must not end the
    // commands before the read offset has caught up. Without an earlier internal kick there is
    // nothing to wait for.
    while (sTracker.bPartlyKicked && sStream.uReadOffset != sStream.uKickedOffset) {
        ZOLSRVWaitus(kPollSleepMicroseconds);
        CBUF_RefreshReadOffset(sStream);
    }
}

void TraceKickEnd(const OCL_Device& sDevice, uint32_t uJobId, uint32_t uKickNumber, std::span<const uint32_t> jobIds)
{
    std::vector<uint32_t> auPayload;
    // Reserving the full size first means that the insertions below cannot run out of memory. The
    // payload is the count and then the ids: 7, 8 and 9 are written as 3, 7, 8, 9.
    if (!(sDevice.uTraceSwitch & kTraceEndEvents) || !TryAllocating([&] { auPayload.reserve(jobIds.size() + 1); }))
        return;
    auPayload.push_back(static_cast<uint32_t>(jobIds.size()));
    auPayload.insert(auPayload.end(), jobIds.begin(), jobIds.end());
    OCL_WriteTraceEndEvent(sDevice, TraceId::KickCDM, uJobId, uKickNumber, std::as_bytes(std::span(auPayload)));
}

} // namespace

TYXComputeRegisters OCL_GetComputeRegisters(OCL_Device& sDevice, const OCL_KickNeeds& sNeeds,
                                            const ZOLSRVMemInfo& sStream, const ZOLSRVMemInfo& sStreamOffsets)
{
    TYXComputeRegisters sRegisters{};
    sRegisters.uBorderColourTable =
        sDevice.StaticBuffer(OCL_StaticBuffer::BorderColourTable).DevAddr() / sizeof(uint32_t);
    sRegisters.uStreamOffsets = sStreamOffsets.uDevVAddr;
    sRegisters.uStreamBase = sStream.uDevVAddr;
    // The size is cut to whole words, so 4099 bytes count as 4096.
    sRegisters.uStreamSize = AlignDown(Low32(sStream.uSize), sizeof(uint32_t));
    sRegisters.uExecuteCount = OCL_GetSettings().uWGExecuteCount;
    // This comes before the flags below, because it assigns the whole flag word and would wipe
    // them.
    ChooseDistribution(sNeeds, sRegisters);
    sRegisters.uFlags.Assign(CDMKickFlag::Barriers, sNeeds.bBarriers);
    sRegisters.uFlags.Assign(CDMKickFlag::ExtraConstants, sNeeds.bExtraConstants);
    return sRegisters;
}

bool OCL_SubmitKick(OCL_Device& sDevice, const TYXComputeKick& sKick, const OCL_KickSubmission& sSubmission,
                    OCL_Fence* psUpdateFence)
{
    const OCL_TracedObject sTrace{&sDevice, OCL_AllocClientEventJobId()};
    OCL_TraceAPIStart(TraceId::KickCDM, sTrace, "");

    ZOLSRV_FENCE hUpdateFence = kNoFence;
    if (const ZOLSRV_ERROR eError = TYXKickCDM(sDevice.hConnection, &sKick, psUpdateFence ? &hUpdateFence : nullptr,
                                               sSubmission.pszFenceName)) {
        NJ_ERROR("%s: failed with error %d", sSubmission.pszCaller, static_cast<int>(eError));
        OCL_TraceAPIEnd(TraceId::KickCDM, sTrace);
        return false;
    }
    if (psUpdateFence) {
        *psUpdateFence = OCL_Fence(sDevice.hConnection, hUpdateFence);
        TraceKickEnd(sDevice, sTrace.uId, sKick.uKickNumber, sSubmission.jobIds);
    }
    return true;
}

void OCL_StartCacheOpBatch(const OCL_Device& sDevice)
{
    // Another thread may have added operations since the batch last ran, and starting it would forget them.
    const ScopedLock lock(OCL_Global().sCacheOpMutex);
    // The pending operations are run first, under the same lock, and then the new batch is opened.
    ZOLSRVCacheOpBatchExec(sDevice.hCacheBatch, kNoTimeline);
    ZOLSRVCacheOpBatchStart(sDevice.hCacheBatch);
}

void OCL_KickCDM(OCL_KickTracker& sTracker)
{
    ScopedLock lock(sTracker.psDevice->sKickMutex);
    if (sTracker.asCommands.empty())
        return;

    std::unique_ptr<OCL_KickWatchdogRecord> psRecord = KickQueuedCommands(sTracker);
    if (!psRecord)
        AbandonKick(sTracker);
    // The tracker is emptied while the mutex is held, so the next thread to queue work finds it
    // ready. Ending events and handing over the record happen after the unlock.
    std::vector<OCL_CommandHold> asCommands = std::exchange(sTracker.asCommands, {});
    sTracker.auJobIds.clear();
    sTracker.apsDeferred.clear();
    sTracker.sNeeds = {};
    sTracker.bPartlyKicked = false;
    lock.Unlock();

    if (psRecord) {
        // The record takes over the holds on the commands for as long as the kick is watched.
        psRecord->asCommands = std::move(asCommands);
        OCL_WatchKick(std::move(psRecord));
        return;
    }
    for (const OCL_CommandHold& command : asCommands)
        OCL_EndEvent(*command->psEvent, CL_OUT_OF_RESOURCES);
}

void OCL_CheckCDMBufferSpace(OCL_KickTracker& sTracker)
{
    uint32_t uPending = 0;
    // The tracker travels as the callback's untyped pointer, and OCL_KickPendingWork casts it
    // back.
    CBUF_CheckStateSpace(sTracker.sBuffers, uPending, OCL_KickPendingWork, &sTracker);
}

// After a fault the GPU reads on only when it is kicked.
void OCL_CDMStreamFullCallback(ZOLSRV_CONNECTION hConnection)
{
    for (OCL_Platform& sPlatform : OCL_Global().asPlatforms) {
        OCL_Device& sDevice = sPlatform.sDevice;
        if (sDevice.hConnection != hConnection || !OCL_HasFaultBlockError(sDevice))
            continue;
        for (OCL_KickTracker& sTracker : sDevice.asKickTrackers) {
            // A tracker without a device is not in use. One with no words since its last kick has
            // nothing to submit.
            if (sTracker.psDevice && sTracker.Stream().uWriteOffset != sTracker.Stream().uKickedOffset)
                KickInternally(sTracker, InternalKick::Recovery);
        }
    }
}
