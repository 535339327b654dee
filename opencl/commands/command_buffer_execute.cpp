// Enqueueing a finalised command buffer, and running its levels one behind the other.
#include "opencl/commands/command_buffer.h"
#include "opencl/commands/enqueue.h"
#include "opencl/commands/kick.h"
#include "opencl/commands/watchdog.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"
#include "opencl/memory/shadow_image.h"

#include <algorithm>
#include <cstdio>

namespace {

// The payload of the command. The buffer is pending from Begin until End, which comes at the latest with the payload's
// own end, so also for a command that never runs.
class Execution {
public:
    Execution() = default;
    // A copy would carry the pending flag with it, and its destructor would count the same
    // execution down a second time.
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;
    ~Execution() { End(); }

    // A buffer that is still recording, or has become invalid, answers false. A pending one may
    // begin again only with simultaneous use, so two executions can overlap only then.
    static bool CanBegin(const OCL_CommandBuffer& sBuffer)
    {
        const cl_command_buffer_state_khr eState = sBuffer.eState;
        return eState == CL_COMMAND_BUFFER_STATE_EXECUTABLE_KHR ||
               (eState == CL_COMMAND_BUFFER_STATE_PENDING_KHR && sBuffer.bSimultaneousUse);
    }

    // Tests the state and counts the execution under one lock, so two threads cannot both find the
    // buffer executable and begin it without simultaneous use. On refusal nothing is counted, and
    // End has nothing to undo.
    bool Begin(OCL_CommandBuffer& sBuffer)
    {
        m_buffer = OCL_Ref<OCL_CommandBuffer>(&sBuffer);
        const ScopedLock lock(sBuffer.hMutex);
        m_bPending = CanBegin(sBuffer);
        if (m_bPending) {
            ++sBuffer.uPendingCount;
            sBuffer.eState = CL_COMMAND_BUFFER_STATE_PENDING_KHR;
        }
        return m_bPending;
    }

    // Takes effect once per successful Begin, however often it is called: the watchdog, the path
    // for an empty buffer and the destructor can all reach it.
    void End()
    {
        // This also returns before m_buffer is used when Begin was never called and the reference
        // is still null.
        if (!std::exchange(m_bPending, false))
            return;
        const ScopedLock lock(m_buffer->hMutex);
        // With two overlapping executions the count goes from 2 to 1 at the first End and the
        // buffer stays pending; the second brings it to 0 and makes it executable. A state that
        // Invalidate has set is left alone.
        if (--m_buffer->uPendingCount == 0 && m_buffer->eState == CL_COMMAND_BUFFER_STATE_PENDING_KHR)
            m_buffer->eState = CL_COMMAND_BUFFER_STATE_EXECUTABLE_KHR;
    }

    // Leaves the pending count as it is, because End still counts this execution down. CanBegin
    // refuses the buffer from here on, and End does not turn the invalid state back.
    void Invalidate() const
    {
        const ScopedLock lock(m_buffer->hMutex);
        m_buffer->eState = CL_COMMAND_BUFFER_STATE_INVALID_KHR;
    }

    const OCL_CommandBuffer& Buffer() const { return *m_buffer; }
    std::vector<OCL_PendingWrite>& PendingWrites() { return m_asWrites; }

private:
    // Set by Begin and kept for the payload's lifetime, since the runner and the watchdogs reach
    // the levels and the state through it.
    OCL_Ref<OCL_CommandBuffer> m_buffer;
    std::vector<OCL_PendingWrite> m_asWrites;
    bool m_bPending = false;
};

// Handed to a watchdog as a raw pointer that the watchdog function owns. It stays allocated while
// that function answers ZOLSRV_ERROR_RETRY and is freed on the call that finds the fence
// signalled.
struct WatchdogRecord {
    OCL_CommandHold command;
    OCL_Fence fence;
    // Empty when no compute kick was submitted, for example when the levels held only copies;
    // ReportFault then has nothing to look for.
    std::optional<uint32_t> uKickNumber; // the earliest that the record answers for
};

// The newest work of each engine. Each runs its own work in order, so a level only has to wait for the other's.
struct LevelFences {
    OCL_Fence compute;
    OCL_Fence transfer;
};

// Asks the device for a fault from the record's kick number onwards. The buffer is invalidated
// whenever one is found, but the event gets the report only if it has not ended yet.
void ReportFault(const WatchdogRecord& sRecord)
{
    OCL_Command& sCommand = *sRecord.command;
    if (!sRecord.uKickNumber)
        return;
    if (const std::optional<OCL_GPUFault> sFault =
            OCL_CheckDeviceFault(*sCommand.psQueue->psDevice, *sRecord.uKickNumber)) {
        sCommand.Payload<Execution>().Invalidate();
        if (!sCommand.psEvent->HasEnded())
            OCL_ReportGPUFault(sCommand, *sFault);
    }
}

ZOLSRV_ERROR OCL_RecordedKickWatchdog(WatchdogRecord& sRecord)
{
    // A timeout of zero makes this a poll, so the watchdog's thread is not held up by one
    // unfinished level.
    if (!OCL_WaitForFence(sRecord.fence, 0))
        return ZOLSRV_ERROR_RETRY;
    // Once the event has ended, a fault can only be a later execution's.
    if (!sRecord.command->psEvent->HasEnded())
        ReportFault(sRecord);
    delete &sRecord;
    return ZOLSRV_OK;
}

// The buffer is executable again before anybody can see that the event has completed.
ZOLSRV_ERROR OCL_CommandBufferWatchdog(WatchdogRecord& sRecord)
{
    if (!OCL_WaitForFence(sRecord.fence, 0))
        return ZOLSRV_ERROR_RETRY;
    const std::unique_ptr<WatchdogRecord> psRecord(&sRecord);
    // This has to come before End. The other way round, the buffer would be executable for a
    // moment after a fault, and another enqueue could begin it.
    ReportFault(sRecord);
    sRecord.command->Payload<Execution>().End();
    OCL_EndEvent(*sRecord.command->psEvent, CL_COMPLETE);
    return ZOLSRV_OK;
}

// Runs one execution's levels on the queue's worker.
class LevelRunner {
public:
    // One runner serves one execution, since its fences and kick numbers start out empty and
    // describe only what this execution has started.
    explicit LevelRunner(OCL_Command& sCommand) : m_command(sCommand), m_queue(*sCommand.psQueue) {}

    // False when a level could not be started. It stops early, without failing, once the event has ended.
    bool Run(std::span<const OCL_CommandBufferLevel> levels)
    {
        for (const OCL_CommandBufferLevel& sLevel : levels) {
            // A watchdog of an earlier level may have reported a fault in the meantime, and then
            // there is no use in starting the rest.
            if (m_command.psEvent->HasEnded())
                break;
            Advance();
            // The three parts of a level look only at m_previous, so they do not wait for one
            // another. The CPU commands come last because they can block this thread, and by then
            // the GPU's share of the level is already under way.
            if (!OCL_KickCDMForRecordedCmd(sLevel) || !OCL_KickTQForRecordedCmd(sLevel) || !RunCPUCommands(sLevel))
                return false;
            // The last level needs no record of its own, because the watchdog of the whole
            // execution follows it. With launches in all of three levels, the first two are
            // watched here.
            if (m_current.compute && &sLevel != &levels.back())
                WatchLevel();
        }
        return true;
    }

    // Covers whatever was started, also after a failure.
    void DescribeWork(WatchdogRecord& sRecord)
    {
        // After this m_previous holds the newest fence of both engines, including those of a level
        // that was only partly started.
        Advance();
        sRecord.fence = std::move(m_previous.compute);
        OCL_MergeFence(sRecord.fence, m_previous.transfer, "Command buffer fence");
        m_previous.transfer.Reset();
        // The number of the first kick, not the last, so that a fault in any level's kick is
        // found.
        sRecord.uKickNumber = m_uFirstKickNumber;
    }

private:
    // Replaces an engine's fence only if the level gave that engine work. If level 1 has launches,
    // level 2 only copies and level 3 launches again, level 3 sees the compute fence of level 1
    // beside the transfer fence of level 2.
    void Advance()
    {
        if (m_current.compute)
            m_previous.compute = std::move(m_current.compute);
        if (m_current.transfer)
            m_previous.transfer = std::move(m_current.transfer);
    }

    // The registers are worked out at every kick from the needs merged over the level's launches,
    // and from the two allocations that finalising made for the level.
    TYXComputeRegisters GetRegisters(const OCL_CommandBufferLevel& sLevel) const
    {
        TYXComputeRegisters sRegisters = OCL_GetComputeRegisters(
            *m_queue.psDevice, sLevel.sNeeds, *sLevel.psStream->psAllocation, *sLevel.psStreamOffsets->psAllocation);
        sRegisters.uFlags |= CDMKickFlag::AfterSingleCore;
        // Set only for a level with atomics while the bMultiMCUAtomics setting is off; otherwise
        // the flag is cleared.
        sRegisters.uFlags.Assign(CDMKickFlag::SingleCoreAtomics,
                                 sLevel.sNeeds.bAtomics && !OCL_GetSettings().bMultiMCUAtomics);
        return sRegisters;
    }

    bool OCL_KickCDMForRecordedCmd(const OCL_CommandBufferLevel& sLevel)
    {
        // Finalising writes a stream only for levels with launches, so a level of copies alone
        // ends here and leaves m_current.compute as it was.
        if (!sLevel.psStream)
            return true;
        // Recording does not prepare the argument memory, so this happens for each execution,
        // before the device's kick lock is taken.
        for (const OCL_RecordedLaunch* psLaunch : sLevel.apsLaunches) {
            if (!OCL_PrepareArgumentMemory(psLaunch->sPayload))
                return false;
        }

        OCL_Device& sDevice = *m_queue.psDevice;
        // Held from reading the kick counter until the kick is submitted, so that no other holder
        // of this lock can submit under the same number in between.
        const ScopedLock lock(sDevice.sKickMutex);
        // The cache operations gathered so far have to be carried out before the GPU reads the
        // memory they concern. A new batch is opened once the kick has been submitted.
        OCL_RunCacheOpBatch(sDevice);
        OCL_Global().bLastKickSingleCore = sLevel.sNeeds.bAtomics;

        const TYXComputeRegisters sRegisters = GetRegisters(sLevel);
        TYXComputeKick sKick{};
        sKick.hContext = m_queue.psKickTracker->hComputeContext;
        sKick.uSharedRegisterLoad = sLevel.sNeeds.uSharedRegisterLoad;
        sKick.uKickNumber = m_uLastKickNumber = OCL_Global().uKickCounter;
        // Only the transfer engine's earlier work needs a fence here. Earlier compute work is
        // already ahead of this kick on the same engine, and the handle is that of no fence if
        // nothing was transferred yet.
        sKick.hCheckFence = m_previous.transfer.Get();
        sKick.psRegisters = &sRegisters;

        char szName[2 * kKickNameSize];
        std::snprintf(szName, sizeof(szName), "OpenCL CDM Recorded Kick %d", static_cast<int>(sKick.uKickNumber));
        if (TYXNotifyComputeWriteOffsetUpdate(sDevice.hConnection, sKick.hContext) != ZOLSRV_OK ||
            !OCL_SubmitKick(sDevice, sKick, {__func__, szName, {&m_command.uJobId, 1}}, &m_current.compute))
            return false;
        // Reached only after a successful submission, and value_or keeps the first number. Kicks
        // 40, 42 and 45 leave 40 here, while m_uLastKickNumber has moved on to 45.
        m_uFirstKickNumber = m_uFirstKickNumber.value_or(sKick.uKickNumber);
        OCL_StartCacheOpBatch(sDevice);
        return true;
    }

    // Every command gives a fence, so that the work so far is covered when a later one fails.
    bool OCL_KickTQForRecordedCmd(const OCL_CommandBufferLevel& sLevel)
    {
        ZOLSRV_FENCE hCheckFence = m_previous.compute.Get();
        for (const OCL_RecordedTransferCommand* psTransfer : sLevel.apsTransfers) {
            OCL_Fence fence(m_queue.psDevice->hConnection);
            // Only the first transfer is given the compute fence, and the ones behind it follow in
            // the engine's own order. Three transfers therefore get the fence, kNoFence and
            // kNoFence.
            if (!OCL_SubmitRecordedTransfer(m_queue, *psTransfer, std::exchange(hCheckFence, kNoFence), &fence.Out()))
                return false;
            // Taken over only after the submission succeeded, so a failed transfer cannot replace
            // the fence of the one before it.
            m_current.transfer = std::move(fence);
        }
        return true;
    }

    bool RunCPUCommands(const OCL_CommandBufferLevel& sLevel) const
    {
        // Leaving before the waits matters for speed: a level without CPU commands can be queued
        // behind unfinished GPU work without stopping the worker.
        if (sLevel.apsCPUCommands.empty())
            return true;
        // The CPU cannot be ordered by a check fence as the engines are, so the thread itself
        // waits for both engines' earlier levels. The commands then run one by one, and the first
        // failure ends them.
        OCL_WaitForFence(m_previous.compute);
        OCL_WaitForFence(m_previous.transfer);
        return std::ranges::all_of(sLevel.apsCPUCommands, [&](const OCL_RecordedTransferCommand* psTransfer) {
            return OCL_SimulateRecordedCommand(m_queue, *psTransfer);
        });
    }

    // Lets a fault stop the levels that have not been started yet.
    void WatchLevel() const
    {
        auto psRecord = std::make_unique<WatchdogRecord>();
        *psRecord = {OCL_CommandHold(m_command), OCL_DuplicateFence(m_current.compute), m_uLastKickNumber};
        OCL_StartWatchdog(OCL_TaskFunction<OCL_RecordedKickWatchdog>, psRecord.release(),
                          "Command Buffer CDM kick Watchdog");
    }

    OCL_Command& m_command;
    OCL_CommandQueue& m_queue;
    LevelFences m_previous;
    LevelFences m_current;
    // Empty until a compute kick has been submitted, which tells an execution without kicks apart
    // from one whose first kick has the number 0.
    std::optional<uint32_t> m_uFirstKickNumber;
    uint32_t m_uLastKickNumber = 0;
};

cl_int OCL_ExecuteCommandBuffer(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    auto& sExecution = sCommand.Payload<Execution>();
    // Without levels there is no fence to wait for, so the work of the watchdog is done here, in
    // the same order: the buffer is released before the event completes.
    if (sExecution.Buffer().asLevels.empty()) {
        sExecution.End();
        OCL_EndEvent(*sCommand.psEvent, CL_COMPLETE);
        return CL_SUCCESS;
    }

    // Allocated before anything is started. If this failed after a kick, GPU work would be running
    // with no record to watch it.
    auto psRecord = std::make_unique<WatchdogRecord>();
    psRecord->command = OCL_CommandHold(sCommand);
    LevelRunner runner(sCommand);
    bool bStarted = false;
    // bStarted stays false when an allocation fails within Run, so both kinds of failure take the
    // same path.
    if (!TryAllocating([&] { bStarted = runner.Run(sExecution.Buffer().asLevels); }) || !bStarted) {
        // The buffer becomes invalid before the event ends, so whoever sees the error also finds
        // the buffer unusable.
        sExecution.Invalidate();
        OCL_EndEvent(*sCommand.psEvent, CL_INVALID_COMMAND_BUFFER_KHR);
    }
    // Also done after a failure, because earlier levels may still be running. The buffer's pending
    // count must not fall before they are finished.
    runner.DescribeWork(*psRecord);
    OCL_StartWatchdog(OCL_TaskFunction<OCL_CommandBufferWatchdog>, psRecord.release(), "Command Buffer Watchdog");
    return bStarted ? CL_SUCCESS : CL_INVALID_COMMAND_BUFFER_KHR;
}

// Calls the function for every recorded copy and fill of a level, until one answers an error.
template <typename Function>
cl_int ForEachTransfer(const OCL_CommandBufferLevel& sLevel, Function function)
{
    for (const auto* papsTransfers : {&sLevel.apsTransfers, &sLevel.apsCPUCommands}) {
        for (const OCL_RecordedTransferCommand* psTransfer : *papsTransfers) {
            if (const cl_int err = function(*psTransfer))
                return err;
        }
    }
    return CL_SUCCESS;
}

// False for an image that the plan does not list, so the shadow of such an image is copied back
// like that of one beginning with its bytes.
bool StartsInShadow(const OCL_ShadowPlan& sPlan, const OCL_MemObject& sImage)
{
    return std::ranges::any_of(sPlan.asImages, [&](const OCL_ShadowedImageUse& sUse) {
        return sUse.psImage == &sImage && sUse.bStartsInShadow;
    });
}

// Brings each image to the side that the plan begins with. Every newer shadow on the bytes that the commands use is
// copied back, except those of the images that begin in their shadows: these get the newer bytes instead, once the
// other shadows on those bytes have been copied back.
cl_int EnqueueImplicitCopies(const OCL_ShadowPlan& sPlan, OCL_CommandQueue& sQueue, OCL_WaitListArgs sWaitList,
                             OCL_ImplicitCopies& aCopies)
{
    const auto bringBack = [&](OCL_MemObject& sImage) {
        return StartsInShadow(sPlan, sImage)
                   ? CL_SUCCESS
                   : OCL_EnqueueImplicitImageCopy(sQueue, sImage, kEveryImageLevel, sWaitList, aCopies);
    };
    for (const OCL_Ref<OCL_MemObject>& psObject : sPlan.apsBytesUsed) {
        OCL_MemObjectRefs aImages;
        if (const cl_int err = psObject->IsImage() ? bringBack(*psObject) : CL_SUCCESS)
            return err;
        // Other images can lie on the same bytes as the object, and a newer shadow of theirs would
        // hide data from the commands.
        if (const cl_int err = OCL_GetShadowedImagesOn(*psObject, aImages))
            return err;
        for (const OCL_Ref<OCL_MemObject>& psImage : aImages) {
            if (const cl_int err = bringBack(*psImage))
                return err;
        }
    }
    // Has to follow the loop above, since the copies into shadows read bytes that its copies may
    // still have to write.
    for (const OCL_ShadowedImageUse& sUse : sPlan.asImages) {
        OCL_MemObject& sImage = *sUse.psImage;
        const cl_int err = sUse.bStartsInShadow
                               ? OCL_EnqueueCopiesToShadow(sQueue, sImage, sWaitList, aCopies)
                               : OCL_EnqueueCopiesFromShadows(sQueue, sImage, kEveryImageLevel, sWaitList, aCopies);
        if (err)
            return err;
    }
    return CL_SUCCESS;
}

// Later commands find each image as the execution leaves it.
void RecordShadowsAfter(const OCL_ShadowPlan& sPlan)
{
    for (const OCL_ShadowedImageUse& sUse : sPlan.asImages) {
        OCL_ImageData& sImage = *sUse.psImage->psImage;
        // The mark is set for every mip level or for none, as the plan follows an image only as a
        // whole.
        sImage.uShadowNewerLevels = sUse.bEndsInShadow ? sImage.AllLevels() : 0;
    }
}

void AnnounceWrites(const OCL_CommandBuffer& sBuffer, std::vector<OCL_PendingWrite>& asWrites)
{
    // The levels include the copies that the plan added, so the bytes and shadows those write are
    // announced too.
    for (const OCL_CommandBufferLevel& sLevel : sBuffer.asLevels) {
        for (const OCL_RecordedLaunch* psLaunch : sLevel.apsLaunches)
            OCL_AnnounceLaunchWrites(psLaunch->sPayload, asWrites);
        ForEachTransfer(sLevel, [&](const OCL_RecordedTransferCommand& sTransfer) {
            asWrites.emplace_back(*sTransfer.psDest);
            return CL_SUCCESS;
        });
    }
}

cl_int CheckSubstituteQueue(const OCL_CommandQueue& sRecorded, cl_command_queue hQueue, OCL_WaitListArgs sWaitList)
{
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    const OCL_CommandQueue& sQueue = *FromHandle(hQueue);
    // The wait list is checked against the substitute queue, and before the comparison with the
    // recorded queue, so a bad list is reported first when both are wrong.
    if (const cl_int err = OCL_ValidateEventWaitList(sQueue, sWaitList.phEvents, sWaitList.uCount))
        return err == CL_INVALID_CONTEXT ? CL_INVALID_EVENT_WAIT_LIST : err;

    const bool bAlike = sQueue.psContext == sRecorded.psContext && sQueue.psDevice == sRecorded.psDevice &&
                        sQueue.uProperties == sRecorded.uProperties;
    return bAlike ? CL_SUCCESS : CL_INCOMPATIBLE_COMMAND_QUEUE_KHR;
}

cl_int EnqueueExecution(OCL_CommandBuffer& sBuffer, OCL_CommandQueue& sQueue, OCL_WaitListArgs sWaitList,
                        cl_event* phEvent)
{
    OCL_ImplicitCopies aCopies;
    // The copies are enqueued as commands of their own ahead of the execution, with the caller's
    // wait list. Their events are collected so that the execution can be made to depend on them
    // below.
    if (const cl_int err = EnqueueImplicitCopies(sBuffer.sShadowPlan, sQueue, sWaitList, aCopies))
        return err;

    OCL_Enqueue enqueue;
    if (const cl_int err =
            OCL_SetupEventsAndCommandQueues(enqueue, sQueue, CL_COMMAND_COMMAND_BUFFER_KHR, OCL_ExecuteCommandBuffer,
                                            {sWaitList.phEvents, sWaitList.uCount}))
        return err;
    for (const OCL_EventRef& copy : aCopies)
        OCL_AddMemObjectDependency(*copy->psCommand, *enqueue);

    auto& sExecution = enqueue->CreatePayload<Execution>();
    // The state may have changed since the entry point looked at it, so this is the check that
    // decides. From here on, any return without a submission releases the buffer through the
    // payload's destructor.
    if (!sExecution.Begin(sBuffer))
        return CL_INVALID_OPERATION;
    AnnounceWrites(sBuffer, sExecution.PendingWrites());
    const cl_int err = enqueue.Submit(phEvent);
    // Done only once the execution is submitted. After a failure the images are still where the
    // implicit copies put them.
    if (err == CL_SUCCESS)
        RecordShadowsAfter(sBuffer.sShadowPlan);
    return err;
}

} // namespace

cl_int QAV_clEnqueueCommandBufferKHR(cl_uint uNumQueues, cl_command_queue* phQueues, cl_command_buffer_khr hBuffer,
                                     cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    if (!OCL_IsCommandBufferValid(hBuffer))
        return CL_INVALID_COMMAND_BUFFER_KHR;
    OCL_CommandBuffer& sBuffer = *FromHandle(hBuffer);
    if (!Execution::CanBegin(sBuffer))
        return CL_INVALID_OPERATION;
    // The count and the pointer have to agree: 0 with null selects the recorded queue, 1 with a
    // pointer selects a substitute, and every other pairing is refused.
    if (uNumQueues != (phQueues ? 1 : 0))
        return CL_INVALID_VALUE;

    const OCL_WaitListArgs sWaitList{uNumEvents, phWaitList};
    if (const cl_int err = phQueues ? CheckSubstituteQueue(*sBuffer.psQueue, phQueues[0], sWaitList)
                                    : OCL_ValidateEventWaitList(*sBuffer.psQueue, phWaitList, uNumEvents))
        return err;
    return EnqueueExecution(sBuffer, phQueues ? *FromHandle(phQueues[0]) : *sBuffer.psQueue, sWaitList, phEvent);
}
