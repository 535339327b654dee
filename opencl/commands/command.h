// The record of one enqueued command. Its event owns it, so a reference on the event keeps both. The enqueuing thread
// fills it in; from the moment it joins its queue only the worker writes to it, except where a field says otherwise.
#pragma once

#include "common/services/host_memory.h"
#include "common/services/intrusive_list.h"
#include "common/services/mutex.h"
#include "opencl/commands/fence_handle.h"
#include "opencl/core/objects.h"
#include "opencl/core/ref_count.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct OCL_Command;

inline constexpr cl_command_type CL_COMMAND_ACQUIRE_GRALLOC_OBJECTS_QAV = 0x40D2;
inline constexpr cl_command_type CL_COMMAND_RELEASE_GRALLOC_OBJECTS_QAV = 0x40D3;
inline constexpr cl_command_type CL_COMMAND_WAIT_FOR_EVENTS_QAV = 0x7FFFFFFF;

// Runs on the queue's worker once the command's turn has come. A negative answer becomes the event's status.
using OCL_Executor = cl_int (*)(OCL_Command& sCommand);

// Holds a payload of any type.
struct OCL_CommandPayload {
    virtual ~OCL_CommandPayload() = default;
};

template <typename T>
struct OCL_TypedPayload final : OCL_CommandPayload {
    T sValue{};
};

// Logs, and throws std::bad_alloc.
[[noreturn]] void OCL_ThrowPayloadFailure();

void OCL_DropReference(OCL_Event& sEvent);
using OCL_EventRef = OCL_Ref<OCL_Event>;

struct OCL_Command {
    OCL_Command(OCL_CommandQueue* psOwner, cl_command_type eCommandType);
    ~OCL_Command();

    template <typename T>
    T& CreatePayload()
    {
        psPayload = TryNew<OCL_TypedPayload<T>>();
        if (!psPayload)
            OCL_ThrowPayloadFailure();
        return Payload<T>();
    }

    template <typename T>
    T& Payload() const
    {
        return static_cast<OCL_TypedPayload<T>&>(*psPayload).sValue;
    }

    OCL_CommandQueue* const psQueue; // null for a user event
    OCL_Event* psEvent = nullptr;
    std::atomic<cl_command_type> eType; // a launch is renamed to a task after it was enqueued
    OCL_Executor pfnExecutor = nullptr;
    bool bGPUCommand = false; // a kernel launch
    uint32_t uJobId = 0;      // of a launch, in the client events

    // These two go when the command has ended and neither a worker nor the GPU uses them; so do the references that
    // a payload holds.
    std::unique_ptr<OCL_CommandPayload> psPayload;
    std::vector<OCL_Ref<OCL_MemObject>> asUsedMemObjects;
    // A second reference on each memory object, which lasts as long as the event.
    std::vector<OCL_Ref<OCL_MemObject>> asMemObjects;

    Mutex hMutex; // guards asAwaitedEvents
    std::vector<OCL_EventRef> asAwaitedEvents;

    // Guarded by the queue's mutex.
    ListLink<OCL_Command> sQueueLink;
    ListLink<OCL_Command> sFlushLink;
    std::optional<uint64_t> uTimelinePoint;

    bool bKickAfter = false; // it closes a batch
    bool bHasWaited = false; // the worker has found it blocked
    OCL_Fence sTransferFence;
    std::atomic<bool> bSubmitted = false; // its work is in a control stream or on the transfer queue
    std::atomic<uint32_t> uKickNumber = 0;
    std::atomic<uint32_t> uCoreMask = 0;
    std::atomic<uint32_t> uUsers = 1; // one until the event ends, and one for each OCL_CommandHold
};

// Keeps a command's event, payload and memory while a task or the GPU works on them, however the event ends meanwhile.
// Dropping one can free objects, so no lock may be held then.
class OCL_CommandHold {
public:
    OCL_CommandHold() = default;
    // The command must not have ended, or be held already.
    explicit OCL_CommandHold(OCL_Command& sCommand);
    OCL_CommandHold(OCL_CommandHold&&) = default;
    OCL_CommandHold& operator=(OCL_CommandHold&& other) noexcept;
    ~OCL_CommandHold();

    // For a hold that travels as the argument of a deferred task.
    OCL_Command* Detach();
    static OCL_CommandHold Adopt(OCL_Command& sCommand);

    OCL_Command& operator*() const;
    OCL_Command* operator->() const { return &**this; }
    explicit operator bool() const { return static_cast<bool>(m_event); }

private:
    OCL_EventRef m_event;
};

// Drops one of uUsers; the last one releases the payload and the memory.
void OCL_DropCommandUser(OCL_Command& sCommand);

const char* OCL_GetCommandTypeName(const OCL_Command* psCommand);

// A launch or marker that the GPU ends through a sync object, and other GPU work, which a native fence ends.
bool OCL_IsSyncObjectCommand(const OCL_Command& sCommand);
bool OCL_IsFenceCompletedCommand(const OCL_Command& sCommand);

// False when the host is out of memory.
[[nodiscard]] bool OCL_AddCommandMemObject(OCL_Command& sCommand, OCL_MemObject& sMem);

// The new command, which has not joined its queue yet, waits for the earlier one and fails with it.
void OCL_AddMemObjectDependency(OCL_Command& sEarlier, OCL_Command& sNew);

// A copy of the list, which is empty once the command has ended.
std::vector<OCL_EventRef> OCL_GetAwaitedEvents(const OCL_Command& sCommand);

// An executor hands over the update fence of the last transfer that it queued without waiting. When the executor
// returns, the fence becomes the event's and the transfer-queue watchdog ends the command.
inline void OCL_SetTransferFence(OCL_Command& sCommand, OCL_Fence sFence)
{
    sCommand.sTransferFence = std::move(sFence);
}
