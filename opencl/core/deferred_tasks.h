// The library's worker threads, and the frees that run on them. A task answers ZOLSRV_OK when it is done and
// ZOLSRV_ERROR_RETRY to be run again.
#pragma once

#include <atomic>
#include <new>

#include "opencl/core/objects.h"
#include "platform/services/tasks.h"

enum class OCL_TaskContextIndex : uint32_t { DeferredFrees, Events, Recompiles, ProgramBuilds, Watchdogs };
inline constexpr uint32_t kGlobalTaskContextCount = 5;

// A services task context with the global event handle that its tasks wait on. An empty one ignores every call.
class OCL_TaskContext {
public:
    OCL_TaskContext() = default;
    OCL_TaskContext(const OCL_TaskContext&) = delete;
    OCL_TaskContext& operator=(const OCL_TaskContext&) = delete;
    ~OCL_TaskContext() { Release("OCL_TaskContext"); }

    [[nodiscard]] bool Create(ZOLSRV_CONNECTION hConnection, const ZOLSRVTaskThreadInfo* psThread = nullptr);
    ZOLSRV_ERROR Submit(ZOLSRVTaskFunction pfnTask, void* pvData, const char* pszName,
                        TaskOrder eOrder = TaskOrder::Unordered) const;
    [[nodiscard]] bool Queue(ZOLSRVTaskFunction pfnTask, void* pvData, const char* pszName,
                             TaskOrder eOrder = TaskOrder::Unordered) const
    {
        return Submit(pfnTask, pvData, pszName, eOrder) == ZOLSRV_OK;
    }
    ZOLSRV_ERROR Flush(uint32_t uTimeoutMs = kWaitForever) const;

    // Failures are logged under the caller's name.
    void FlushAndReport(const char* pszCaller) const;
    void Release(const char* pszCaller);

    ZOLSRV_EVENT Event() const { return m_hEvent; }

private:
    // Runs call(handle), or answers eWithout once the context is released. A release waits for the calls under way.
    template <typename Call>
    ZOLSRV_ERROR UseHandle(ZOLSRV_ERROR eWithout, Call call) const;

    ZOLSRV_CONNECTION m_hConnection = nullptr;
    std::atomic<ZOLSRV_TASK_CONTEXT> m_hContext = nullptr; // cleared at exit while queue workers may still run
    mutable std::atomic<uint32_t> m_uCallsUnderWay = 0;
    ZOLSRV_EVENT m_hEvent = nullptr;
};

// Turns `ZOLSRV_ERROR Task(T&)` into a task function. A task that runs out of host memory is run again, so it must
// not throw after it has changed anything.
template <auto Task>
inline constexpr ZOLSRVTaskFunction OCL_TaskFunction = nullptr;

template <typename T, ZOLSRV_ERROR (*Task)(T&)>
inline constexpr ZOLSRVTaskFunction OCL_TaskFunction<Task> = [](void* pvData) {
    try {
        return Task(*static_cast<T*>(pvData));
    } catch (const std::bad_alloc&) {
        return ZOLSRV_ERROR_RETRY;
    }
};

// Queues a task on one of the five global task contexts; false without a global context.
[[nodiscard]] bool OCL_QueueGlobalTask(OCL_TaskContextIndex eIndex, ZOLSRVTaskFunction pfnTask, void* pvData,
                                       const char* pszName);

cl_int OCL_QueueFreeUnusedObject(void* pvObject, ZOLSRVTaskFunction pfnFree,
                                 OCL_TaskContextIndex eIndex = OCL_TaskContextIndex::DeferredFrees);

// What the free of an object that is still in use answers: try again, or give up when the process is exiting.
ZOLSRV_ERROR OCL_RetryUnlessExiting();

// Drains and releases the five global task contexts.
void OCL_WaitForDeferredContexts();
