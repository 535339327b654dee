// The road that every enqueue takes. Until Submit the command is known to the calling thread alone, and leaving the
// scope, by an error return or an exception, undoes it.
//
//     OCL_Enqueue enqueue;
//     if (const cl_int err = OCL_SetupEventsAndCommandQueues(enqueue, queue, type, executor, waitList))
//         return err;
//     enqueue->CreatePayload<OCL_CopyRegion>() = region;
//     if (!OCL_AddCommandMemObject(*enqueue, buffer))
//         return CL_OUT_OF_RESOURCES;
//     return enqueue.Submit(phEvent, OCL_Blocking::Yes);
#pragma once

#include "opencl/commands/event.h"
#include "opencl/commands/queue.h"

using OCL_WaitList = std::span<const cl_event>;

enum class OCL_Blocking : bool { No, Yes };

class OCL_Enqueue {
public:
    OCL_Enqueue() = default;
    OCL_Enqueue(const OCL_Enqueue&) = delete;
    OCL_Enqueue& operator=(const OCL_Enqueue&) = delete;
    ~OCL_Enqueue();

    OCL_Command& operator*() const { return *m_event->psCommand; }
    OCL_Command* operator->() const { return m_event->psCommand.get(); }
    OCL_Event& Event() const { return *m_event; }

    // Adds the command to its queue, hands the event out if it is wanted, and answers the status of the wait if there
    // is one. The payload belongs to the worker from here on.
    cl_int Submit(cl_event* phEvent, OCL_Blocking eBlocking = OCL_Blocking::No);

    // True when Submit got as far as the queue, so that the command runs whatever the wait answered.
    bool IsQueued() const { return m_bQueued; }

private:
    friend cl_int OCL_SetupEventsAndCommandQueues(OCL_Enqueue&, OCL_CommandQueue&, cl_command_type, OCL_Executor,
                                                  OCL_WaitList);

    cl_int AddToQueue();

    OCL_EventRef m_event;
    OCL_CommandHold m_hold;
    bool m_bHasWaitList = false;
    bool m_bQueued = false;
};

// Makes the command and its event, and links it to a wait list that the caller has validated.
cl_int OCL_SetupEventsAndCommandQueues(OCL_Enqueue& enqueue, OCL_CommandQueue& sQueue, cl_command_type eType,
                                       OCL_Executor pfnExecutor, OCL_WaitList waitList);
