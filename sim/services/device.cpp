/*
 * Answers queries about the device from the Machine that a test can edit, and keeps device
 * variables and the last device error in host memory. Handles are made and destroyed through
 * CreateHandle and DestroyHandle. Variables and the error are atomics, so one thread may write
 * them while another reads. Machine has no lock, so it must be settled before other threads read
 * it.
 */
#include "platform/services/device.h"

#include "sim/services/address_space.h"
#include "sim/services/control.h"
#include "sim/services/handles.h"
#include "sim/services/immortal.h"

#include <algorithm>
#include <atomic>

using namespace sim;

// Holds no state: the queries below ignore the connection and read the one Machine, so every
// connection gets the same answers.
struct ZOLSRVConnection {};
struct ZOLSRVDevVarContext {};

struct ZOLSRVDevVar {
    std::atomic<uint32_t> uValue;
};

namespace {

constexpr uint32_t kClockHertz = 800'000'000;
// Position in Machine::auPoolSizes, where GTT stands third; the two must change together.
constexpr uint32_t kGttPool = 2;

std::atomic<uint32_t> g_uDeviceError;

} // namespace

Machine& sim::TheMachine()
{
    return Immortal<Machine>();
}

uint32_t ZOLSRVGetDevices(uint32_t* puIndices, uint32_t uCapacity)
{
    const std::vector<uint32_t>& indices = TheMachine().deviceIndices;
    // With no error to return, an injected failure shows as zero devices. Two devices and a
    // capacity of 1 give 1, so a full buffer does not tell whether there are more.
    const size_t uCount = InjectedError(__func__) ? 0 : std::min<size_t>(uCapacity, indices.size());
    std::copy_n(indices.begin(), uCount, puIndices);
    return static_cast<uint32_t>(uCount);
}

ZOLSRV_ERROR ZOLSRVConnectionCreateDevice(ZOLSRV_CONNECTION* phConnection, uint32_t uIndex, uint32_t)
{
    // The index is looked up as a value, not used as a position: with devices {0, 3}, index 3
    // connects and index 1 is refused.
    if (std::ranges::count(TheMachine().deviceIndices, uIndex) == 0)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    return CreateHandle(__func__, phConnection);
}

ZOLSRV_ERROR ZOLSRVDisconnect(ZOLSRV_CONNECTION hConnection)
{
    return DestroyHandle(__func__, hConnection);
}

bool ZOLCheckConnectionFlag(ZOLSRV_CONNECTION, uint32_t uFlag)
{
    return uFlag == kConnectionHasGttMemory && TheMachine().auPoolSizes[kGttPool] != 0;
}

CacheCoherency ZOLSRVGetCacheCoherencySupport(ZOLSRV_CONNECTION)
{
    return TheMachine().eCoherency;
}

SVMSupport ZOLSRVGetSVMAllocationSupport(ZOLSRV_CONNECTION)
{
    return TheMachine().eSVMSupport;
}

ZOLSRV_ERROR ZOLSRVGetDevClockSpeed(ZOLSRV_CONNECTION, uint32_t* puHertz)
{
    *puHertz = kClockHertz;
    return InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR ZOLSRVGetMultiCoreInfo(ZOLSRV_CONNECTION, uint32_t uCapacity, uint32_t* puCoreCount, uint64_t* puCoreCaps)
{
    if (const ZOLSRV_ERROR eError = InjectedErrorIfNamed(__func__))
        return eError;
    *puCoreCount = TheMachine().uCoreCount;
    // Callers may pass null to learn only the core count, which is reported in full even above the
    // capacity. With capacity 4 and 2 cores, two entries are zeroed and the rest stay untouched.
    if (puCoreCaps)
        std::fill_n(puCoreCaps, std::min(uCapacity, *puCoreCount), 0);
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVDevVarContextCreate(ZOLSRV_CONNECTION, ZOLSRV_DEVVAR_CONTEXT* phContext)
{
    return CreateHandle(__func__, phContext);
}

void ZOLSRVDevVarContextDestroy(ZOLSRV_DEVVAR_CONTEXT hContext)
{
    DestroyHandle(__func__, hContext);
}

ZOLSRV_ERROR ZOLSRVDevVarAlloc(ZOLSRV_DEVVAR_CONTEXT, ZOLSRV_DEVVAR* phVar, uint32_t uInitialValue, const char*)
{
    return CreateHandle(__func__, phVar, uInitialValue);
}

void ZOLSRVDevVarFree(ZOLSRV_DEVVAR hVar)
{
    DestroyHandle(__func__, hVar);
}

uint32_t ZOLSRVDevVarGet(ZOLSRV_DEVVAR hVar)
{
    return hVar->uValue;
}

void sim::WriteDevVar(ZOLSRV_DEVVAR hVar, uint32_t uValue)
{
    hVar->uValue = uValue;
}

void sim::SetDeviceError(uint32_t uReason)
{
    g_uDeviceError = uReason;
}

// Reading consumes the error: the exchange leaves 0 behind, so of two callers only one gets a
// given reason. A second SetDeviceError before the read replaces the first.
ZOLSRV_ERROR TYXGetLastDeviceError(ZOLSRV_CONNECTION, uint32_t* puReason)
{
    *puReason = g_uDeviceError.exchange(0);
    return ZOLSRV_OK;
}

ZOLSRV_ERROR TYXInvalidateFBSCTable(ZOLSRV_MEM_CONTEXT, uint64_t, bool)
{
    // The device reads the table itself at every use, so there is no cache to invalidate.
    return InjectedErrorIfNamed(__func__);
}
