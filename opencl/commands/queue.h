// Command queues. A queue's mutex guards its lists and its timeline; it is never held while a command runs.
#pragma once

#include "opencl/commands/command.h"
#include "opencl/commands/ordered_timeline.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/deferred_tasks.h"
#include "opencl/core/object_mutex.h"

struct OCL_KickTracker;

inline constexpr cl_queue_properties CL_QUEUE_KERNEL_BATCHING_QAV = 0x41E7;
inline constexpr cl_queue_properties CL_QUEUE_THREAD_POOL_QAV = 0x41EC;

// Selects one of the device's kick trackers.
enum class OCL_QueuePriority : uint32_t { Default, Realtime, High, Medium, Low };

struct OCL_CommandQueue : _cl_command_queue {
    static constexpr uint32_t kDefaultSize = 20480;
    static constexpr uint32_t kMaxSize = 65536;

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
    std::atomic<bool> bBatching = true; // the launches of one flush share a kick
    bool bThreadPool = true;            // commands run on the queue's task context, not on the thread that flushes

    OCL_KickTracker* psKickTracker = nullptr;
    OCL_TaskContext sTaskContext;          // host queues only
    std::atomic<size_t> uLiveCommands = 0; // made and not yet freed; they keep the queue

    OCL_Mutex hMutex;
    IntrusiveList<OCL_Command, &OCL_Command::sQueueLink> sCommands; // not yet ended
    IntrusiveList<OCL_Command, &OCL_Command::sFlushLink> sQueued;   // not yet flushed; each carries a hold
    uint32_t uQueuedCount = 0;
    bool bFlushing = false;
    std::vector<OCL_Command*> apsBarriers; // not yet ended
    OCL_OrderedTimeline sTimeline;         // in-order queues only
};

void OCL_DropReference(OCL_CommandQueue& sQueue);

// Logs why a handle is refused.
bool OCL_IsCommandQueueValid(cl_command_queue hQueue);

// The same, followed by the entry point's own message.
bool OCL_CheckCommandQueue(cl_command_queue hQueue, const char* pszMessage = "Invalid command queue");

// Hands the queued commands to the worker. It cannot fail: a command that no worker takes ends with an error.
void OCL_QueueCommandForFlush(OCL_CommandQueue& sQueue);

cl_int OCL_WaitForQueue(OCL_CommandQueue& sQueue);
