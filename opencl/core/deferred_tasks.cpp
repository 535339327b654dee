#include "opencl/core/deferred_tasks.h"

#include "opencl/core/global_context.h"

bool OCL_TaskContext::Create(ZOLSRV_CONNECTION hConnection, const ZOLSRVTaskThreadInfo* psThread)
{
    m_hConnection = hConnection;
    ZOLSRV_TASK_CONTEXT hContext = nullptr;
    if (ZOLSRVCreateTaskContext(&hContext, psThread) != ZOLSRV_OK)
        return false;
    m_hContext = hContext;
    return ZOLSRVAcquireGlobalEventHandle(hConnection, &m_hEvent) == ZOLSRV_OK;
}

template <typename Call>
ZOLSRV_ERROR OCL_TaskContext::UseHandle(ZOLSRV_ERROR eWithout, Call call) const
{
    // The count goes up before the handle is read, and a release clears the handle before it reads the count, so
    // either this call finds no handle or the release waits for it.
    ++m_uCallsUnderWay;
    const ZOLSRV_TASK_CONTEXT hContext = m_hContext;
    const ZOLSRV_ERROR eError = hContext ? call(hContext) : eWithout;
    if (--m_uCallsUnderWay == 0)
        m_uCallsUnderWay.notify_all();
    return eError;
}

ZOLSRV_ERROR OCL_TaskContext::Submit(ZOLSRVTaskFunction pfnTask, void* pvData, const char* pszName,
                                     TaskOrder eOrder) const
{
    return UseHandle(ZOLSRV_ERROR_INVALID_PARAMS, [&](ZOLSRV_TASK_CONTEXT hContext) {
        return ZOLSRVQueueOneTimeDeferredTask(hContext, m_hConnection, pfnTask, pvData, eOrder, TaskPriority::Normal,
                                              m_hEvent, pszName);
    });
}

ZOLSRV_ERROR OCL_TaskContext::Flush(uint32_t uTimeoutMs) const
{
    return UseHandle(ZOLSRV_OK, [&](ZOLSRV_TASK_CONTEXT hContext) {
        return ZOLSRVFlushTaskContext(hContext, m_hConnection, uTimeoutMs);
    });
}

void OCL_TaskContext::FlushAndReport(const char* pszCaller) const
{
    if (const ZOLSRV_ERROR eError = Flush())
        NJ_ERROR("%s: Failed to flush task context: %s", pszCaller, ZOLSRVGetErrorString(eError));
}

void OCL_TaskContext::Release(const char* pszCaller)
{
    // A queue worker can still run at exit and queue a watchdog or a free here. From now on it finds no handle, and a
    // call that found one ends before the services take the context away. The tasks that the last ones queue were
    // run by the flush that comes before every release; what the services run while they release it falls back to
    // what callers do without a task context.
    const ZOLSRV_TASK_CONTEXT hContext = m_hContext.exchange(nullptr);
    if (!hContext)
        return;
    for (uint32_t uCalls = m_uCallsUnderWay; uCalls != 0; uCalls = m_uCallsUnderWay)
        m_uCallsUnderWay.wait(uCalls);

    const ZOLSRV_ERROR eError = ZOLSRVReleaseTaskContext(hContext);
    if (eError != ZOLSRV_OK) {
        if (eError != ZOLSRV_ERROR_TASK_CONTEXT_IN_USE)
            NJ_ERROR("%s: Failed to destroy task contexts: %s", pszCaller, ZOLSRVGetErrorString(eError));
        return;
    }
    if (!m_hEvent)
        return;
    if (const ZOLSRV_ERROR eEventError = ZOLSRVReleaseGlobalEventHandle(m_hConnection, m_hEvent))
        NJ_ERROR("%s: Failed to release global event handle: %s", pszCaller, ZOLSRVGetErrorString(eEventError));
}

bool OCL_QueueGlobalTask(OCL_TaskContextIndex eIndex, ZOLSRVTaskFunction pfnTask, void* pvData, const char* pszName)
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    return gc && gc->TaskContext(eIndex).Queue(pfnTask, pvData, pszName);
}

cl_int OCL_QueueFreeUnusedObject(void* pvObject, ZOLSRVTaskFunction pfnFree, OCL_TaskContextIndex eIndex)
{
    // Nobody holds the object any more, so a free that stays refused leaks it and keeps its context alive.
    constexpr uint32_t kAttempts = 3;
    for (uint32_t uAttempt = 0; uAttempt < kAttempts; ++uAttempt) {
        if (OCL_QueueGlobalTask(eIndex, pfnFree, pvObject, "Free Unused Object"))
            return CL_SUCCESS;
    }
    return CL_OUT_OF_RESOURCES;
}

ZOLSRV_ERROR OCL_RetryUnlessExiting()
{
    const OCL_GlobalContext* gc = OCL_GetGlobalContext();
    return gc && gc->bExiting ? ZOLSRV_OK : ZOLSRV_ERROR_RETRY;
}

void OCL_WaitForDeferredContexts()
{
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc)
        return;

    // Every other context feeds the frees, so theirs comes last.
    const auto forEachContext = [&](auto action) {
        for (auto it = gc->asTaskContexts.rbegin(); it != gc->asTaskContexts.rend(); ++it)
            action(*it);
    };

    // A queue's worker that still runs a command may hold back a free that retries, so after any worker has finished
    // the contexts are flushed again. A worker that waits for an event is not waited for.
    ZOLSRV_ERROR eLastFlush = ZOLSRV_OK;
    for (;;) {
        const uint64_t uFinished = gc->sRunningWorkers.FinishedCount();
        forEachContext([&](OCL_TaskContext& sTasks) { eLastFlush = sTasks.Flush(); });
        if (eLastFlush != ZOLSRV_ERROR_TIMEOUT || gc->sRunningWorkers.WaitUntilNoneRuns() == uFinished)
            break;
    }
    gc->bExiting = true;
    if (eLastFlush == ZOLSRV_ERROR_TIMEOUT)
        forEachContext([](OCL_TaskContext& sTasks) { sTasks.Flush(0); });
    forEachContext([](OCL_TaskContext& sTasks) { sTasks.Release("OCL_WaitForDeferredContexts"); });
}
