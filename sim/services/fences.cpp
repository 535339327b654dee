/*
 * Keeps the table of open fence and timeline handles and carries signals from where they arise to
 * whoever waits. A fence counts its unsignalled inputs; when the count reaches zero it writes to
 * its exported descriptors, wakes its waiting threads and counts down the fences merged from it.
 * Signals come from a timeline's advance or destruction, from a thread that watches an imported
 * descriptor, or through SignalFence() and its quiet form. All of this state sits in one Sync
 * object behind SyncLock(), and each signal also raises a progress number that event handles
 * compare with the last one they saw.
 */
#include "common/services/host_memory.h"
#include "platform/services/device.h"
#include "platform/services/sync.h"
#include "sim/services/device_queue.h"
#include "sim/services/fence_state.h"
#include "sim/services/handles.h"
#include "sim/services/immortal.h"
#include "sim/services/threads.h"

#include <deque>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

// Remembers the progress number this handle last saw; a wait returns early once the shared number
// differs from it.
struct ZOLSRVEvent {
    uint64_t uSeenProgress = 0;
};

namespace sim {
namespace {

using namespace std::chrono_literals;

// Handles stay clear of small numbers, so that a zeroed field or a descriptor is never taken for one.
constexpr int32_t kFirstHandle = 1 << 20;
constexpr auto kEventWaitLimit = 2ms;
constexpr int kImportPollMs = 20;

// Points are numbered from 1 in order of creation. While uLastPoint is above uValue, the deque
// holds the fences for points uValue + 1 to uLastPoint, oldest first. With uValue 2 and uLastPoint
// 5 it holds points 3, 4 and 5. If the value has run ahead of the points, the deque is empty.
struct Timeline {
    uint64_t uValue = 0;
    uint64_t uLastPoint = 0;
    std::deque<FencePtr> unsignalled;
};

struct Sync {
    std::mutex mutex;
    std::condition_variable progressed;
    // Raised once per signal and compared only for being different, never for order.
    uint64_t uProgress = 0;
    int32_t iNextHandle = kFirstHandle;
    std::unordered_map<ZOLSRV_FENCE, FencePtr> fences;
    std::unordered_map<ZOLSRV_TIMELINE, Timeline> timelines;

    // Fences and timelines draw from this one counter. The first handle given out is 1048577, one
    // above kFirstHandle; after the largest int32_t the count starts again at kFirstHandle instead
    // of overflowing. Needs the lock.
    int32_t NewHandle()
    {
        iNextHandle = iNextHandle == std::numeric_limits<int32_t>::max() ? kFirstHandle : iNextHandle + 1;
        return iNextHandle;
    }
};

Sync& TheSync()
{
    return Immortal<Sync>();
}

// The pointer leads into the map and holds until that timeline is erased, so callers keep the lock
// for as long as they use it.
Timeline* FindTimeline(ZOLSRV_TIMELINE hTimeline, const char* pszCaller)
{
    const auto found = TheSync().timelines.find(hTimeline);
    if (found != TheSync().timelines.end())
        return &found->second;
    ReportFault("%s: %d is no open timeline", pszCaller, hTimeline);
    return nullptr;
}

// Polls without reading, so an eventfd that was signalled stays readable for others that hold it.
// An error or hang-up on the descriptor counts as readable too, which ends a watch instead of
// prolonging it.
bool IsReadable(int iFd, int iTimeoutMs)
{
    pollfd request{iFd, POLLIN, 0};
    return poll(&request, 1, iTimeoutMs) > 0;
}

// Runs on a thread of its own, without the lock while it polls. The weak pointer lets the fence
// die when its last owner goes; the loop notices that within one poll interval of 20 ms and the
// thread ends.
void WatchImportedFd(int iFd, const std::weak_ptr<Fence>& watched)
{
    while (!watched.expired() && !IsReadable(iFd, kImportPollMs)) {
    }
    close(iFd);
    const auto lock = SyncLock();
    // The fence may have died since the loop ended, so it is looked up again, now under the lock.
    if (const FencePtr fence = watched.lock())
        SignalFence(fence);
}

// Device threads signal fences, so this allocates nothing: it follows the dependants down, one level per call.
void CountDownInput(const FencePtr& fence)
{
    // One call stands for one input. A fence merged from two unsignalled inputs starts at 2, so
    // the first call returns here and the second goes on. Calling this on a fence already at 0
    // would wrap the unsigned count.
    if (--fence->uPendingInputs > 0)
        return;
    for (const int iFd : fence->exportedFds)
        eventfd_write(iFd, 1);
    for (std::condition_variable* pWaiter : fence->waiters)
        pWaiter->notify_one();
    // The list is taken out of the fence before it is walked, so the references to the dependants
    // are dropped once they have been counted down.
    for (const FencePtr& dependant : std::exchange(fence->dependants, {}))
        CountDownInput(dependant);
}

} // namespace

// The descriptors are the fence's own duplicates, so closing them leaves those given to callers
// open.
Fence::~Fence()
{
    for (const int iFd : exportedFds)
        close(iFd);
}

// The mutex is not recursive: a function that takes this lock itself, such as CloseFence() or
// NewSignalledFence(), must not be called by a thread that holds it.
std::unique_lock<std::mutex> SyncLock()
{
    return std::unique_lock(TheSync().mutex);
}

// Gives null both for kNoFence and for an unknown handle, but reports only the latter. As
// IsSignalled() takes null for signalled, a caller that must tell the two apart has to compare the
// handle as well.
FencePtr FindFence(ZOLSRV_FENCE hFence, const char* pszCaller)
{
    if (const auto found = TheSync().fences.find(hFence); found != TheSync().fences.end())
        return found->second;
    if (hFence != kNoFence)
        ReportFault("%s: %d is no open fence", pszCaller, hFence);
    return nullptr;
}

ZOLSRV_FENCE OpenFenceHandle(FencePtr fence)
{
    if (!fence)
        return kNoFence;
    const ZOLSRV_FENCE hFence = TheSync().NewHandle();
    // The count of live fences rises after the insertion, so an insertion that throws leaves it
    // unchanged.
    TheSync().fences.emplace(hFence, std::move(fence));
    CountLive(Counted::Fence, 1);
    return hFence;
}

void SignalFence(const FencePtr& fence)
{
    SignalFenceQuietly(fence);
    TheSync().progressed.notify_all();
}

void SignalFenceQuietly(const FencePtr& fence)
{
    // The fence is counted down before the queues are woken, so that they find it in its new
    // state.
    CountDownInput(fence);
    ++TheSync().uProgress;
    WakeReadyQueues();
}

void NotifyProgress()
{
    TheSync().progressed.notify_all();
}

ZOLSRV_FENCE NewSignalledFence()
{
    const auto fence = std::make_shared<Fence>();
    fence->uPendingInputs = 0;
    const auto lock = SyncLock();
    return OpenFenceHandle(fence);
}

void WaitForProgress(uint64_t& uSeen, std::chrono::microseconds limit)
{
    Sync& sync = TheSync();
    auto lock = SyncLock();
    // Several threads may wait on one event and share uSeen. If it is 5 and progress reaches 6,
    // the first to wake writes 6 into it; the second still compares with its own copy, 5, and
    // returns too.
    const uint64_t uBefore = uSeen;
    sync.progressed.wait_for(lock, limit, [&] { return sync.uProgress != uBefore; });
    uSeen = sync.uProgress;
}

// Both handles lead to the same Fence, so a signal shows through either, and each must be closed.
// kNoFence is copied as kNoFence.
ZOLSRV_FENCE DupFence(ZOLSRV_FENCE hFence)
{
    const auto lock = SyncLock();
    return OpenFenceHandle(FindFence(hFence, "ZOLSRVFenceDupI"));
}

// Takes away the handle and its reference only. The fence lives on while a timeline, an input it
// was merged from, or a waiting thread still holds it.
void CloseFence(ZOLSRV_FENCE hFence)
{
    const auto lock = SyncLock();
    if (FindFence(hFence, "ZOLSRVFenceDestroyI")) {
        TheSync().fences.erase(hFence);
        CountLive(Counted::Fence, -1);
    }
}

} // namespace sim

using namespace sim;

ZOLSRV_ERROR ZOLSRVFenceDupI(ZOLSRV_CONNECTION, ZOLSRV_FENCE hFence, ZOLSRV_FENCE* phCopy)
{
    *phCopy = kNoFence;
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    return AnswerShortage([&] {
        *phCopy = DupFence(hFence);
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVFenceMergeI(ZOLSRV_CONNECTION, ZOLSRV_FENCE hFenceA, ZOLSRV_FENCE hFenceB, const char*,
                               ZOLSRV_FENCE* phMerged)
{
    *phMerged = kNoFence;
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    if (hFenceA == kNoFence && hFenceB == kNoFence)
        return ZOLSRV_OK;

    // An input that keeps a merged fence without a handle only signals it to no one.
    return AnswerShortage([&] {
        const auto merged = std::make_shared<Fence>();
        // Starts at zero rather than the default of one, as the loop adds one for each unsignalled
        // input. If none is found, the merged fence is signalled from birth. If both handles name
        // the same fence, it is entered twice and counted twice, so its one signal brings the
        // count from 2 to 0.
        merged->uPendingInputs = 0;
        const auto lock = SyncLock();
        for (const ZOLSRV_FENCE hInput : {hFenceA, hFenceB}) {
            if (const FencePtr input = FindFence(hInput, __func__); !IsSignalled(input)) {
                input->dependants.push_back(merged);
                ++merged->uPendingInputs;
            }
        }
        *phMerged = OpenFenceHandle(merged);
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVFenceDestroyI(ZOLSRV_CONNECTION, ZOLSRV_FENCE hFence)
{
    // The handle is closed first, so it is gone even when an injected error is returned.
    CloseFence(hFence);
    return InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR ZOLSRVFenceWaitI(ZOLSRV_CONNECTION, ZOLSRV_FENCE hFence, uint32_t uTimeoutMs)
{
    if (const ZOLSRV_ERROR eError = InjectedErrorIfNamed(__func__))
        return eError;

    auto lock = SyncLock();
    // This reference keeps the fence alive through the wait, even if another thread closes the
    // handle meanwhile.
    const FencePtr fence = FindFence(hFence, __func__);
    if (!fence && hFence != kNoFence)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // A timeout of 0 only asks for the state and does not sleep.
    if (!IsSignalled(fence) && uTimeoutMs > 0) {
        std::condition_variable signalled;
        if (!TryAllocating([&] { fence->waiters.push_back(&signalled); }))
            return ZOLSRV_ERROR_OUT_OF_MEMORY;
        signalled.wait_for(lock, std::chrono::milliseconds(uTimeoutMs), [&] { return IsSignalled(fence); });
        // The condition variable lives on this stack, so its address must leave the list before
        // the block ends. The lock is held again here, so no signal can be walking the list.
        std::erase(fence->waiters, &signalled);
    }
    return IsSignalled(fence) ? ZOLSRV_OK : ZOLSRV_ERROR_TIMEOUT;
}

ZOLSRV_ERROR ZOLSRVFenceExportI(ZOLSRV_CONNECTION, ZOLSRV_FENCE hFence, FenceExportKind, int32_t* piHandle,
                                FenceExportKind* peKind)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;

    const auto lock = SyncLock();
    const FencePtr fence = FindFence(hFence, __func__);
    // Room is made before the descriptor exists, so that the push_back below cannot throw and leak
    // it.
    if (!IsSignalled(fence) && !TryAllocating([&] { fence->exportedFds.reserve(fence->exportedFds.size() + 1); }))
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    *piHandle = eventfd(IsSignalled(fence), EFD_CLOEXEC);
    if (*piHandle < 0)
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    // The fence writes to a duplicate of its own, so the caller may close the exported descriptor
    // at any time. Both share one eventfd counter. For a signalled fence that counter started at
    // 1, and nothing needs to be kept.
    if (!IsSignalled(fence))
        fence->exportedFds.push_back(fcntl(*piHandle, F_DUPFD_CLOEXEC, 0));
    if (peKind)
        *peKind = FenceExportKind::SyncFile;
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVFenceExportDestroyI(ZOLSRV_CONNECTION, int32_t iHandle, FenceExportKind)
{
    return close(iHandle) == 0 ? InjectedErrorIfNamed(__func__) : ZOLSRV_ERROR_INVALID_PARAMS;
}

ZOLSRV_ERROR ZOLSRVFenceImportI(ZOLSRV_CONNECTION, int32_t iHandle, FenceExportKind, ZOLSRV_FENCE* phFence)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    // The duplicate leaves the caller's descriptor in the caller's hands, whatever happens here.
    const int iFd = fcntl(iHandle, F_DUPFD_CLOEXEC, 0);
    if (iFd < 0)
        return ZOLSRV_ERROR_INVALID_PARAMS;

    if (IsReadable(iFd, 0)) {
        close(iFd);
        *phFence = NewSignalledFence();
        return ZOLSRV_OK;
    }
    // The watcher owns the descriptor once it runs.
    const ZOLSRV_ERROR eError = AnswerShortage([&] {
        const auto fence = std::make_shared<Fence>();
        {
            const auto lock = SyncLock();
            *phFence = OpenFenceHandle(fence);
        }
        try {
            StartThread([iFd, watched = std::weak_ptr(fence)] { WatchImportedFd(iFd, watched); }).detach();
        } catch (const std::system_error&) {
            // CloseFence() takes the lock itself, which is why the block above lets it go first.
            // The exception then travels on to AnswerShortage.
            CloseFence(*phFence);
            throw;
        }
        return ZOLSRV_OK;
    });
    if (eError != ZOLSRV_OK)
        close(iFd);
    return eError;
}

ZOLSRV_ERROR ZOLSRVSWTimelineCreateI(ZOLSRV_CONNECTION, const char*, ZOLSRV_TIMELINE* phTimeline)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    return AnswerShortage([&] {
        const auto lock = SyncLock();
        *phTimeline = TheSync().NewHandle();
        TheSync().timelines.try_emplace(*phTimeline);
        CountLive(Counted::Timeline, 1);
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVSWFenceCreateI(ZOLSRV_CONNECTION, ZOLSRV_TIMELINE hTimeline, const char*, ZOLSRV_FENCE* phFence,
                                  uint64_t* puPoint)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    return AnswerShortage([&] {
        const auto lock = SyncLock();
        Timeline* psTimeline = FindTimeline(hTimeline, __func__);
        if (!psTimeline)
            return ZOLSRV_ERROR_INVALID_PARAMS;

        // The handle comes first, so that a fence that finds no room takes no point of the timeline.
        const auto fence = std::make_shared<Fence>();
        // With uValue 3 and uLastPoint 2 the next point is 3, which the timeline has already
        // reached, so the fence is born signalled and stays out of the deque.
        const bool bSignalled = psTimeline->uLastPoint + 1 <= psTimeline->uValue;
        fence->uPendingInputs = bSignalled ? 0 : 1;
        *phFence = OpenFenceHandle(fence);
        try {
            if (!bSignalled)
                psTimeline->unsignalled.push_back(fence);
        } catch (const std::bad_alloc&) {
            // Erased directly, as the lock is already held here and CloseFence() would take it a
            // second time.
            TheSync().fences.erase(*phFence);
            CountLive(Counted::Fence, -1);
            throw;
        }
        ++psTimeline->uLastPoint;
        if (puPoint)
            *puPoint = psTimeline->uLastPoint;
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVSWTimelineAdvanceI(ZOLSRV_CONNECTION, ZOLSRV_TIMELINE hTimeline, uint64_t* puValue)
{
    if (const ZOLSRV_ERROR eError = InjectedErrorIfNamed(__func__))
        return eError;
    const auto lock = SyncLock();
    Timeline* psTimeline = FindTimeline(hTimeline, __func__);
    if (!psTimeline)
        return ZOLSRV_ERROR_INVALID_PARAMS;

    ++psTimeline->uValue;
    // Each step reaches exactly one point, so at most the front fence is due. It is signalled
    // before it is popped because the deque's reference keeps it alive during the call. With an
    // empty deque the value simply runs ahead.
    if (!psTimeline->unsignalled.empty()) {
        SignalFence(psTimeline->unsignalled.front());
        psTimeline->unsignalled.pop_front();
    }
    if (puValue)
        *puValue = psTimeline->uValue;
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVTimelineDestroyI(ZOLSRV_CONNECTION, ZOLSRV_TIMELINE hTimeline)
{
    const auto lock = SyncLock();
    Timeline* psTimeline = FindTimeline(hTimeline, __func__);
    if (!psTimeline)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // Nothing can advance this timeline any more, so its remaining fences are signalled now;
    // otherwise their waiters would be left to time out.
    for (const FencePtr& fence : psTimeline->unsignalled)
        SignalFence(fence);
    TheSync().timelines.erase(hTimeline);
    CountLive(Counted::Timeline, -1);
    return InjectedErrorIfNamed(__func__);
}

// A new handle waits for what signals after it was acquired.
ZOLSRV_ERROR ZOLSRVAcquireGlobalEventHandle(ZOLSRV_CONNECTION, ZOLSRV_EVENT* phEvent)
{
    // The lock is let go before CreateHandle() allocates the record.
    const uint64_t uProgress = [] {
        const auto lock = SyncLock();
        return TheSync().uProgress;
    }();
    return CreateHandle(__func__, phEvent, uProgress);
}

ZOLSRV_ERROR ZOLSRVReleaseGlobalEventHandle(ZOLSRV_CONNECTION, ZOLSRV_EVENT hEvent)
{
    return DestroyHandle(__func__, hEvent);
}

ZOLSRV_ERROR ZOLSRVEventObjectWait(ZOLSRV_CONNECTION, ZOLSRV_EVENT hEvent)
{
    if (!hEvent)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // Answers success after a signal and after 2 ms without one alike, so the caller must check
    // for itself what it waits for.
    WaitForProgress(hEvent->uSeenProgress, kEventWaitLimit);
    return ZOLSRV_OK;
}
