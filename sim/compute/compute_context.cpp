// Compute contexts: each runs its kicks in order on a device thread of its own.
#include "common/services/host_memory.h"
#include "platform/compute.h"
#include "platform/hw/cdm_stream.h"
#include "sim/compute/control.h"
#include "sim/compute/stream_walker.h"
#include "sim/services/address_space.h"
#include "sim/services/device_queue.h"
#include "sim/services/faults.h"
#include "sim/services/threads.h"

#include <atomic>
#include <mutex>
#include <utility>

struct TYXComputeContext {
    DeviceAddress uFaultBlock = 0;
    // A kick without a fence is the first piece of the next one with its number, which its fault abandons as well.
    std::optional<uint32_t> uAbandonedKick;
    sim::DeviceQueue sQueue;
};

namespace sim {
namespace {

constexpr uint32_t kReasonLockup = 1;

struct TestControls {
    std::atomic<uint32_t> uNextFault = 0;
    std::mutex mutex;
    bool bRecording = false;
    std::vector<ComputeKickRecord> kicks;
};

// Never destroyed, since the driver still kicks in its exit handler.
TestControls& Controls()
{
    static TestControls& sControls = *new TestControls;
    return sControls;
}

struct Kick {
    ComputeStream sStream;
    DeviceAddress uOffsets;
    std::vector<TYXBufferRange> ranges;
    uint32_t uNumber;
    uint32_t uInjectedFault;
    bool bHasFence;
};

template <typename T>
void StoreShared(DeviceAddress uAddress, T value)
{
    std::atomic_ref(*reinterpret_cast<T*>(Resolve(uAddress, sizeof(T)))).store(value, std::memory_order_release);
}

void Abandon(TYXComputeContext& sContext, const Kick& sKick, uint32_t uReason)
{
    StoreShared(sContext.uFaultBlock + offsetof(TYXFaultBlock, uKickNumber), sKick.uNumber);
    StoreShared(sContext.uFaultBlock + offsetof(TYXFaultBlock, uReason), uReason);
    if (!sKick.bHasFence)
        sContext.uAbandonedKick = sKick.uNumber;
}

void WalkStream(const Kick& sKick)
{
    const uint64_t uEndOffset = StreamWalker(sKick.sStream).Run();
    if (!sKick.sStream.uWriteOffset)
        return;
    for (uint32_t uSlot = 0; uSlot < hw::CDM::kOffsetSlotCount; ++uSlot) {
        const DeviceAddress uAddress = sKick.uOffsets + uSlot * sizeof(hw::CDM::OffsetSlot);
        StoreShared(uAddress + offsetof(hw::CDM::OffsetSlot, uEndWordOffset), uEndOffset);
    }
}

// The rings drain whatever became of the work.
void RunKick(TYXComputeContext& sContext, const Kick& sKick)
{
    try {
        if (sKick.uInjectedFault != 0)
            Abandon(sContext, sKick, sKick.uInjectedFault);
        else if (sContext.uAbandonedKick != sKick.uNumber)
            WalkStream(sKick);
    } catch (const DeviceFault& sFault) {
        ReportFault("%s", sFault.what.c_str());
        Abandon(sContext, sKick, kReasonLockup);
    } catch (const std::bad_alloc&) {
        // The work models the device in host memory; a kick that finds none ends as a lock-up would.
        ReportFault("Device fault: out of host memory");
        Abandon(sContext, sKick, kReasonLockup);
    }
    for (const TYXBufferRange& sRange : sKick.ranges)
        WriteDevVar(sRange.hStatus, sRange.uWriteOffset);
}

Kick CopyKick(const TYXComputeKick& sRecord, bool bHasFence)
{
    const TYXComputeRegisters& sRegisters = *sRecord.psRegisters;
    Kick sKick{{sRegisters.uStreamBase, sRegisters.uStreamSize, sRegisters.uRestartOffset, std::nullopt},
               sRegisters.uStreamOffsets,
               {sRecord.psRanges, sRecord.psRanges + sRecord.uRangeCount},
               sRecord.uKickNumber,
               Controls().uNextFault.exchange(0),
               bHasFence};
    if (!sKick.ranges.empty())
        sKick.sStream.uWriteOffset = sKick.ranges.front().uWriteOffset;
    return sKick;
}

void RecordKick(const TYXComputeKick& sKick, bool bHasFence)
{
    const std::scoped_lock lock(Controls().mutex);
    // The kick is queued by now, so a record that finds no room is dropped.
    if (Controls().bRecording) {
        std::ignore = TryAllocating([&] {
            Controls().kicks.push_back({sKick.uKickNumber, sKick.psRegisters->uFlags,
                                        sKick.psRegisters->uDistributionCount, sKick.hCheckFence != kNoFence,
                                        bHasFence});
        });
    }
}

} // namespace

void FaultNextComputeKick(uint32_t uReason)
{
    Controls().uNextFault = uReason;
}

std::vector<ComputeKickRecord> TakeComputeKicks()
{
    const std::scoped_lock lock(Controls().mutex);
    Controls().bRecording = true;
    return std::exchange(Controls().kicks, {});
}

} // namespace sim

ZOLSRV_ERROR TYXCreateComputeContext(ZOLSRV_CONNECTION, const TYXComputeContextInfo* psInfo,
                                     TYX_COMPUTE_CONTEXT* phContext)
{
    if (const ZOLSRV_ERROR eError = sim::InjectedError(__func__))
        return eError;
    if (!psInfo->hMemContext || sim::FindMemory(psInfo->uRobustnessAddress).size() < sizeof(TYXFaultBlock))
        return ZOLSRV_ERROR_INVALID_PARAMS;

    return sim::AnswerShortage([&] {
        *phContext = new TYXComputeContext;
        (*phContext)->uFaultBlock = psInfo->uRobustnessAddress;
        sim::CountLive(sim::Counted::OtherHandle, 1);
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR TYXDestroyComputeContext(ZOLSRV_CONNECTION, TYX_COMPUTE_CONTEXT hContext)
{
    if (!hContext)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    delete hContext;
    sim::CountLive(sim::Counted::OtherHandle, -1);
    return sim::InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR TYXKickCDM(ZOLSRV_CONNECTION, const TYXComputeKick* psKick, ZOLSRV_FENCE* phUpdateFence, const char*)
{
    if (const ZOLSRV_ERROR eError = sim::InjectedError(__func__))
        return eError;
    if (!psKick->hContext || !psKick->psRegisters)
        return ZOLSRV_ERROR_INVALID_PARAMS;

    TYXComputeContext& sContext = *psKick->hContext;
    const bool bHasFence = phUpdateFence != nullptr;
    return sim::AnswerShortage([&] {
        // The kick takes the injected fault before a test can see it, so a fault set after that lands on a later kick.
        auto work = [&sContext, sKick = sim::CopyKick(*psKick, bHasFence)] { sim::RunKick(sContext, sKick); };
        if (const ZOLSRV_ERROR eError = sContext.sQueue.Submit({psKick->hCheckFence}, std::move(work), phUpdateFence))
            return eError;
        sim::RecordKick(*psKick, bHasFence);
        return ZOLSRV_OK;
    });
}

// It starts nothing, because the fence that the work waits for is not known before the kick.
ZOLSRV_ERROR TYXNotifyComputeWriteOffsetUpdate(ZOLSRV_CONNECTION, TYX_COMPUTE_CONTEXT hContext)
{
    return hContext ? sim::InjectedError(__func__) : ZOLSRV_ERROR_INVALID_PARAMS;
}

// This device writes straight to memory.
ZOLSRV_ERROR TYXFlushComputeData(ZOLSRV_CONNECTION, TYX_COMPUTE_CONTEXT hContext)
{
    return hContext ? sim::InjectedError(__func__) : ZOLSRV_ERROR_INVALID_PARAMS;
}
