/*
 * Blocks the caller until GPU queues, or the users of a resource, are idle, by looking at the job
 * lists under the resource manager's mutex and sleeping on the global event object between looks.
 * The wait over all queues has its own loop, entered with the mutex taken. The other waits hand a
 * busy test to one polling template, which takes the mutex for a look and drops it before the
 * sleep. The test answers with the kind of a busy queue, which decides how the next sleep is made,
 * or with nothing once idle.
 */
#include "common/services/rm_wait.h"

#include "common/services/client_events.h"
#include "common/services/resource_manager.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Frames a wait with a begin and an end marker, when the context's filter asks for them.
class WaitMarker {
public:
    // The name is followed by the queue's kind and number, or by the given word.
    WaitMarker(const RMClientState& client, const char* pszName, const RMQueue& queue)
        : m_client(client), m_uId(queue.uId)
    {
        Begin("%s %s%d", pszName, JobKindName(queue.eKind), queue.uId);
    }

    // Chosen when the subject is a plain number. The name goes through %s, so a percent sign in it
    // is not read as a format.
    WaitMarker(const RMClientState& client, const char* pszName, uint32_t uId) : m_client(client), m_uId(uId)
    {
        Begin("%s", pszName);
    }

    // A copy would write a second end marker for one begin marker.
    WaitMarker(const WaitMarker&) = delete;

    ~WaitMarker()
    {
        if (m_client.EventFilterBits() & EventFilter::WaitMarkers)
            (IsSecondForm() ? ClientEventWriteMarkerEnd2 : ClientEventWriteMarkerEnd)(m_client.hConnection, Waiter(),
                                                                                      m_uId);
    }

private:
    template <typename... Args>
    void Begin(const char* pszFormat, Args... args) const
    {
        if (!(m_client.EventFilterBits() & EventFilter::WaitMarkers))
            return;
        ClientEventWriteMarker(
            m_client.hConnection, IsSecondForm() ? EventRecordKind::Marker2 : EventRecordKind::Marker,
            IsSecondForm() ? ClientEventId::Marker2 : ClientEventId::Marker, Waiter(), m_uId, pszFormat, args...);
    }

    bool IsSecondForm() const { return m_client.eClientAPI == ClientAPI::GL; }
    // The context may have no marker id; the waiter is then given as 0.
    uint32_t Waiter() const { return m_client.psRMContext->puMarkerId ? *m_client.psRMContext->puMarkerId : 0; }

    const RMClientState& m_client;
    uint32_t m_uId;
};

// The steps of one polling wait, on a handle of the global event object that it holds meanwhile.
class Poller {
public:
    explicit Poller(const RMDevice& device) : m_device(device), m_hEvent(RM_GetGlobalEventHandle(device.hConnection)) {}
    Poller(const Poller&) = delete;

    ~Poller()
    {
        // The handle may be the context's own, which is left alone here; only a different one is
        // given back.
        if (m_hEvent && m_hEvent != m_device.psRMContext->hGlobalEvent)
            RM_ReleaseGlobalEventHandle(m_device.hConnection, m_hEvent);
    }

    // Nothing wakes the event object for a software queue.
    bool Step(JobKind eBusyKind)
    {
        return RM_WaitEventWithTimeout(m_device.hConnection, eBusyKind == JobKind::SW ? nullptr : m_hEvent,
                                       m_uStartTime);
    }

private:
    const RMDevice& m_device;
    ZOLSRV_EVENT m_hEvent;
    // One value serves all steps of a poller and is not reset between them.
    uint64_t m_uStartTime = 0;
};

using BusyKind = std::optional<JobKind>;

// Waits until findBusy, which runs under the mutex, finds nothing.
template <typename FindBusy, typename Subject>
bool PollUntilIdle(RMClientState& client, const char* pszMarker, const Subject& subject, FindBusy findBusy)
{
    // The mutex is held for a single look, so other threads can work on the queues while this one
    // sleeps.
    const auto look = [&] {
        const ScopedLock lock(client.psRMContext->hMutex);
        return findBusy();
    };
    // An idle subject costs no marker, event handle or sleep.
    if (!look())
        return true;

    // Looking again once the handle is held means that no completion is missed.
    const WaitMarker marker(client, pszMarker, subject);
    // Declared after the marker, so that the handle is released before the end marker is written,
    // on a time-out too.
    Poller poller(client);
    while (const BusyKind eBusy = look()) {
        if (!poller.Step(*eBusy))
            return false;
    }
    return true;
}

// The caller holds the mutex. The first job still in the Kicked state decides, which relies on the
// list running from the oldest kick to the newest. With a limit of 7 and jobs 6 and 7 running, 6 <
// 7 gives true; once 6 is done, 7 < 7 gives false.
bool HasRunningJobBefore(const RMDevice& device, RMQueue& queue, uint64_t uKickNumber)
{
    RM_RetireQueueJobs(device, queue);
    for (const RMJob& job : queue.kickedJobs) {
        if (job.eState == JobState::Kicked)
            return job.uKickNumber < uKickNumber;
    }
    return false;
}

// The owner is looked at only for a queue that is not device-wide, and only if the context has a
// compatibility test; without one, every queue concerns the client.
bool Concerns(const RMClientState& client, const RMQueue& queue)
{
    const auto pfnCompatible = client.psRMContext->pfnClientsCompatible;
    return queue.eMode == QueueMode::Device || !pfnCompatible || pfnCompatible(*queue.psOwner, client);
}

// Stops at the first busy header; those behind it are examined in a later look.
template <typename IsBusy>
bool WaitUntilUnused(RMClientState& client, const RMResource& resource, IsBusy isBusy)
{
    return PollUntilIdle(client, "ResourceNotNeededBy Any", resource.uId, [&]() -> BusyKind {
        for (const RMUseHeader& header : resource.headers) {
            RM_RetireQueueJobs(client, *header.psQueue);
            if (isBusy(header))
                return header.psQueue->eKind;
        }
        return std::nullopt;
    });
}

} // namespace

bool WaitForHWQueue(RMClientState& client)
{
    const ScopedLock lock(client.psRMContext->hMutex);
    RM_WaitForJob(client, nullptr, JobKind::TA, RMLock::DropWhileWaiting);
    RM_WaitForJob(client, nullptr, JobKind::Render3D, RMLock::DropWhileWaiting);

    Poller poller(client);
    // Ends after a full pass that finds no queue busy. A busy queue costs one step, and the pass
    // then goes on to the next queue.
    for (bool bIdle = false; !bIdle;) {
        bIdle = true;
        for (RMQueue& queue : client.psRMContext->queues) {
            if (!Concerns(client, queue))
                continue;
            const bool bBusy = HasRunningJobBefore(client, queue, queue.uKickCounter);
            RM_FreeCompletedJobs(client, queue);
            if (!bBusy)
                continue;
            const WaitMarker marker(client, "WaitForHWQueue All", queue.uId);
            if (!poller.Step(queue.eKind))
                return false;
            bIdle = false;
        }
    }
    return true;
}

bool WaitForSingleHWQueue(RMClientState& client, RMQueue& queue)
{
    ScopedLock lock(client.psRMContext->hMutex);
    if (queue.eKind == JobKind::TA || queue.eKind == JobKind::Render3D)
        RM_WaitForJob(client, nullptr, queue.eKind, RMLock::DropWhileWaiting);
    // Fixes the limit before polling, so that jobs kicked later cannot prolong the wait.
    const uint64_t uNextKick = queue.uKickCounter;
    // The polling below takes this mutex itself and must sleep without it.
    lock.Unlock();

    const bool bIdle = PollUntilIdle(client, "WaitForHWQueue", queue, [&] {
        return HasRunningJobBefore(client, queue, uNextKick) ? BusyKind(queue.eKind) : std::nullopt;
    });
    RM_FreeCompletedJobsLocked(client, queue);
    return bIdle;
}

bool ResourceNotNeededBy(RMClientState& client, const RMResource& resource, RMQueue& queue)
{
    const bool bIdle = PollUntilIdle(client, "ResourceNotNeededBy", queue, [&] {
        // Looked up afresh each time, because the mutex was dropped since the last look. No header
        // means that the queue does not use the resource.
        const RMUseHeader* psHeader = RM_FindUseHeader(resource, queue);
        return psHeader && RM_HasBusyUse(client, *psHeader) ? BusyKind(queue.eKind) : std::nullopt;
    });
    RM_FreeCompletedJobsLocked(client, queue);
    return bIdle;
}

bool RM_WaitResourceKickedUses(RMClientState& client, const RMResource& resource)
{
    return WaitUntilUnused(client, resource,
                           [&](const RMUseHeader& header) { return RM_HasRunningUse(client, header); });
}

bool RM_WaitResourceNotNeededByAny(RMClientState& client, const RMResource& resource)
{
    return WaitUntilUnused(client, resource, [&](const RMUseHeader& header) { return RM_HasBusyUse(client, header); });
}

bool RM_WaitKickedJobs(RMClientState& client)
{
    // The queue pointers serve as keys and are not followed. A queue that appears later has no
    // entry and is passed over.
    std::vector<std::pair<RMQueue*, uint64_t>> kicked;
    {
        const ScopedLock lock(client.psRMContext->hMutex);
        for (RMQueue& queue : client.psRMContext->queues) {
            if (Concerns(client, queue))
                kicked.emplace_back(&queue, queue.uKickCounter);
        }
    }
    // A queue may end meanwhile, with its context, so the snapshot is only compared with the queues that are there.
    return PollUntilIdle(client, "WaitForHWQueue Kicked", uint32_t{0}, [&]() -> BusyKind {
        for (RMQueue& queue : client.psRMContext->queues) {
            const auto it = std::ranges::find(kicked, &queue, &std::pair<RMQueue*, uint64_t>::first);
            if (it != kicked.end() && HasRunningJobBefore(client, queue, it->second))
                return queue.eKind;
        }
        return std::nullopt;
    });
}
