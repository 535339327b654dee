// Counted records behind the handles that need no more than making and freeing.
#pragma once

#include "sim/services/faults.h"
#include "sim/services/threads.h"

namespace sim {

// An injected error comes before the allocation, so that refusal leaves *phHandle untouched. The
// count rises only once the record exists.
template <typename Record, typename... Args>
ZOLSRV_ERROR CreateHandle(const char* pszFunction, Record** phHandle, Args... args)
{
    if (const ZOLSRV_ERROR eError = InjectedError(pszFunction))
        return eError;
    return AnswerShortage([&] {
        *phHandle = new Record{args...};
        CountLive(Counted::OtherHandle, 1);
        return ZOLSRV_OK;
    });
}

// The record is already freed when an injected error is returned, so the caller must not destroy
// the handle again after that error.
template <typename Record>
ZOLSRV_ERROR DestroyHandle(const char* pszFunction, Record* hHandle)
{
    if (!hHandle) {
        ReportFault("%s: null handle", pszFunction);
        return ZOLSRV_ERROR_INVALID_PARAMS;
    }
    delete hHandle;
    CountLive(Counted::OtherHandle, -1);
    return InjectedErrorIfNamed(pszFunction);
}

} // namespace sim
