// The stream of client events that performance tools read.
#pragma once

#include "platform/services/types.h"

// Each class has a filter word; event N is wanted when bit N % 32 of it is set.
enum class EventClass : uint32_t { None = 0, Sync = 1, EGL = 2, GLES = 3, OpenCL = 4, Vulkan = 5, GL = 6 };

enum class DriverEvent : uint32_t { WaitTimedOut = 0 };

extern "C" {
uint32_t ZOLSRVGetClientEventFilter(ZOLSRV_CONNECTION hConnection, EventClass eClass);
void ZOLSRVWriteClientEvent(ZOLSRV_CONNECTION hConnection, uint32_t uEventId, const void* pvData, uint32_t uSize);
void ZOLSRVClientEvent(DriverEvent eEvent, ZOLSRV_CONNECTION hConnection, void* pvData);
}
