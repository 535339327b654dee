/*
 * Sends the client events that mark the start and end of API calls. The two bracket functions
 * share WriteBracket, which picks a device, tests its switch bit and fills the text, while
 * OCL_WriteTraceEndEvent appends raw bytes to an event with no text. The first path reads the kick
 * counter under the global mutex; the second gets it from its caller.
 */
#include "opencl/core/api_trace.h"

#include <cstdio>
#include <vector>

#include "opencl/core/global_context.h"
#include "platform/services/trace.h"

namespace {

constexpr uint32_t kStartEventType = 97;
constexpr uint32_t kEndEventType = 98;

OCL_APITraceEvent MakeEvent(TraceId eId, uint32_t uObjectId, uint32_t uKickCounter)
{
    // The fields left out, szText among them, become zero, so an event without text carries an
    // empty string.
    return {.uObjectId = uObjectId, .uThreadId = ZOLSRVGetCurrentThreadID(), .uKickCounter = uKickCounter, .eId = eId};
}

void WriteBracket(uint32_t uSwitchBit, uint32_t uEventType, TraceId eId, OCL_TracedObject sObject,
                  const char* pszPrefix, const char* pszName)
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc)
        return;
    const OCL_Device& sDevice = sObject.psDevice ? *sObject.psDevice : gc->asPlatforms.front().sDevice;
    if (!(sDevice.uTraceSwitch & uSwitchBit))
        return;

    const ScopedLock lock(gc->sGlobalMutex);
    OCL_APITraceEvent sEvent = MakeEvent(eId, sObject.uId, gc->uKickCounter);
    // Long names are cut: 40 bytes less the NUL and the nine characters of "Starting:" leave room
    // for 30.
    std::snprintf(sEvent.szText, sizeof(sEvent.szText), "%s%s", pszPrefix, pszName);
    ZOLSRVWriteClientEvent(sDevice.hConnection, uEventType, &sEvent, sizeof(sEvent));
}

} // namespace

void OCL_TraceAPIStart(TraceId eId, OCL_TracedObject sObject, const char* pszName)
{
    WriteBracket(kTraceStartEvents, kStartEventType, eId, sObject, "Starting:", pszName);
}

void OCL_TraceAPIEnd(TraceId eId, OCL_TracedObject sObject)
{
    WriteBracket(kTraceEndEvents, kEndEventType, eId, sObject, "Ending:", "");
}

void OCL_WriteTraceEndEvent(const OCL_Device& sDevice, TraceId eId, uint32_t uObjectId, uint32_t uKickCounter,
                            std::span<const std::byte> payload)
{
    // The trace never changes behaviour, so an event that finds no memory is dropped.
    std::vector<std::byte> record;
    if (!(sDevice.uTraceSwitch & kTraceEndEvents) ||
        !TryAllocating([&] { record.resize(sizeof(OCL_APITraceEvent) + payload.size()); }))
        return;

    // The payload follows at byte 64, so a kick with n = 2 (12 bytes) makes a record of 76 bytes.
    StoreUnaligned(record.data(), MakeEvent(eId, uObjectId, uKickCounter));
    std::copy(payload.begin(), payload.end(), record.begin() + sizeof(OCL_APITraceEvent));
    ZOLSRVWriteClientEvent(sDevice.hConnection, kEndEventType, record.data(), static_cast<uint32_t>(record.size()));
}
