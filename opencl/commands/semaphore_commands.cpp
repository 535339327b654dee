// The commands that signal semaphores and wait for them.
#include "opencl/commands/enqueue.h"
#include "opencl/commands/semaphore.h"
#include "opencl/core/entry_points.h"

namespace {

// One semaphore's share of a signal command. However the command ends, the fence signals, so that no wait hangs.
class Signal {
public:
    explicit Signal(OCL_Semaphore& sSemaphore) : m_semaphore(&sSemaphore) {}
    Signal(Signal&&) = default;
    ~Signal()
    {
        // A moved-from optional still counts as set, so the point alone cannot tell a signal that
        // was moved away; the reference has to be tested too.
        if (m_semaphore && m_uPoint)
            Fire();
    }

    ZOLSRV_ERROR Arm()
    {
        // Declared ahead of the lock so that, when CreateFence fails, the unused fence is
        // destroyed only after the mutex has been let go.
        auto psFence = std::make_shared<OCL_SemaphoreFence>();
        const ScopedLock lock(m_semaphore->hMutex);
        uint64_t uPoint = 0;
        if (const ZOLSRV_ERROR eError = m_semaphore->sTimeline.CreateFence("semafence", *psFence, uPoint))
            return eError;
        // Set only once the fence exists, so a failed Arm leaves the destructor nothing to retire.
        m_uPoint = uPoint;
        m_psFence = std::move(psFence);
        return ZOLSRV_OK;
    }

    const OCL_SharedFence& Fence() const { return m_psFence; }

    ZOLSRV_ERROR Fire()
    {
        const ScopedLock lock(m_semaphore->hMutex);
        return m_semaphore->sTimeline.Retire(*m_uPoint);
    }

private:
    OCL_Ref<OCL_Semaphore> m_semaphore;
    OCL_SharedFence m_psFence;
    std::optional<uint64_t> m_uPoint;
};

// What a wait command keeps between runs of its worker. The references hold the semaphores even if
// the application releases them meanwhile.
struct WaitPayload {
    std::vector<OCL_Ref<OCL_Semaphore>> asSemaphores;
    size_t uTakenCount = 0;
};

cl_int OCL_ExecuteSemaphoreSignal(OCL_Command& sCommand)
{
    OCL_SetCommandRunning(sCommand);
    // When one fails, the signals after it are fired by their destructors instead.
    for (Signal& signal : sCommand.Payload<std::vector<Signal>>()) {
        if (signal.Fire() != ZOLSRV_OK)
            return CL_OUT_OF_RESOURCES;
    }
    return CL_SUCCESS;
}

// False also when another wait was quicker.
bool TakeSignal(OCL_Semaphore& sSemaphore, uint32_t uTimeoutMs)
{
    // The shared pointer keeps the fence alive during the wait, which runs without the mutex
    // because Fire needs it to signal.
    const OCL_SharedFence psFence = OCL_GetOldestSemaphoreFence(sSemaphore);
    if (!psFence || !OCL_WaitForFence(*psFence, uTimeoutMs))
        return false;
    const ScopedLock lock(sSemaphore.hMutex);
    // The fence may have been consumed or taken back during the wait. Whoever removes it owns the
    // signal: of two waits that slept on one fence, the first erases 1 entry and succeeds, the
    // other erases 0 and has to try again.
    return std::erase(sSemaphore.apsPendingFences, psFence) != 0;
}

struct SemaphoreArgs {
    cl_command_queue hQueue;
    cl_uint uNumSemaphores;
    const cl_semaphore_khr* phSemaphores;
    cl_uint uNumEvents;
    const cl_event* phWaitList;

    std::span<const cl_semaphore_khr> Semaphores() const { return {phSemaphores, uNumSemaphores}; }
};

// Both entry points rely on these checks: after a return of 0 they pass the handles through
// FromHandle untested. The checks come before the setup, so a refused call leaves the enqueue as
// it was.
cl_int SetUpCommand(OCL_Enqueue& enqueue, const SemaphoreArgs& sArgs, cl_command_type eType, OCL_Executor pfnExecutor)
{
    if (!OCL_CheckCommandQueue(sArgs.hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    OCL_CommandQueue& sQueue = *FromHandle(sArgs.hQueue);
    if (const cl_int err = OCL_ValidateEventWaitList(sQueue, sArgs.phWaitList, sArgs.uNumEvents)) {
        NJ_ERROR("Invalid event wait list.");
        return err;
    }
    if (!sArgs.phSemaphores || sArgs.uNumSemaphores == 0) {
        NJ_ERROR("Invalid semaphore list or list length.");
        return CL_INVALID_VALUE;
    }
    for (const cl_semaphore_khr hSemaphore : sArgs.Semaphores()) {
        const OCL_Semaphore* psSemaphore = OCL_ValidSemaphore(hSemaphore);
        if (!psSemaphore)
            return CL_INVALID_SEMAPHORE_KHR;
        if (psSemaphore->psContext != sQueue.psContext) {
            NJ_ERROR("Semaphore and command queue belong to different contexts.");
            return CL_INVALID_CONTEXT;
        }
    }

    const cl_int err =
        OCL_SetupEventsAndCommandQueues(enqueue, sQueue, eType, pfnExecutor, {sArgs.phWaitList, sArgs.uNumEvents});
    if (err)
        NJ_ERROR("Could not set up event and command queue");
    return err;
}

// Shows fences to waits, and takes them back unless the command that signals them got into its queue.
class PendingFences {
public:
    explicit PendingFences(const OCL_Enqueue& enqueue) : m_enqueue(enqueue) {}
    ~PendingFences()
    {
        // This runs after Submit but before the enqueue is destroyed, since that was declared
        // earlier. A queued command will fire its signals, so their fences stay on show.
        if (m_enqueue.IsQueued())
            return;
        for (const auto& [psSemaphore, psFence] : m_added) {
            const ScopedLock lock(psSemaphore->hMutex);
            std::erase(psSemaphore->apsPendingFences, psFence);
        }
    }

    void Add(OCL_Semaphore& sSemaphore, const OCL_SharedFence& psFence)
    {
        // Recorded before it is shown, so that no fence is on show without a record for taking it
        // back.
        m_added.emplace_back(&sSemaphore, psFence);
        const ScopedLock lock(sSemaphore.hMutex);
        sSemaphore.apsPendingFences.push_back(psFence);
    }

private:
    const OCL_Enqueue& m_enqueue;
    std::vector<std::pair<OCL_Semaphore*, OCL_SharedFence>> m_added;
};

} // namespace

bool OCL_TakeSemaphoreSignals(OCL_Command& sCommand, uint32_t uTimeoutMs)
{
    auto& sWait = sCommand.Payload<WaitPayload>();
    // A consumed signal is gone from its semaphore, so the count lives in the payload and a retry
    // resumes there. With three semaphores, a timeout at the second leaves the count at 1, and the
    // next call begins with the second. The timeout applies to each fence in turn, not to the
    // whole list.
    while (sWait.uTakenCount < sWait.asSemaphores.size() &&
           TakeSignal(*sWait.asSemaphores[sWait.uTakenCount], uTimeoutMs))
        ++sWait.uTakenCount;
    return sWait.uTakenCount == sWait.asSemaphores.size();
}

cl_int QAV_clEnqueueSignalSemaphoresKHR(cl_command_queue hQueue, cl_uint uNumSemaphores,
                                        const cl_semaphore_khr* phSemaphores, const cl_semaphore_payload_khr*,
                                        cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueSignalSemaphoresKHR);
    const SemaphoreArgs sArgs{hQueue, uNumSemaphores, phSemaphores, uNumEvents, phWaitList};
    OCL_Enqueue enqueue;
    if (const cl_int err = SetUpCommand(enqueue, sArgs, CL_COMMAND_SEMAPHORE_SIGNAL_KHR, OCL_ExecuteSemaphoreSignal))
        return err;

    auto& aSignals = enqueue->CreatePayload<std::vector<Signal>>();
    // Room for all the signals is made at once, so adding one neither allocates nor moves those
    // already armed.
    if (!TryAllocating([&] { aSignals.reserve(uNumSemaphores); })) {
        NJ_ERROR("Failed to allocate memory for fence array");
        return CL_OUT_OF_RESOURCES;
    }
    PendingFences pending(enqueue);
    for (const cl_semaphore_khr hSemaphore : sArgs.Semaphores()) {
        Signal& signal = aSignals.emplace_back(*FromHandle(hSemaphore));
        if (const ZOLSRV_ERROR eError = signal.Arm()) {
            NJ_ERROR("FenceCreate failed with error %d", static_cast<int>(eError));
            return CL_OUT_OF_RESOURCES;
        }
        // The fence is shown at the enqueue, not when the command runs, so a wait can sleep on a
        // signal that is still queued. A semaphore listed twice gets two fences.
        pending.Add(*FromHandle(hSemaphore), signal.Fence());
    }
    return enqueue.Submit(phEvent);
}

cl_int QAV_clEnqueueWaitSemaphoresKHR(cl_command_queue hQueue, cl_uint uNumSemaphores,
                                      const cl_semaphore_khr* phSemaphores, const cl_semaphore_payload_khr*,
                                      cl_uint uNumEvents, const cl_event* phWaitList, cl_event* phEvent)
{
    const APITrace trace(TraceId::EnqueueWaitSemaphoresKHR);
    const SemaphoreArgs sArgs{hQueue, uNumSemaphores, phSemaphores, uNumEvents, phWaitList};
    OCL_Enqueue enqueue;
    // The executor does nothing because the worker takes the signals through
    // OCL_TakeSemaphoreSignals before it gets that far.
    if (const cl_int err = SetUpCommand(enqueue, sArgs, CL_COMMAND_SEMAPHORE_WAIT_KHR, OCL_ExecuteNothing))
        return err;

    auto& sWait = enqueue->CreatePayload<WaitPayload>();
    for (const cl_semaphore_khr hSemaphore : sArgs.Semaphores())
        sWait.asSemaphores.emplace_back(FromHandle(hSemaphore));
    return enqueue.Submit(phEvent);
}
