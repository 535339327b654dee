// Task contexts: worker threads that run deferred tasks. The first runs of one context's tasks are in order; a task
// that answers ZOLSRV_ERROR_RETRY is run again later, on another thread.
#pragma once

#include "platform/services/types.h"

using ZOLSRVTaskFunction = ZOLSRV_ERROR (*)(void* pvData);

// The function is called regularly with false, and once with true when the context is released.
struct ZOLSRVTaskThreadInfo {
    ZOLSRV_ERROR (*pfnThread)(bool bStop);
};

enum class TaskOrder : uint32_t { Ordered = 1, Unordered = 2 };
enum class TaskPriority : uint32_t { Normal = 2 };

extern "C" {
ZOLSRV_ERROR ZOLSRVCreateTaskContext(ZOLSRV_TASK_CONTEXT* phContext, const ZOLSRVTaskThreadInfo* psThreadInfo);
// Runs the tasks that have not run yet and gives up those that still ask to run again.
ZOLSRV_ERROR ZOLSRVReleaseTaskContext(ZOLSRV_TASK_CONTEXT hContext);
ZOLSRV_ERROR ZOLSRVQueueOneTimeDeferredTask(ZOLSRV_TASK_CONTEXT hContext, ZOLSRV_CONNECTION hConnection,
                                            ZOLSRVTaskFunction pfnTask, void* pvData, TaskOrder eOrder,
                                            TaskPriority ePriority, ZOLSRV_EVENT hEvent, const char* pszName);
// ZOLSRV_ERROR_TIMEOUT when only tasks remain that keep asking to run again.
ZOLSRV_ERROR ZOLSRVFlushTaskContext(ZOLSRV_TASK_CONTEXT hContext, ZOLSRV_CONNECTION hConnection, uint32_t uTimeoutMs);
}
