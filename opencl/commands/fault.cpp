/*
 * Finds out whether a GPU fault has hit a kick, and ends the event of the command concerned with a
 * matching error. Faults come from two places: a block in a device buffer that names the kick, and
 * the services' last error, which does not. Either is reduced to a kick number and a reason, and
 * counts against kicks up to that number. OCL_CheckDeviceFault makes that comparison, and
 * OCL_ReportGPUFault applies such a fault to one command. The kick counter is global, so all
 * devices share one numbering.
 */
#include "opencl/commands/fault.h"

#include "opencl/commands/event.h"
#include "opencl/commands/queue.h"
#include "opencl/core/context.h"

namespace {

// The statuses of a context that asks for the details of faults.
constexpr cl_int kStatusLockup = -1124;
constexpr cl_int kStatusHardwareError = -1123;
constexpr cl_int kStatusChecksumError = -1125;
constexpr cl_int kStatusPageFault = -1122;
// This value is positive, so it is no final event status. OCL_ReportGPUFault catches it before
// anything is ended.
constexpr cl_int kStatusCorrected = 16602; // the work is intact, so the event goes on to complete

// By the reason, from 1.
constexpr cl_int OCL_GPUFaultStatusTable[] = {
    kStatusLockup,        kStatusLockup,        kStatusLockup,    kStatusLockup,        kStatusLockup,
    kStatusHardwareError, kStatusHardwareError, kStatusCorrected, kStatusChecksumError, kStatusCorrected,
    kStatusChecksumError, kStatusHardwareError, kStatusPageFault, kStatusHardwareError, kStatusHardwareError,
};

constexpr uint32_t kReasonGuiltyLockup = 1;
constexpr uint32_t kReasonGuiltyOverrun = 3;

const char* ReasonName(uint32_t uReason)
{
    if (uReason == kReasonGuiltyLockup)
        return "Guilty Lockup";
    return uReason == kReasonGuiltyOverrun ? "Guilty Overrun" : "Undisclosed Fault";
}

// Reason 13 reads entry 12, a page fault, -1122. Reason 0, reasons above 15, and contexts that did
// not ask for details all get -1.
cl_int FaultStatus(const OCL_Context& sContext, uint32_t uReason)
{
    const bool bListed = uReason >= 1 && uReason <= std::size(OCL_GPUFaultStatusTable);
    return sContext.bDetailedFaults && bListed ? OCL_GPUFaultStatusTable[uReason - 1] : kEventFaulted;
}

OCL_GPUFault ReadFaultBlock(OCL_Device& sDevice)
{
    TYXFaultBlock& sBlock = *sDevice.StaticBuffer(OCL_StaticBuffer::Robustness).sMapping.Get<TYXFaultBlock>();
    // The reason is read first, and zero means that there is no fault. The acquire order keeps the
    // read of the kick number from moving ahead of it.
    const uint32_t uReason = std::atomic_ref(sBlock.uReason).load(std::memory_order_acquire);
    if (uReason == 0)
        return {};
    return {std::atomic_ref(sBlock.uKickNumber).load(std::memory_order_acquire), uReason};
}

// The services do not say which kick an error has hit, so it counts against all that have been numbered.
OCL_GPUFault ReadLastDeviceError(OCL_Device& sDevice)
{
    uint32_t uReason = 0;
    const ScopedLock lock(OCL_Global().sGlobalMutex);
    // The error is stored with the device, so a later query that fails or finds nothing new still
    // returns it.
    if (TYXGetLastDeviceError(sDevice.hConnection, &uReason) == ZOLSRV_OK && uReason != 0)
        sDevice.sLastError = {OCL_Global().uKickCounter, uReason};
    return sDevice.sLastError;
}

} // namespace

bool OCL_HasFaultBlockError(OCL_Device& sDevice)
{
    return ReadFaultBlock(sDevice).uReason != 0;
}

// Suppose the block names kick 40 and the question is about kick 42: 40 is too low, so the
// services are asked. An error found while the counter stands at 45 covers 42 and is returned;
// otherwise the result is empty.
std::optional<OCL_GPUFault> OCL_CheckDeviceFault(OCL_Device& sDevice, uint32_t uKickNumber)
{
    OCL_GPUFault sFault = ReadFaultBlock(sDevice);
    if (sFault.uKickNumber < uKickNumber)
        sFault = ReadLastDeviceError(sDevice);
    if (sFault.uKickNumber < uKickNumber)
        return std::nullopt;

    // Recorded kicks take no number of their own. Retiring the fault's keeps later ones from being blamed for it.
    uint32_t uExpected = sFault.uKickNumber;
    // The counter goes from 45 to 46 only if it still stands at the fault's number; if other kicks
    // have moved it on, it stays. A failed exchange overwrites uExpected, hence the copy.
    OCL_Global().uKickCounter.compare_exchange_strong(uExpected, sFault.uKickNumber + 1);
    return sFault;
}

void OCL_ReportGPUFault(OCL_Command& sCommand, const OCL_GPUFault& sFault)
{
    OCL_Event& sEvent = *sCommand.psEvent;
    if (sEvent.Status() == CL_COMPLETE)
        return;
    sEvent.uFaultReason = sFault.uReason;

    const bool bCommandBuffer = sCommand.eType == CL_COMMAND_COMMAND_BUFFER_KHR;
    // A command is spared when it was kicked after the fault or when its sync object shows that
    // the GPU finished it. A command buffer skips this test, since its recorded kicks have no
    // numbers to compare.
    if (!bCommandBuffer &&
        (sCommand.uKickNumber > sFault.uKickNumber || OCL_ReadEventSyncObject(sEvent) == OCL_SYNC_OBJECT_COMPLETE))
        return;

    const cl_int iStatus = FaultStatus(*sEvent.psContext, sFault.uReason);
    if (iStatus == kStatusCorrected) {
        // Only the sync object is marked here. The event's own status is left for the usual
        // completion to set.
        OCL_SetSyncObjectState(sEvent.sSyncObject, OCL_SYNC_OBJECT_COMPLETE);
        return;
    }

    const char* pszReason = ReasonName(sFault.uReason);
    const char* pszType = OCL_GetCommandTypeName(&sCommand);
    void* pvCommand = &sCommand;
    if (bCommandBuffer) {
        NJ_ERROR("OpenCL GPU fault detected ( %s ) when processing command %p ( %s )", pszReason, pvCommand, pszType);
    } else {
        NJ_ERROR("OpenCL GPU fault detected ( %s ) when processing command %p ( %s ) for device (%p)", pszReason,
                 pvCommand, pszType, static_cast<void*>(sCommand.psQueue->psDevice));
    }
    // This also fails the events that depend on this one, with the same status. If another thread
    // has ended the event first, the call changes nothing.
    OCL_EndEvent(sEvent, iStatus);
}
