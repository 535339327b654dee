/*
 * Keeps one control stream per queue priority, with the compute context, transfer context and two
 * ring buffers behind it, and appends words to that stream. OCL_CreateKickTracker builds a tracker
 * once and hands it to queues. After that, writers reserve room, copy their words in and advance
 * the position, so words sit in the stream in the order of the calls. A command is entered with
 * OCL_AddCommandToKick before its words, and OCL_WriteCDMCompletion closes a group of commands by
 * signalling their events. The writers share the tracker's rings without locking, so their caller
 * holds the kick mutex.
 */
#include "opencl/commands/kick_tracker.h"

#include "common/services/scope_guard.h"
#include "opencl/commands/event.h"
#include "opencl/commands/kick.h"
#include "opencl/commands/queue.h"
#include "opencl/core/global_context.h"

#include <algorithm>
#include <cstdio>

namespace {

struct RingLayout {
    CBufKind eKind;
    uint32_t uSize;
    uint32_t uAlignment;
};
constexpr RingLayout kPDSDataRing{CBufKind::PDS_VERT, 51200, 128};
constexpr RingLayout kStreamRing{CBufKind::CDM_CTRL, 20480, 64};

constexpr MemAllocFlags kOffsetsFlags = MemAlloc::ZeroOnAlloc | MemAlloc::CpuUncached | MemAlloc::GpuUncached |
                                        MemAlloc::GpuReadWrite | MemAlloc::CpuReadWrite;
static_assert(kOffsetsFlags == 0x80000933);

// By OCL_QueuePriority.
constexpr ComputePriority kComputePriorities[kKickTrackerCount] = {ComputePriority::Low, ComputePriority::Realtime,
                                                                   ComputePriority::High, ComputePriority::Medium,
                                                                   ComputePriority::Low};

// Leaves the allocation and its mapping in the buffer's record, which frees both.
bool AllocMapped(ZOLSRV_HEAP hHeap, uint32_t uSize, uint32_t uAlignment, MemAllocFlags uFlags, const char* pszName,
                 ZOLSRVMemInfo*& psMemInfo, uint8_t*& pvMapping)
{
    DeviceMemory psMemory = SubAllocDeviceMemory(hHeap, uSize, uAlignment, uFlags, pszName);
    // The mapping is detached because it has to outlive this function. If it fails, psMemory still
    // owns the allocation and frees it on return, and the record stays empty.
    pvMapping = psMemory ? CPUMapping(*psMemory).Detach() : nullptr;
    if (pvMapping)
        psMemInfo = psMemory.release();
    return pvMapping != nullptr;
}

bool CreateRing(OCL_KickTracker& sTracker, const RingLayout& sLayout, ZOLSRV_HEAP hHeap, DeviceAddress uHeapBase)
{
    // The ring goes into the tracker before it is filled in, so that a failure further down leaves
    // it where OCL_DestroyKickTracker finds and frees it.
    CBUFBuffer* psRing = sTracker.sBuffers[sLayout.eKind] = TryNew<CBUFBuffer>().release();
    if (!psRing) {
        NJ_ERROR("CBUF_CreateBuffer: Failed to allocate host memory for buffer structure");
        return false;
    }

    const OCL_Device& sDevice = *sTracker.psDevice;
    psRing->uSize = psRing->uInitialSize = sLayout.uSize;
    // Half the ring is the mark at which written work is submitted early: 10240 bytes for the
    // stream, 25600 for the PDS data.
    psRing->uKickThreshold = sLayout.uSize / 2;
    psRing->uHeapBase = uHeapBase;
    psRing->hConnection = sDevice.hConnection;
    psRing->hGlobalEvent = sDevice.hGlobalEvent;
    psRing->eRules = CBufRules::Compute;

    const char* pszName = CBUF_GetName(sLayout.eKind);
    char szStatusName[32];
    std::snprintf(szStatusName, sizeof(szStatusName), "%s buffer status", pszName);
    return AllocMapped(hHeap, sLayout.uSize, sLayout.uAlignment, MemAlloc::GpuInput, pszName, psRing->psMemInfo,
                       psRing->pvBase) &&
           ZOLSRVDevVarAlloc(sDevice.hDevVarContext, &psRing->hReadOffsetVar, 0, szStatusName) == ZOLSRV_OK;
}

bool CreateStream(OCL_KickTracker& sTracker)
{
    using hw::CDM::OffsetSlot;
    const ZOLSRV_HEAP hHeap = sTracker.psDevice->sHeaps.hGeneral;
    // This has to come first, because Stream() dereferences the buffer pointer that CreateRing
    // sets.
    if (!CreateRing(sTracker, kStreamRing, hHeap, 0))
        return false;

    CBUFBuffer& sStream = sTracker.Stream();
    if (!AllocMapped(hHeap, hw::CDM::kOffsetSlotCount * sizeof(OffsetSlot), sizeof(OffsetSlot), kOffsetsFlags,
                     "CDM Control Stream Offsets", sStream.psStreamOffsets, sStream.pvStreamOffsets))
        return false;
    sStream.uStreamOffsetsAddress = sStream.psStreamOffsets->uDevVAddr;
    // Points at the field in slot 0 of the mapped offsets, so the stream's read position can be
    // read from the CPU without a call into the driver.
    sStream.puReadOffsetWord =
        reinterpret_cast<uint32_t*>(sStream.pvStreamOffsets + offsetof(OffsetSlot, uEndWordOffset));
    sStream.pfnOutOfSpace = OCL_CDMStreamFullCallback;
    return true;
}

bool CreateComputeContext(OCL_KickTracker& sTracker, OCL_QueuePriority ePriority)
{
    OCL_Device& sDevice = *sTracker.psDevice;
    TYXComputeContextInfo sInfo{};
    sInfo.uType = TYXComputeContextInfo::kTypeHost;
    sInfo.hMemContext = sDevice.hMemContext;
    // The same priority value picks the tracker in asKickTrackers, so the order of this table must
    // follow the enum.
    sInfo.ePriority = kComputePriorities[ToUnderlying(ePriority)];
    sInfo.iDeadline = -1;
    sInfo.uClient = TYXComputeContextInfo::kClientOpenCL;
    sInfo.uRobustnessAddress = sDevice.StaticBuffer(OCL_StaticBuffer::Robustness).DevAddr();
    return TYXCreateComputeContext(sDevice.hConnection, &sInfo, &sTracker.hComputeContext) == ZOLSRV_OK;
}

bool BuildTracker(OCL_KickTracker& sTracker, OCL_Device& sDevice, OCL_QueuePriority ePriority)
{
    constexpr char kCaller[] = "OCL_CreateKickTracker";
    sTracker.psDevice = &sDevice;
    // Each early return below runs this and takes down whatever exists by then. It also clears
    // psDevice, so the tracker counts as unmade and the next call builds it afresh.
    ScopeGuard undo([&] { OCL_DestroyKickTracker(sTracker); });

    if (!CreateComputeContext(sTracker, ePriority)) {
        NJ_ERROR("%s: Couldn't create Host CDM context", kCaller);
        return false;
    }
    if (!CreateRing(sTracker, kPDSDataRing, sDevice.sHeaps.hPDS, sDevice.sHeaps.uPDSBase) || !CreateStream(sTracker))
        return false;
    // The transfer context is made last because OCL_DestroyKickTracker does not release it.
    // Anything that can fail after this point would need its own release of it.
    if (TYXCreateTransferContext(sDevice.hConnection, &sDevice.sTransferSetup, &sTracker.hTransferContext) !=
        ZOLSRV_OK) {
        NJ_ERROR("%s: Couldn't create transfer queue", kCaller);
        return false;
    }
    undo.Dismiss();
    return true;
}

} // namespace

// One kick has a single set of registers for all its kernels, so each need grows to the largest
// one asked for, not to the sum. Group sizes merge per axis: {64, 1, 1} and {8, 8, 1} give {64, 8,
// 1}, a shape that neither kernel has.
void OCL_KickNeeds::Merge(const OCL_KickNeeds& sOther)
{
    bBarriers |= sOther.bBarriers;
    bAtomics |= sOther.bAtomics;
    bExtraConstants |= sOther.bExtraConstants;
    uTempRegisters = std::max(uTempRegisters, sOther.uTempRegisters);
    uSharedRegisters = std::max(uSharedRegisters, sOther.uSharedRegisters);
    uSharedRegisterLoad = std::max(uSharedRegisterLoad, sOther.uSharedRegisterLoad);
    for (size_t i = 0; i < auGroupSize.size(); ++i)
        auGroupSize[i] = std::max(auGroupSize[i], sOther.auGroupSize[i]);
}

bool OCL_CreateKickTracker(OCL_CommandQueue* psQueue, OCL_Device& sDevice)
{
    const OCL_QueuePriority ePriority = psQueue ? psQueue->ePriority : OCL_QueuePriority::Default;
    OCL_KickTracker& sTracker = sDevice.asKickTrackers[ToUnderlying(ePriority)];

    // The default tracker is as old as the device, so most queues need not wait for the mutex.
    if (!psQueue || ePriority != OCL_QueuePriority::Default) {
        const ScopedLock lock(sDevice.sKickMutex);
        // A set psDevice marks a finished tracker. It is tested under the mutex, so two queues of
        // the same priority created at once cannot both build it.
        if (!sTracker.psDevice && !BuildTracker(sTracker, sDevice, ePriority))
            return false;
    }
    if (psQueue)
        psQueue->psKickTracker = &sTracker;
    return true;
}

bool OCL_DestroyTrackerTransferContext(OCL_KickTracker& sTracker)
{
    // The handle is cleared before the call, so a second call finds nothing and answers true, even
    // if the first attempt failed.
    const TYXTransferContext hContext = std::exchange(sTracker.hTransferContext, nullptr);
    return !hContext || TYXDestroyTransferContext(hContext) == ZOLSRV_OK;
}

void OCL_DestroyKickTracker(OCL_KickTracker& sTracker)
{
    // The context goes before the rings whose memory its work reads. psDevice is cleared last
    // because destroying the context needs its connection.
    const TYX_COMPUTE_CONTEXT hContext = std::exchange(sTracker.hComputeContext, nullptr);
    if (hContext && TYXDestroyComputeContext(sTracker.psDevice->hConnection, hContext) != ZOLSRV_OK)
        NJ_ERROR("%s: Couldn't destroy host compute context", "OCL_DestroyDevice");
    for (CBUFBuffer*& psRing : sTracker.sBuffers) {
        if (psRing)
            CBUF_DestroyBuffer(std::exchange(psRing, nullptr));
    }
    sTracker.psDevice = nullptr;
}

uint32_t* OCL_ReserveCDMSpace(OCL_KickTracker& sTracker, CBufKind eKind, size_t uDwords, Reservation eReservation)
{
    // This only finds the room. The position moves when the caller passes the number of dwords
    // written to CBUF_UpdateBufferPos.
    uint32_t* puSpace = CBUF_GetBufferSpace(sTracker.sBuffers, static_cast<uint32_t>(uDwords), eKind, eReservation);
    if (!puSpace)
        NJ_ERROR("Failed to get buffer space");
    return puSpace;
}

bool OCL_WriteCDMWords(OCL_KickTracker& sTracker, std::span<const uint32_t> words, Reservation eReservation)
{
    uint32_t* puSpace = OCL_ReserveCDMSpace(sTracker, CBufKind::CDM_CTRL, words.size(), eReservation);
    if (!puSpace)
        return false;
    std::ranges::copy(words, puSpace);
    // The position advances only after the copy, so a submission never covers words that are not
    // there yet. An entry passed as one span is reserved whole.
    CBUF_UpdateBufferPos(sTracker.sBuffers, static_cast<uint32_t>(words.size()), CBufKind::CDM_CTRL);
    return true;
}

bool OCL_WriteCDMFence(OCL_KickTracker& sTracker, CDMFence eFence)
{
    const OCL_CDMEntries& sEntries = sTracker.psDevice->sCDMEntries;
    if (OCL_WriteCDMWords(sTracker, eFence == CDMFence::Final ? sEntries.auFinalFence : sEntries.auIntermediateFence))
        return true;
    NJ_ERROR("OCL_WriteCDMFence() failed.");
    return false;
}

bool OCL_WriteCDMCall(OCL_KickTracker& sTracker, DeviceAddress uTarget)
{
    std::array<uint32_t, hw::CDM::kLinkDwords> auWords;
    OCL_EncodeCDMStreamWords(hw::CDM::LinkKind::Call, uTarget, auWords.data());
    return OCL_WriteCDMWords(sTracker, auWords);
}

bool OCL_FillCDMEventRuntimeInfo(OCL_KickTracker& sTracker, std::span<OCL_Command* const> commands)
{
    for (const OCL_Command* psCommand : commands) {
        CDMEventEntry auEntry;
        // The device holds a ready-made event update, and only the address of the sync object
        // differs between commands.
        OCL_EncodeCDMEventUpdate(sTracker.psDevice->sCDMEntries.auEventUpdate,
                                 OCL_GetSyncObjectAddress(psCommand->psEvent->sSyncObject), auEntry.data());
        if (!OCL_WriteCDMWords(sTracker, auEntry)) {
            NJ_ERROR("%s: Failed to get CBUF space", __func__);
            return false;
        }
        // This may submit the stream in the middle of the loop, so the updates of a long list can
        // go out in several kicks. On a failure, the updates already written stay in the stream.
        OCL_CheckCDMBufferSpace(sTracker);
    }
    return true;
}

// The order matters: an event update ahead of the fence could report a command complete while its
// kernel still runs. The barrier lies between them and is left out on a single core, where there
// are no other cores to wait for.
bool OCL_WriteCDMCompletion(OCL_KickTracker& sTracker, std::span<OCL_Command* const> commands)
{
    if (!OCL_WriteCDMFence(sTracker, CDMFence::Intermediate))
        return false;
    if (OCL_Global().uCoreCount > 1 && !OCL_WriteCDMWords(sTracker, {&hw::CDM::kBarrierWord, 1})) {
        NJ_ERROR("OCL_WriteCDMBarrier() failed.");
        return false;
    }
    return OCL_FillCDMEventRuntimeInfo(sTracker, commands);
}

void OCL_AddCommandToKick(OCL_KickTracker& sTracker, OCL_Command& sCommand)
{
    // The hold keeps the command alive while its words are in the stream. Job ids are pushed
    // alongside, so both lists have the same order.
    sTracker.asCommands.emplace_back(sCommand);
    sTracker.auJobIds.push_back(sCommand.uJobId);
    sCommand.uKickNumber = OCL_Global().uKickCounter.load();
}

uint32_t OCL_AllocClientEventJobId(uint32_t uExtraIds)
{
    static std::atomic<uint32_t> uLastId = 0;
    // Returns the first id of the reserved run. The first call without extras gets 1. A following
    // call with two extras gets 2 and owns 3 and 4, and the next one gets 5. Relaxed order is
    // enough, as the ids only have to differ.
    return uLastId.fetch_add(uExtraIds + 1, std::memory_order_relaxed) + 1;
}
