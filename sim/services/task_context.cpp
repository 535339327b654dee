#include "platform/services/tasks.h"

#include "common/services/scope_guard.h"
#include "sim/services/faults.h"
#include "sim/services/fence_state.h"
#include "sim/services/threads.h"

#include <algorithm>
#include <list>
#include <thread>
#include <utility>

using namespace sim;
using namespace std::chrono_literals;

namespace {

constexpr auto kThreadFunctionPeriod = 5ms;
constexpr std::chrono::microseconds kShortestRetryPause = 100us;
constexpr std::chrono::microseconds kLongestRetryPause = 4ms;

// A pass that was under way when a flush began may have looked too early, so the flush waits for one more.
constexpr uint64_t kIdlePassesForFlush = 2;

struct Task {
    ZOLSRVTaskFunction pfnRun;
    void* pvData;

    bool WantsAnotherRun() const { return pfnRun(pvData) == ZOLSRV_ERROR_RETRY; }
};

// One thread gives every task its first run, another repeats those that ask for it. A task's list node is made when it
// is queued and only moves between the lists afterwards, so that the threads themselves never allocate.
//
// The threads are detached, and each holds the state until it ends; m_mutex guards every field. Whoever stops them
// waits for them to end instead of joining them: another thread may release a task context while the process exits,
// and a thread that has ended by then but is not yet joined would be one that nobody joins.
class TaskThreads {
public:
    explicit TaskThreads(ZOLSRVTaskThreadInfo info) : m_info(info) {}

    void Queue(Task task)
    {
        const std::lock_guard lock(m_mutex);
        m_fresh.push_back(task);
        ++m_uUnstarted;
        m_freshWork.notify_one();
    }

    void Stop()
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_freshWork.notify_one();
    }

    // Starts a thread that runs the member function and holds the state until it has returned. Throws
    // std::system_error, and then leaves no thread counted.
    std::thread::id StartThreadOf(const std::shared_ptr<TaskThreads>& state, void (TaskThreads::*pfnRun)())
    {
        std::unique_lock lock(m_mutex);
        ++m_uThreads;
        lock.unlock();
        try {
            std::thread thread = StartThread([state, pfnRun] {
                (state.get()->*pfnRun)();
                state->ThreadEnded();
            });
            const std::thread::id id = thread.get_id();
            thread.detach();
            return id;
        } catch (...) {
            ThreadEnded();
            throw;
        }
    }

    void WaitForThreads()
    {
        std::unique_lock lock(m_mutex);
        m_threadEnded.wait(lock, [this] { return m_uThreads == 0; });
    }

    ZOLSRV_ERROR Flush(uint32_t uTimeoutMs)
    {
        std::unique_lock lock(m_mutex);
        m_uIdlePasses = 0;
        const auto isSettled = [&] {
            const bool bOnlyRetries = uTimeoutMs == kWaitForever && m_uIdlePasses >= kIdlePassesForFlush;
            return m_uUnstarted == 0 && (m_uRetrying == 0 || bOnlyRetries);
        };
        m_taskEnded.wait_for(lock, std::chrono::milliseconds(uTimeoutMs), isSettled);
        return m_uUnstarted + m_uRetrying == 0 ? ZOLSRV_OK : ZOLSRV_ERROR_TIMEOUT;
    }

    void RunFirstRuns()
    {
        std::unique_lock lock(m_mutex);
        auto nextCall = std::chrono::steady_clock::now();
        while (!m_bStopping || !m_fresh.empty()) {
            if (m_info.pfnThread && !m_bStopping && std::chrono::steady_clock::now() >= nextCall) {
                Unlocked(lock, [this] { return m_info.pfnThread(false); });
                nextCall = std::chrono::steady_clock::now() + kThreadFunctionPeriod;
            } else if (!m_fresh.empty()) {
                RunNextFreshTask(lock);
            } else if (m_info.pfnThread) {
                m_freshWork.wait_until(lock, nextCall);
            } else {
                m_freshWork.wait(lock);
            }
        }
        if (m_info.pfnThread)
            Unlocked(lock, [this] { return m_info.pfnThread(true); });
        m_bFirstRunsEnded = true;
        m_retryWork.notify_one();
    }

    void RunRetries()
    {
        uint64_t uSeenProgress = 0;
        std::chrono::microseconds pause = kShortestRetryPause;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_retryWork.wait(lock, [this] { return m_bFirstRunsEnded || !m_retries.empty(); });
            const bool bLastChance = m_bFirstRunsEnded;
            if (RunRetryPass(lock)) {
                pause = kShortestRetryPause;
            } else if (bLastChance) {
                return;
            } else {
                Unlocked(lock, [&] { return WaitForProgress(uSeenProgress, pause), true; });
                pause = std::min(2 * pause, kLongestRetryPause);
            }
        }
    }

private:
    void ThreadEnded()
    {
        const std::lock_guard lock(m_mutex);
        --m_uThreads;
        m_threadEnded.notify_all();
    }

    template <typename Action>
    static auto Unlocked(std::unique_lock<std::mutex>& lock, Action action) -> decltype(action())
    {
        lock.unlock();
        const auto result = action();
        lock.lock();
        return result;
    }

    void RunNextFreshTask(std::unique_lock<std::mutex>& lock)
    {
        std::list<Task> running;
        running.splice(running.end(), m_fresh, m_fresh.begin());
        if (Unlocked(lock, [&] { return running.front().WantsAnotherRun(); })) {
            m_retries.splice(m_retries.end(), running);
            ++m_uRetrying;
            m_retryWork.notify_one();
        }
        --m_uUnstarted;
        m_uIdlePasses = 0;
        m_taskEnded.notify_all();
    }

    // Whether any task finished.
    bool RunRetryPass(std::unique_lock<std::mutex>& lock)
    {
        std::list<Task> tasks;
        tasks.splice(tasks.end(), m_retries);
        const size_t uFinished = Unlocked(
            lock, [&] { return std::erase_if(tasks, [](const Task& task) { return !task.WantsAnotherRun(); }); });
        m_retries.splice(m_retries.begin(), tasks);
        m_uRetrying -= uFinished;
        m_uIdlePasses = uFinished ? 0 : m_uIdlePasses + 1;
        m_taskEnded.notify_all();
        return uFinished > 0;
    }

    const ZOLSRVTaskThreadInfo m_info;
    std::mutex m_mutex;
    std::condition_variable m_freshWork, m_retryWork, m_taskEnded, m_threadEnded;
    std::list<Task> m_fresh;
    std::list<Task> m_retries;
    size_t m_uUnstarted = 0; // both counts include the tasks that are running
    size_t m_uRetrying = 0;
    uint64_t m_uIdlePasses = 0;
    bool m_bStopping = false;
    bool m_bFirstRunsEnded = false;
    size_t m_uThreads = 0; // started and not yet ended
};

} // namespace

struct ZOLSRVTaskContext {
    std::shared_ptr<TaskThreads> state;
    std::thread::id firstRuns;
    std::thread::id retries;

    // The ids stay the threads' own while the context lives, as its threads end only once it is stopped.
    bool IsOwnThread() const
    {
        return firstRuns == std::this_thread::get_id() || retries == std::this_thread::get_id();
    }

    // Ends the threads that have started, once they have run what they were given. A task that stops its own context
    // cannot wait for its thread; the threads then end by themselves, holding the state until they have.
    void Stop()
    {
        const bool bFromOwnTask = IsOwnThread();
        state->Stop();
        if (!bFromOwnTask)
            state->WaitForThreads();
    }
};

ZOLSRV_ERROR ZOLSRVCreateTaskContext(ZOLSRV_TASK_CONTEXT* phContext, const ZOLSRVTaskThreadInfo* psThreadInfo)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    return AnswerShortage([&] {
        auto psContext = std::make_unique<ZOLSRVTaskContext>(
            std::make_shared<TaskThreads>(psThreadInfo ? *psThreadInfo : ZOLSRVTaskThreadInfo{}));
        // A thread that cannot start leaves none behind.
        ScopeGuard stopStarted([&] { psContext->Stop(); });
        psContext->firstRuns = psContext->state->StartThreadOf(psContext->state, &TaskThreads::RunFirstRuns);
        psContext->retries = psContext->state->StartThreadOf(psContext->state, &TaskThreads::RunRetries);
        stopStarted.Dismiss();
        *phContext = psContext.release();
        CountLive(Counted::OtherHandle, 1);
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVReleaseTaskContext(ZOLSRV_TASK_CONTEXT hContext)
{
    if (!hContext)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    hContext->Stop();
    delete hContext;
    CountLive(Counted::OtherHandle, -1);
    return InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR ZOLSRVQueueOneTimeDeferredTask(ZOLSRV_TASK_CONTEXT hContext, ZOLSRV_CONNECTION, ZOLSRVTaskFunction pfnTask,
                                            void* pvData, TaskOrder, TaskPriority, ZOLSRV_EVENT, const char*)
{
    if (const ZOLSRV_ERROR eError = hContext ? InjectedError(__func__) : ZOLSRV_ERROR_INVALID_PARAMS)
        return eError;
    return AnswerShortage([&] {
        hContext->state->Queue({pfnTask, pvData});
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVFlushTaskContext(ZOLSRV_TASK_CONTEXT hContext, ZOLSRV_CONNECTION, uint32_t uTimeoutMs)
{
    if (!hContext)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    return hContext->IsOwnThread() ? ZOLSRV_ERROR_TASK_CONTEXT_IN_USE : hContext->state->Flush(uTimeoutMs);
}
