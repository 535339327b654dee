// How the parts of the stand-in report what a real platform would not survive, and fail when a test asks them to.
#pragma once

#include "platform/services/types.h"

#include <string>

namespace sim {

// Thrown by device work that meets an unmapped address or an unknown word; the job's queue reports it.
struct DeviceFault {
    std::string what;
};
[[noreturn]] void ThrowFault(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

void ReportFault(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The first thing that a platform function which can fail does, with __func__: the error to answer, or ZOLSRV_OK.
ZOLSRV_ERROR InjectedError(const char* pszFunction, ZOLSRV_ERROR eUsual = ZOLSRV_ERROR_OUT_OF_MEMORY);
// The same for waits, closes and queries, which fail only when a test names them.
ZOLSRV_ERROR InjectedErrorIfNamed(const char* pszFunction, ZOLSRV_ERROR eUsual = ZOLSRV_ERROR_INVALID_PARAMS);

enum class Counted { Allocation, Mapping, Fence, Timeline, Mutex, OtherHandle };
void CountLive(Counted eWhat, int iChange);

} // namespace sim
