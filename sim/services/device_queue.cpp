#include "sim/services/device_queue.h"

#include "sim/services/control.h"
#include "sim/services/faults.h"
#include "sim/services/fence_state.h"
#include "sim/services/immortal.h"
#include "sim/services/threads.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <new>
#include <thread>

namespace sim {
namespace {

constexpr auto kClosingPatience = std::chrono::seconds(1);

struct Job {
    uint64_t uTicket;
    std::vector<FencePtr> waitFor;
    std::function<void()> work;
    FencePtr done;
};

struct Scheduler {
    std::vector<DeviceQueue::State*> queues;
    std::condition_variable jobEnded;
    std::condition_variable threadEnded; // a queue's thread has let go of its state
    uint64_t uNextTicket = 0;
    bool bHeld = false;
    uint32_t uJobsAllowed = 0; // while held
};

Scheduler& TheScheduler()
{
    return Immortal<Scheduler>();
}

void RunReportingFaults(const std::function<void()>& work)
{
    try {
        work();
    } catch (const DeviceFault& fault) {
        ReportFault("Device fault: %s", fault.what.c_str());
    } catch (const std::bad_alloc&) {
        // The work models the device in host memory; running out of it must not end the thread.
        ReportFault("Device fault: out of host memory");
    }
}

} // namespace

std::mutex& MemoryBus()
{
    return Immortal<std::mutex>();
}

// The queue's thread is detached: a queue that is destroyed waits for its thread to let go of the state, instead of
// joining it. Another thread may destroy a queue while the process exits, and a thread that has ended by then but is
// not yet joined would be one that nobody joins.
struct DeviceQueue::State {
    bool bObeysHold = true;
    bool bClosing = false;
    bool bRunning = false;
    bool bThreadStarted = false;
    bool bThreadEnded = false;
    std::deque<Job> jobs;
    std::condition_variable wake;

    bool IsReady() const
    {
        return !bRunning && !jobs.empty() && std::ranges::all_of(jobs.front().waitFor, IsSignalled);
    }
    bool IsHeld() const { return TheScheduler().bHeld && bObeysHold && !bClosing; }

    bool MayStart() const
    {
        if (!IsReady())
            return false;
        // A held device lets its allowed jobs through one at a time, oldest first.
        const auto goesFirst = [this](const State* psOther) {
            return psOther->bRunning || (psOther->IsReady() && psOther->jobs.front().uTicket < jobs.front().uTicket);
        };
        return !IsHeld() || (TheScheduler().uJobsAllowed > 0 && std::ranges::none_of(TheScheduler().queues, goesFirst));
    }

    // The last touch of the state is under the lock, before the queue can see that the thread has ended.
    void Run()
    {
        auto lock = SyncLock();
        for (;;) {
            wake.wait(lock, [this] { return bClosing || MayStart(); });
            if (jobs.empty())
                break;
            const bool bInputsArrived = wake.wait_for(lock, kClosingPatience, [this] { return MayStart(); });
            RunNextJob(lock, bInputsArrived);
        }
        bThreadEnded = true;
        TheScheduler().threadEnded.notify_all();
    }

    void RunNextJob(std::unique_lock<std::mutex>& lock, bool bInputsArrived)
    {
        TheScheduler().uJobsAllowed -= IsHeld();
        Job job = std::move(jobs.front());
        jobs.pop_front();
        bRunning = true;

        lock.unlock();
        if (bInputsArrived && job.work)
            RunReportingFaults(job.work);
        job.work = nullptr;
        lock.lock();

        bRunning = false;
        SignalFenceQuietly(job.done);
        TheScheduler().jobEnded.notify_all();
        lock.unlock();
        NotifyProgress();
        lock.lock();
    }

    void StartOnce()
    {
        if (bThreadStarted)
            return;
        StartThread([this] { Run(); }).detach();
        bThreadStarted = true;
    }

    // The caller wakes the thread once it has let the lock go, so that the thread does not at once block on it. When
    // the host runs short this throws, and leaves nothing queued.
    void Add(std::initializer_list<ZOLSRV_FENCE> waitFor, std::function<void()> work, ZOLSRV_FENCE* phFence)
    {
        Job job{TheScheduler().uNextTicket++, {}, std::move(work), std::make_shared<Fence>()};
        for (const ZOLSRV_FENCE hFence : waitFor) {
            if (FencePtr fence = FindFence(hFence, "A device job"); !IsSignalled(fence))
                job.waitFor.push_back(std::move(fence));
        }
        StartOnce();
        jobs.push_back(std::move(job));
        try {
            if (phFence)
                *phFence = OpenFenceHandle(jobs.back().done);
        } catch (const std::bad_alloc&) {
            jobs.pop_back();
            throw;
        }
    }
};

bool ExecutionEnabled()
{
    static const bool bEnabled = [] {
        const char* pszValue = std::getenv("NJ_SIM_EXECUTE");
        return !pszValue || std::string_view(pszValue) != "0";
    }();
    return bEnabled;
}

DeviceQueue::DeviceQueue(Hold eHold) : m_state(std::make_unique<State>())
{
    m_state->bObeysHold = eHold == Hold::Obey;
    const auto lock = SyncLock();
    TheScheduler().queues.push_back(m_state.get());
}

DeviceQueue::~DeviceQueue()
{
    auto lock = SyncLock();
    m_state->bClosing = true;
    m_state->wake.notify_one();
    TheScheduler().threadEnded.wait(lock, [this] { return !m_state->bThreadStarted || m_state->bThreadEnded; });
    std::erase(TheScheduler().queues, m_state.get());
}

ZOLSRV_ERROR DeviceQueue::Submit(std::initializer_list<ZOLSRV_FENCE> waitFor, std::function<void()> work,
                                 ZOLSRV_FENCE* phFence)
{
    return AnswerShortage([&] {
        auto lock = SyncLock();
        m_state->Add(waitFor, std::move(work), phFence);
        lock.unlock();
        m_state->wake.notify_one();
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR DeviceQueue::Start()
{
    return AnswerShortage([&] {
        const auto lock = SyncLock();
        m_state->StartOnce();
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR DeviceQueue::Post(std::initializer_list<ZOLSRV_FENCE> waitFor, std::function<void()> work)
{
    return Submit(waitFor, std::move(work), nullptr);
}

void WakeReadyQueues()
{
    for (DeviceQueue::State* psQueue : TheScheduler().queues) {
        if (psQueue->MayStart())
            psQueue->wake.notify_one();
    }
}

void HoldDevice()
{
    const auto lock = SyncLock();
    TheScheduler().bHeld = true;
}

void ReleaseDevice()
{
    const auto lock = SyncLock();
    TheScheduler().bHeld = false;
    WakeReadyQueues();
}

void RunJobs(uint32_t uCount)
{
    auto lock = SyncLock();
    TheScheduler().uJobsAllowed = uCount;
    WakeReadyQueues();
    lock.unlock();
    WaitDeviceIdle();
    lock.lock();
    TheScheduler().uJobsAllowed = 0;
}

void WaitDeviceIdle()
{
    Scheduler& scheduler = TheScheduler();
    const auto isBusy = [](const DeviceQueue::State* psQueue) { return psQueue->bRunning || psQueue->MayStart(); };
    auto lock = SyncLock();
    scheduler.jobEnded.wait(lock, [&] { return std::ranges::none_of(scheduler.queues, isBusy); });
}

} // namespace sim
