/*
 * Gathers printed messages and client events so that a test can take them later. Both lists live
 * in one Output under its mutex, while the event filters are separate atomics that are read
 * without that lock. Messages go to standard error until CaptureMessages is called, and after that
 * into the list that TakeMessages empties. Client events need no such switch and are kept from the
 * start.
 */
#include "sim/services/debug.h"

#include "common/services/host_memory.h"
#include "platform/flags.h"
#include "platform/services/debug.h"
#include "sim/services/control.h"
#include "sim/services/immortal.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace sim {
namespace {

struct Output {
    std::mutex mutex;
    bool bCapturing = false;
    std::vector<std::string> messages;
    std::vector<ClientEvent> events;
};

// GL must keep the highest value in EventClass, since its value plus one sizes the array. All
// filters start at zero.
std::atomic<uint32_t> g_auEventFilters[ToUnderlying(EventClass::GL) + 1];

} // namespace

// Formatting uses up args, so the caller must not read on from it and still has to call va_end.
std::string FormatText(const char* pszFormat, va_list args)
{
    char szText[kMessageSize];
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    return szText;
}

void CaptureMessages()
{
    Output& output = Immortal<Output>();
    const std::lock_guard lock(output.mutex);
    output.bCapturing = true;
}

std::vector<std::string> TakeMessages()
{
    Output& output = Immortal<Output>();
    const std::lock_guard lock(output.mutex);
    // Empties the list but leaves capturing on, so later messages gather for the next call.
    return std::exchange(output.messages, {});
}

void SetClientEventFilter(EventClass eClass, uint32_t uFilter)
{
    g_auEventFilters[ToUnderlying(eClass)] = uFilter;
}

std::vector<ClientEvent> TakeClientEvents()
{
    Output& output = Immortal<Output>();
    const std::lock_guard lock(output.mutex);
    return std::exchange(output.events, {});
}

} // namespace sim

using namespace sim;

void ZOLSRVDebugPrintf(DebugLevel eLevel, const char*, uint32_t, const char* pszFormat, ...)
{
    char szText[kMessageSize];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);

    // A message that finds no room in the capture is lost, as a full log would lose it.
    Output& output = Immortal<Output>();
    // The text is formatted before this point, so other threads wait only for an append or a
    // print.
    const std::lock_guard lock(output.mutex);
    if (output.bCapturing) {
        std::ignore = TryAllocating([&] { output.messages.emplace_back(szText); });
        return;
    }
    // Any level other than Fatal and Error is labelled a warning.
    const char* pszLevel = eLevel == DebugLevel::Fatal ? "fatal" : eLevel == DebugLevel::Error ? "error" : "warning";
    std::fprintf(stderr, "NJ %s: %s\n", pszLevel, szText);
}

const char* ZOLSRVGetErrorString(ZOLSRV_ERROR eError)
{
    switch (eError) {
    case ZOLSRV_OK: return "no error";
    case ZOLSRV_ERROR_OUT_OF_MEMORY: return "out of memory";
    case ZOLSRV_ERROR_INVALID_PARAMS: return "invalid parameters";
    case ZOLSRV_ERROR_NOT_SUPPORTED: return "not supported";
    case ZOLSRV_ERROR_TIMEOUT: return "timed out";
    case ZOLSRV_ERROR_RETRY: return "try again";
    case ZOLSRV_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case ZOLSRV_ERROR_RESOURCES_BUSY: return "resources busy";
    default: return "unknown error";
    }
}

uint32_t ZOLSRVGetClientEventFilter(ZOLSRV_CONNECTION, EventClass eClass)
{
    // Relaxed order is enough because the filter stands alone and publishes no other data.
    return g_auEventFilters[ToUnderlying(eClass)].load(std::memory_order_relaxed);
}

void ZOLSRVWriteClientEvent(ZOLSRV_CONNECTION, uint32_t uEventId, const void* pvData, uint32_t uSize)
{
    const auto* puData = static_cast<const uint8_t*>(pvData);
    Output& output = Immortal<Output>();
    const std::lock_guard lock(output.mutex);
    // The bytes are copied here, so the caller may reuse its buffer afterwards. The filter is not
    // consulted: an event is stored whatever SetClientEventFilter last set.
    std::ignore = TryAllocating([&] { output.events.push_back({uEventId, {puData, puData + uSize}}); });
}

void ZOLSRVClientEvent(DriverEvent, ZOLSRV_CONNECTION, void*)
{
    ZOLSRVDebugPrintf(DebugLevel::Warning, "", 0, "A wait for the GPU timed out");
}
