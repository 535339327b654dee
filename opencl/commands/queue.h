// Command queues. A queue's mutex guards its lists and its timeline; it is never held while a command runs.
#pragma once

#include "opencl/commands/command.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/object_mutex.h"

#include <deque>

struct OCL_KickTracker;

inline constexpr cl_queue_properties CL_QUEUE_KERNEL_BATCHING_QAV = 0x41E7;
inline constexpr cl_queue_properties CL_QUEUE_THREAD_POOL_QAV = 0x41EC;

// Selects one of the device's kick trackers.
enum class OCL_QueuePriority : uint32_t { Default, Realtime, High, Medium, Low };

// The software timeline of an in-order queue. Commands can end out of order when one fails, so the timeline moves only
// over a run of points whose commands have all ended.
class OCL_QueueTimeline {
public:
    ZOLSRV_ERROR Create(ZOLSRV_CONNECTION hConnection);
    ZOLSRV_ERROR Destroy() { return m_timeline.Reset(); }

    // The fence's point, or nothing on failure.
    std::optional<uint64_t> CreateFence(const char* pszName, OCL_Fence& fence);
    void Retire(uint64_t uPoint);

private:
    OCL_Timeline m_timeline;
    uint64_t m_uFirstOpenPoint = 0;
    std::deque<bool> m_abRetired;
};

struct OCL_CommandQueue : _cl_command_queue {
    static constexpr uint32_t kDefaultSize = 20480;

    bool IsOutOfOrder() const { return uProperties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE; }
    bool IsProfiling() const { return uProperties & CL_QUEUE_PROFILING_ENABLE; }
    bool IsHostQueue() const { return !(uProperties & CL_QUEUE_ON_DEVICE); }

    OCL_RefCount sRefCount;
    OCL_TracedObject sTrace;
    OCL_Context* psContext = nullptr;
    OCL_Device* psDevice = nullptr;
    cl_command_queue_properties uProperties = 0;
    std::vector<cl_queue_properties> auPropertyList; // with its terminator; empty when none was given
    uint32_t uSize = kDefaultSize;
    OCL_QueuePriority ePriority = OCL_QueuePriority::Default;
    bool bBatching = true;   // the launches of one flush share a kick
    bool bThreadPool = true; // commands run on the queue's task context, not on the thread that flushes

    OCL_KickTracker* psKickTracker = nullptr;
    ZOLSRV_TASK_CONTEXT hTaskContext = nullptr;
    ZOLSRV_EVENT hGlobalEvent = nullptr;
    std::atomic<size_t> uLiveCommands = 0; // made and not yet freed; they keep the queue

    OCL_Mutex hMutex;
    IntrusiveList<OCL_Command, &OCL_Command::sQueueLink> sCommands; // not yet ended
    IntrusiveList<OCL_Command, &OCL_Command::sFlushLink> sQueued;   // not yet flushed; each carries a hold
    uint32_t uQueuedCount = 0;
    bool bFlushing = false;
    std::vector<OCL_Command*> apsBarriers; // not yet ended
    OCL_QueueTimeline sTimeline;
};

void OCL_DropReference(OCL_CommandQueue& sQueue);

// Logs why a handle is refused.
bool OCL_IsCommandQueueValid(cl_command_queue hQueue);

// Hands the queued commands to the worker. It cannot fail: a command that no worker takes ends with an error.
void OCL_QueueCommandForFlush(OCL_CommandQueue& sQueue);

cl_int OCL_WaitForQueue(OCL_CommandQueue& sQueue);
