// One in-order queue of the device, with a thread of its own. A job starts when the fences it waits for have signalled
// and the device is not held; when it ends, its fence signals and the global event object wakes.
//
// The queue owns its state, and SyncLock() guards the state's fields; its thread, detached, runs until it has let go of
// the state, which the queue waits for as it is destroyed. Nothing keeps the state alive for a submit that is under
// way, so the queue may be destroyed only once no thread can submit to it any more: a context's queue goes with the
// context, which its owner destroys after its last use. A queue that threads can still reach while the process runs
// its exit handlers is never destroyed (Immortal), and its thread goes on until the process ends.
#pragma once

#include "platform/services/types.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace sim {

// False under NJ_SIM_EXECUTE=0: jobs then complete without drawing, copying or computing.
bool ExecutionEnabled();

class DeviceQueue {
public:
    enum class Hold { Obey, Ignore };

    explicit DeviceQueue(Hold eHold = Hold::Obey);
    // Runs what was submitted, even on a held device, and gives up jobs whose fences nothing can signal in time.
    ~DeviceQueue();

    // The waited handles stay the caller's. Gives a new handle of the job's fence. A DeviceFault or a failed host
    // allocation that the work throws is reported, and the fence signals all the same. When the host has no room for
    // the job or the queue's thread, nothing is queued and the answer is ZOLSRV_ERROR_OUT_OF_MEMORY.
    [[nodiscard]] ZOLSRV_ERROR Submit(std::initializer_list<ZOLSRV_FENCE> waitFor, std::function<void()> work,
                                      ZOLSRV_FENCE* phFence);

    // Starts the queue's thread, which the first job otherwise starts, for a caller that queues two jobs as one.
    [[nodiscard]] ZOLSRV_ERROR Start();

    // The same without a handle.
    [[nodiscard]] ZOLSRV_ERROR Post(std::initializer_list<ZOLSRV_FENCE> waitFor, std::function<void()> work);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The engines that render and copy hold it while their jobs touch device memory, as the hardware serialises their
// accesses: two of them that write one surface, or one that reads what another writes, leave one of the possible
// contents. The host's accesses do not take it, so a missing wait of the driver's still shows.
std::mutex& MemoryBus();

// For handles that the stand-in holds itself; unlike the services' calls, a test cannot fail these.
ZOLSRV_FENCE DupFence(ZOLSRV_FENCE hFence);
void CloseFence(ZOLSRV_FENCE hFence);

} // namespace sim
