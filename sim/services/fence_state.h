// What stands behind fence handles. One lock, SyncLock(), guards all fences, timelines and device queues.
#pragma once

#include "platform/services/types.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

struct Fence {
    ~Fence();

    uint32_t uPendingInputs = 1;
    std::vector<std::shared_ptr<Fence>> dependants;
    std::vector<int> exportedFds;
    std::vector<std::condition_variable*> waiters;
};
using FencePtr = std::shared_ptr<Fence>;

// Null stands for no fence.
inline bool IsSignalled(const FencePtr& fence)
{
    return !fence || fence->uPendingInputs == 0;
}

std::unique_lock<std::mutex> SyncLock();

// These four need the lock.
FencePtr FindFence(ZOLSRV_FENCE hFence, const char* pszCaller);
ZOLSRV_FENCE OpenFenceHandle(FencePtr fence);
void SignalFence(const FencePtr& fence);
void WakeReadyQueues();
// The same without waking the threads that wait for progress: the caller does that with NotifyProgress(), which needs
// no lock, once it has let the lock go.
void SignalFenceQuietly(const FencePtr& fence);
void NotifyProgress();

ZOLSRV_FENCE NewSignalledFence();

// Returns when a fence has signalled since uSeen was last updated, or after the time given.
void WaitForProgress(uint64_t& uSeen, std::chrono::microseconds limit);

} // namespace sim
