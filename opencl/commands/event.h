// Events and their status machine. A status only falls, and a negative one is final.
//
// Who sets each status: the enqueuing thread CL_QUEUED, the flushing thread CL_SUBMITTED (before it hands the command
// to the worker), and CL_RUNNING once everything that the command waits for has completed: for most commands their
// executor at its start on the worker, which has waited for that; for a kicked launch or marker, which the GPU orders
// behind what it waits for, the kick when that has completed already, and otherwise the kick's watchdog when it has.
// The end comes from the worker, a watchdog or, for a user event (CL_SUBMITTED when made), the application. Each change
// is made under the event's state mutex, where its profiling time is taken and its callbacks are then launched: a
// callback, and a query in it, never sees an earlier status than the one it was called for, each callback is launched
// once, and no command starts before the end of a command that it waits for. Callbacks run later on the callback task
// context, never on the thread that changed the status.
//
// Lock order: a device's kick mutex, a queue's mutex, a command's mutex, one event's state mutex, one event's wait
// mutex. An event is ended with no lock held at all, because that prints, frees objects and fails other events.
#pragma once

#include "opencl/commands/command.h"
#include "opencl/commands/sync_object.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <span>

inline constexpr cl_int kEventCreated = 0x7FFFFFFF;
inline constexpr cl_int kEventFaulted = -1;
inline constexpr cl_int kEventCancelled = -100;

using OCL_EventCallbackFunction = void(CL_CALLBACK*)(cl_event hEvent, cl_int iStatus, void* pvUserData);

struct OCL_EventCallback {
    OCL_EventCallbackFunction pfnNotify;
    void* pvUserData;
};

// Made when the callback is registered, so that reaching its status needs no memory to call it. The event, status and
// link are set when it is launched; from then on it belongs to the launched callbacks of the global context.
struct OCL_EventCallbackRecord {
    cl_int iAwaited; // CL_COMPLETE, CL_RUNNING or CL_SUBMITTED
    OCL_EventCallback sCallback;
    cl_int iStatus = 0;
    OCL_EventRef event;
    OCL_EventCallbackRecord* psNextLaunched = nullptr;
};
using OCL_RegisteredCallback = std::unique_ptr<OCL_EventCallbackRecord>;

// The events of one kick share its update fence.
using OCL_SharedFence = std::shared_ptr<const OCL_Fence>;

struct OCL_Event : _cl_event {
    cl_int Status() const { return iStatus.load(std::memory_order_acquire); }
    bool HasEnded() const { return Status() <= CL_COMPLETE; }

    OCL_Context* psContext = nullptr;
    std::unique_ptr<OCL_Command> psCommand;
    OCL_RefCount sRefCount;
    bool bReturned = false;
    std::atomic<bool> bGPUSignalled = false; // the hardware, not the worker, says when the command is done
    OCL_SyncObjectSlot sSyncObject;
    std::atomic<cl_int> iStatus = kEventCreated;
    std::atomic<uint32_t> uFaultReason = 0;

    Mutex hStateMutex; // guards changes of the status, and the fields from here to the wait mutex
    std::vector<OCL_EventRef> asDependents;
    std::vector<OCL_RegisteredCallback> asCallbacks; // in the order of registration
    OCL_SharedFence psFence;
    OCL_Timeline sTimeline;                        // user events and commands of out-of-order queues
    std::array<cl_ulong, CL_QUEUED + 1> auTimes{}; // nanoseconds, by the status that was reached

    std::mutex sWaitMutex;
    std::condition_variable sWaitCondition;
    uint32_t uWakeUps = 0; // counts changes of this event and of those it waits for

    OCL_Event* psNextEnded = nullptr; // links the events that one failure has ended and that still need cleaning up
};

// The new event holds one reference, which is the command's own and goes when the event ends. Null on failure.
OCL_Event* OCL_CreateEvent(OCL_Context& sContext, std::unique_ptr<OCL_Command> psCommand);

// False when the event was already at or past that status. The caller holds a reference.
bool OCL_SetEventStatus(OCL_Event& sEvent, cl_int iStatus);

inline void OCL_SetCommandRunning(OCL_Command& sCommand)
{
    OCL_SetEventStatus(*sCommand.psEvent, CL_RUNNING);
}

// The executor of a command whose whole effect is the worker's wait before it.
inline cl_int OCL_ExecuteNothing(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    return CL_SUCCESS;
}

// Like OCL_SetEventStatus for a final status, except that it leaves a completed event alone.
bool OCL_EndEvent(OCL_Event& sEvent, cl_int iStatus);

// Lets the workers of the commands that wait for this event look again.
void OCL_WakeDependents(OCL_Event& sEvent);

// Null when the event has no fence, which is so once it has ended.
OCL_SharedFence OCL_GetEventFence(const OCL_Event& sEvent);
void OCL_SetEventFence(OCL_Event& sEvent, OCL_SharedFence psFence);

// Gives a command that the worker will end its software fence. The caller holds the queue's mutex, if there is a queue.
bool OCL_CreateEventFence(OCL_Event& sEvent);

// Gives a launch or marker its sync object, in the queued state.
bool OCL_AllocEventSyncObject(OCL_Event& sEvent);
OCL_SyncObjectState OCL_ReadEventSyncObject(const OCL_Event& sEvent);

// The callback is launched at once when the event has reached that status already. CL_OUT_OF_HOST_MEMORY when its
// record cannot be made; once registered, it is called.
cl_int OCL_AddEventCallback(OCL_Event& sEvent, cl_int iStatus, OCL_EventCallback sCallback);

// The thread function of the callback task context: it calls the launched callbacks that no task has called yet.
ZOLSRV_ERROR OCL_CallLaunchedEventCallbacks(bool bStop);

bool OCL_IsEventValid(cl_event hEvent);
cl_int OCL_ValidateEventWaitList(const OCL_CommandQueue& sQueue, const cl_event* phEvents, cl_uint uCount);

// Flushes the events' queues and waits for every one to end.
cl_int OCL_WaitForEventList(std::span<const OCL_EventRef> events);

// The thread function of the events task context.
ZOLSRV_ERROR OCL_FreeUnusedEvents(bool bStop);
