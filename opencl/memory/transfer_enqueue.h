// The road that every enqueue of this folder takes once its own arguments have passed their checks. Leaving the scope
// before Submit undoes the command; implicit copies that were queued for it complete on their own.
#pragma once

#include "opencl/commands/enqueue.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/shadow_image.h"

// The arguments that every enqueue has.
struct OCL_EnqueueArgs {
    // The queue is valid in all of these.
    OCL_CommandQueue& Queue() const { return *FromHandle(hQueue); }
    OCL_Context& Context() const { return *Queue().psContext; }
    OCL_WaitListCheck WaitListCheck() const { return {&Queue(), sWaitList}; }
    cl_int CheckWaitList() const { return WaitListCheck()(); }

    cl_command_queue hQueue;
    OCL_WaitListArgs sWaitList;
    cl_event* phEvent;
    cl_bool bBlocking = CL_FALSE;
};

inline cl_int OCL_CheckQueue(cl_command_queue hQueue)
{
    return OCL_IsCommandQueueValid(hQueue) ? CL_SUCCESS : OCL_Refuse(CL_INVALID_COMMAND_QUEUE, "Invalid command queue");
}

// The payload of every read, write, copy and fill.
struct OCL_TransferPayload {
    OCL_CopyRegion sRegion;
    OCL_PendingWrite sWrite;
};

class OCL_TransferEnqueue {
public:
    // The queue and the wait list have been validated. A blocking call first flushes what is already queued.
    explicit OCL_TransferEnqueue(const OCL_EnqueueArgs& sArgs);

    // Before Create: the command uses the object's own storage, so levels that are newer in a shadow are copied back:
    // of an image itself those in the mask, and of the other images on its bytes all of them.
    cl_int UseOwnStorage(OCL_MemObject& sObject, uint32_t uLevelMask);

    // The command keeps the objects alive; null ones are skipped.
    cl_int Create(cl_command_type eType, OCL_Executor pfnExecutor, std::span<OCL_MemObject* const> objects = {});

    template <typename Payload>
    void SetPayload(Payload payload)
    {
        m_enqueue->CreatePayload<Payload>() = std::move(payload);
    }

    OCL_Event& Event() const { return m_enqueue.Event(); }
    cl_int Submit();
    bool IsQueued() const { return m_enqueue.IsQueued(); }

private:
    OCL_EnqueueArgs m_sArgs;
    OCL_ImplicitCopies m_aCopies;
    OCL_Enqueue m_enqueue;
};

// Creates the command of a transfer, and decides whether the transfer queue runs it.
cl_int OCL_CreateTransferCommand(OCL_TransferEnqueue& enqueue, cl_command_type eType, const OCL_CopyRegion& sRegion);

// The whole road for a checked transfer.
cl_int OCL_EnqueueTransfer(const OCL_EnqueueArgs& sArgs, cl_command_type eType, OCL_CopyRegion sRegion);
