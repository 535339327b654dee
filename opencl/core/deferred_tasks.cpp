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

ZOLSRV_ERROR OCL_TaskContext::Submit(ZOLSRVTaskFunction pfnTask, void* pvData, const char* pszName,
                                     TaskOrder eOrder) const
{
    const ZOLSRV_TASK_CONTEXT hContext = m_hContext;
    if (!hContext)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    return ZOLSRVQueueOneTimeDeferredTask(hContext, m_hConnection, pfnTask, pvData, eOrder, TaskPriority::Normal,
                                          m_hEvent, pszName);
}

ZOLSRV_ERROR OCL_TaskContext::Flush(uint32_t uTimeoutMs) const
{
    return m_hContext ? ZOLSRVFlushTaskContext(m_hContext, m_hConnection, uTimeoutMs) : ZOLSRV_OK;
}

void OCL_TaskContext::FlushAndReport(const char* pszCaller) const
{
    if (const ZOLSRV_ERROR eError = Flush())
        NJ_ERROR("%s: Failed to flush task context: %s", pszCaller, ZOLSRVGetErrorString(eError));
}

void OCL_TaskContext::Release(const char* pszCaller)
{
    if (!m_hContext)
        return;

    // The last tasks may queue more, so the handle stays until they have run.
    const ZOLSRV_ERROR eError = ZOLSRVReleaseTaskContext(m_hContext);
    m_hContext = nullptr;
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
