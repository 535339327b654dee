// Whatever goes wrong ends the events that it affects, only those, and leaves the queue usable.
#include "tests/support/cl/command_fixture.h"
#include "tests/support/host_failure.h"

namespace {

// Statuses that events end with. OpenCL marks an abnormal end by a negative status, so both lie
// below CL_COMPLETE, which is 0.
constexpr cl_int kFaulted = -1;
constexpr cl_int kCancelled = -100;

// The counter is the evidence in these tests: each launch that really runs adds one to it, so a
// launch that reports failure but runs all the same shows up as a count that is too high.
class Failure : public CommandTest {
protected:
    // Tests call this themselves, because some first set a hint or make platform calls fail before
    // anything is built.
    void CreateObjects()
    {
        sim::CaptureMessages();
        m_kernel = BuildKernel(kIncrementSource, "increment");
        m_counter = NewBuffer(Words{0});
        SetArgs(m_kernel, m_counter);
    }

    cl_event Increment(cl_command_queue queue, const std::vector<cl_event>& waits = {})
    {
        return Launch(queue, m_kernel, 1, waits);
    }

    // Finishes the queue first, so that the new launch is not enqueued behind commands that are
    // still failing. The count includes the new launch: after two launches that ran, the expected
    // value is 3.
    void ExpectNextLaunchCountsTo(cl_command_queue queue, cl_uint uCount)
    {
        EXPECT_CL(clFinish(queue));
        EXPECT_EQ(Wait(Increment(queue)), CL_COMPLETE);
        EXPECT_EQ(Read<cl_uint>(m_counter), Words{uCount});
    }

    static void Cancel(cl_event event) { EXPECT_CL(CL_EXTENSION(clCancelCommandsQAV)(1, &event)); }

    cl_kernel m_kernel = nullptr;
    cl_mem m_counter = nullptr;
};

TEST_F(Failure, DeviceFaultEndsItsKickAndWhatDependsOnIt)
{
    CreateObjects();
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder});
    // Waits until the command just enqueued has been kicked, so that each one travels in a kick of
    // its own and the fault set up next hits the intended launch.
    const auto kicked = [](cl_event event) {
        EXPECT_TRUE(Eventually([] { return !sim::TakeComputeKicks().empty(); }));
        return event;
    };
    // Discards kicks recorded earlier, which would otherwise satisfy the first wait at once.
    sim::TakeComputeKicks();
    // With the device held, nothing can end before all four commands are enqueued, so the marker
    // is accepted while the event it waits for is still pending.
    sim::HoldDevice();
    const cl_event before = kicked(Increment(queue));
    sim::FaultNextComputeKick(3);
    const cl_event faulted = kicked(Increment(queue));
    const cl_event dependent = kicked(Marker(queue, {faulted}));
    // Waits only for the launch ahead of the fault. The queue is out of order, so nothing ties
    // this one to the faulted kick.
    const cl_event after = kicked(Increment(queue, {before}));
    sim::ReleaseDevice();

    EXPECT_EQ(Wait(before), CL_COMPLETE);
    EXPECT_EQ(Wait(faulted), kFaulted);
    EXPECT_EQ(Wait(dependent), kFaulted);
    EXPECT_EQ(Wait(after), CL_COMPLETE);
    EXPECT_TRUE(WasLogged("OpenCL GPU fault detected ( Guilty Overrun )"));

    // The fault stays on record, so from now on a full ring takes the recovery kick.
    for (int i = 0; i < 400; ++i)
        Increment(Queue());
    // 1 for the launch before the fault, 1 for the one after it, 400 from the loop and 1 for this
    // launch make 403; the faulted launch adds nothing.
    ExpectNextLaunchCountsTo(Queue(), 403);
}

TEST_F(Failure, FailedKickDropsItsWorkHoweverOftenItHappens)
{
    CreateObjects();
    // Counts successful launches only: 1 and 2 at the start of the two rounds and 3 at the end,
    // although 400 launches fail in between.
    cl_uint uCount = 0;
    for (const char* pszCall : {"TYXKickCDM", "TYXNotifyComputeWriteOffsetUpdate"}) {
        ExpectNextLaunchCountsTo(Queue(), ++uCount);
        sim::WaitDeviceIdle();
        sim::FailCall(pszCall, 1, sim::kEveryCall);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(Wait(Increment(Queue())), CL_OUT_OF_RESOURCES) << pszCall;
        sim::StopFailing();
    }
    ExpectNextLaunchCountsTo(Queue(), ++uCount);
}

TEST_F(Failure, BatchWhoseLaterKicksAllFailEndsWithoutHanging)
{
    // The limit lies above the 300 launches below, so that they gather in one batch instead of
    // being flushed along the way.
    sim::SetHint("OCL_EnqueuesBeforeFlush", 1000);
    CreateObjects();
    cl_event last = nullptr;
    for (int i = 0; i < 300; ++i)
        last = Increment(Queue());
    // The first kick goes through and each later one fails, which splits the batch into a part
    // that runs and a part that is dropped.
    sim::FailCall("TYXKickCDM", 2, sim::kEveryCall);
    EXPECT_EQ(Wait(last), CL_OUT_OF_RESOURCES);

    // The last launch can fail before the ones ahead of it, and a command enqueued behind those would fail with them.
    EXPECT_CL(clFinish(Queue()));

    // The worker has closed the failed batch by the time it runs this.
    EXPECT_EQ(Wait(RunOnHost(Queue(), [] {})), CL_COMPLETE);
    sim::StopFailing();

    // Only the piece that the first kick took has run.
    const cl_uint uCount = Read<cl_uint>(m_counter)[0];
    // How many launches fit into the first kick is not fixed, so the count is only bounded, and
    // the value read serves as the base for the final check.
    EXPECT_GT(uCount, 0u);
    EXPECT_LT(uCount, 300u);
    ExpectNextLaunchCountsTo(Queue(), uCount + 1);
}

TEST_F(Failure, CancellationSpreadsDownALongQueueAndEndsTheCallbacksWithIt)
{
    CreateObjects();
    const cl_event completed = Increment(Queue());
    EXPECT_EQ(Wait(completed), CL_COMPLETE);
    // The user event is not signalled, so this launch and everything behind it on the in-order
    // queue stay pending until the cancellation.
    const cl_event first = Increment(Queue(), {UserEvent()});
    // The failure has to pass through 20,000 barriers to reach the last launch, a depth at which
    // one nested call per command could exhaust the stack.
    for (int i = 0; i < 20000; ++i)
        ASSERT_CL(clEnqueueBarrier(Queue()));
    const cl_event last = Increment(Queue());
    std::atomic<cl_int> iCalledWith = CL_QUEUED;
    const auto note = [](cl_event, cl_int iStatus, void* pvCalledWith) {
        // The exchange also catches a second call: the first replaces CL_QUEUED with the status it
        // was given, so another would find that status instead. A callback registered for
        // CL_COMPLETE is called for a failed end too.
        EXPECT_EQ(static_cast<std::atomic<cl_int>*>(pvCalledWith)->exchange(iStatus), CL_QUEUED);
    };
    EXPECT_CL(clSetEventCallback(last, CL_COMPLETE, note, &iCalledWith));

    Cancel(first);
    EXPECT_EQ(Wait(last), kCancelled);
    // The callback may come after the wait has returned. Waiting for it here also keeps the local
    // variable that it writes to alive.
    EXPECT_TRUE(Eventually([&] { return iCalledWith == kCancelled; }));
    EXPECT_EQ(clWaitForEvents(1, &last), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(clEnqueueMarkerWithWaitList(Queue(), 1, &last, nullptr), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    // Only the completed launch has run so far, so the next one makes 2; the two cancelled
    // launches left no trace.
    ExpectNextLaunchCountsTo(Queue(), 2);

    // Cancelling a command that has already completed still changes the status its event reports.
    Cancel(completed);
    EXPECT_EQ(StatusOf(completed), kCancelled);
}

TEST_F(Failure, CancelledWorkKeepsItsMemoryUntilTheGPUHasLetGo)
{
    CreateObjects();
    std::atomic<bool> bDestroyed = false;
    // Not handed to Own, because the test drops this reference itself while the device is held.
    const cl_mem victim = clCreateBuffer(Context(), 0, 4, nullptr, nullptr);
    const auto note = [](cl_mem, void* pvFlag) { *static_cast<std::atomic<bool>*>(pvFlag) = true; };
    EXPECT_CL(clSetMemObjectDestructorCallback(victim, note, &bDestroyed));
    SetArgs(m_kernel, victim);
    {
        // Holds the device until the end of this block, so that the GPU cannot finish the copy or
        // the launch while their objects are released.
        const DeviceHold hold;
        const cl_command_queue queue = CreateQueue({kThreadPoolProperty, 0});
        cl_event copy = nullptr;
        EXPECT_CL(clEnqueueCopyBuffer(queue, m_counter, victim, 0, 0, 4, 0, nullptr, &copy));
        const size_t uOne = 1;
        EXPECT_CL(clEnqueueNDRangeKernel(queue, m_kernel, 1, nullptr, &uOne, nullptr, 0, nullptr, nullptr));
        Cancel(copy);
        // Returns although the device is still held, since the cancellation has ended the commands
        // for the queue. The end of a command therefore does not mean that the GPU is done with
        // its memory.
        EXPECT_CL(clFinish(queue));
        EXPECT_CL(clReleaseEvent(copy));
        EXPECT_CL(clReleaseMemObject(victim));
        EXPECT_FALSE(bDestroyed);
    }
    EXPECT_TRUE(Eventually([&] { return bDestroyed.load(); }));
}

TEST_F(Failure, LaunchesBatchedBeforeAFailedLastCommandAreStillKicked)
{
    // Keeps the three commands below the flush limit, so that they are still one batch when the
    // wait hands them over.
    sim::SetHint("OCL_EnqueuesBeforeFlush", 10);
    CreateObjects();

    // The hand-offs are told apart by counting every task that is queued, so this comes before any command has run: a
    // worker that ends a command later queues the free of its event, which would take the launch's place in the count.
    // Whatever is queued after the launch is refused, the last command of the batch included.
    const cl_event launch = Increment(Queue());
    const cl_event refused = Marker(Queue());
    EXPECT_CL(clEnqueueBarrier(Queue()));
    sim::FailCall("ZOLSRVQueueOneTimeDeferredTask", 2, sim::kEveryCall);
    EXPECT_EQ(Wait(launch), CL_COMPLETE);
    sim::StopFailing();
    EXPECT_EQ(Wait(refused), kFaulted);
    // One for the launch that was kicked in spite of the refused tasks and one for the launch that
    // checks it. Each queue in the loop below adds two more, giving 4 and then 6.
    cl_uint uCount = 2;
    ExpectNextLaunchCountsTo(Queue(), uCount);

    for (const cl_queue_properties uThreadPool : {0, 1}) {
        const cl_command_queue queue = CreateQueue({kThreadPoolProperty, uThreadPool});
        const cl_event batched = Increment(queue);
        // The cancelled marker is the last command of the batch. Its end must not take along the
        // launch batched ahead of it, whether or not the queue uses the thread pool.
        Cancel(Marker(queue));
        EXPECT_EQ(Wait(batched), CL_COMPLETE);
        ExpectNextLaunchCountsTo(queue, uCount += 2);
    }
}

TEST_F(Failure, FailedUserEventFailsABlockingReadAndABarrierButNotLaterCommands)
{
    CreateObjects();
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder});
    const cl_event gate = UserEvent();
    cl_event barrier = nullptr;
    EXPECT_CL(clEnqueueBarrierWithWaitList(queue, 1, &gate, &barrier));
    const cl_event behind = Increment(queue);
    // An arbitrary negative status, which has to arrive unchanged at the barrier and at the launch
    // held behind it.
    EXPECT_CL(clSetUserEventStatus(gate, -77));
    EXPECT_EQ(Wait(Own(barrier)), -77);
    EXPECT_EQ(Wait(behind), -77);
    ExpectNextLaunchCountsTo(queue, 1);

    cl_uint uValue = 0;
    sim::FailCall("ZOLSRVQueueOneTimeDeferredTask", 1, sim::kEveryCall);
    // A blocking read without an event can report the failure of its own command only through its
    // return value.
    EXPECT_EQ(clEnqueueReadBuffer(Queue(), m_counter, CL_TRUE, 0, 4, &uValue, 0, nullptr, nullptr),
              CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    sim::StopFailing();
}

TEST_F(Failure, WaitForEventsHoldsBackLaterCommandsOfAnOutOfOrderQueue)
{
    CreateObjects();
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder});
    const cl_event gate = UserEvent();
    // This call gives back no event, so its effect shows only in the launch behind it, which must
    // inherit the status of the gate.
    EXPECT_CL(clEnqueueWaitForEvents(queue, 1, &gate));
    const cl_event behind = Increment(queue);
    EXPECT_CL(clSetUserEventStatus(gate, -77));
    EXPECT_EQ(Wait(behind), -77);
    ExpectNextLaunchCountsTo(queue, 1);
}

// On a queue that runs in place, the enqueuing thread also executes and kicks.
TEST_F(Failure, EachAllocationAndPlatformCallOfAnEnqueueMayFail)
{
    CreateObjects();
    const cl_mem spare = NewBuffer(Words{0});
    const cl_semaphore_khr semaphore = CreateSemaphore();
    const auto signal = CL_EXTENSION(clEnqueueSignalSemaphoresKHR);
    const size_t uOne = 1;
    for (const cl_queue_properties uOrder : {cl_queue_properties{0}, kOutOfOrder}) {
        const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, uOrder, kThreadPoolProperty, 0});
        const std::function<cl_int(cl_event*)> enqueues[] = {
            [&](cl_event* p) {
                return clEnqueueNDRangeKernel(queue, m_kernel, 1, nullptr, &uOne, nullptr, 0, nullptr, p);
            },
            [&](cl_event* p) { return clEnqueueCopyBuffer(queue, m_counter, spare, 0, 0, 4, 0, nullptr, p); },
            [&](cl_event* p) { return clEnqueueMarker(queue, p); },
            [&](cl_event* p) { return clEnqueueBarrierWithWaitList(queue, 0, nullptr, p); },
            [&](cl_event* p) { return signal(queue, 1, &semaphore, nullptr, 0, nullptr, p); },
        };
        for (const auto& enqueue : enqueues) {
            // Answers whether the failure was reached.
            const auto attempt = [&](auto stopFailing) {
                // A failure may surface as the error of the enqueue, which then must leave the
                // event null, or as the status of the event. It may also be absorbed and the
                // command complete, but an error without an injected failure is wrong.
                cl_event event = nullptr;
                const cl_int err = enqueue(&event);
                const bool bFailed = stopFailing();
                EXPECT_EQ(event != nullptr, err == CL_SUCCESS);
                const cl_int iStatus = event ? Wait(Own(event)) : err;
                EXPECT_TRUE(iStatus == CL_COMPLETE || (iStatus < CL_COMPLETE && bFailed)) << iStatus;
                return bFailed;
            };
            // Fails the first allocation, then the second, and so on. An enqueue that makes five
            // would be tried six times, the sixth reaching no failure and ending the loop.
            for (uint32_t uNth = 1;; ++uNth) {
                HostAllocationFailure failure(uNth);
                if (!attempt([&] { return failure.Happened(); }))
                    break;
            }
            for (uint32_t uNth = 1;; ++uNth) {
                sim::FailCall("*", uNth);
                if (!attempt([] { return !sim::StopFailing().empty(); }))
                    break;
            }
        }
        // An injected failure may or may not have let the launch run, so the expected count starts
        // from what the counter holds now.
        ExpectNextLaunchCountsTo(queue, Read<cl_uint>(m_counter)[0] + 1);
    }
}

// A host may have no room for one more thread. Each call that needs the platform to start one then fails, a launch
// through its event, and the same call succeeds once threads start again.
TEST_F(Failure, ThreadThatCannotStartFailsOnlyTheCallThatNeededIt)
{
    sim::CaptureMessages();
    // Fails the first thread that the call starts, then the second, and so on until the call starts no more.
    const auto sweep = [](const char* pszCall, cl_int iFailure, const std::function<cl_int()>& call) {
        uint32_t uFailures = 0;
        for (uint32_t uNth = 1;; ++uNth) {
            sim::FailCall(sim::kThreadStart, uNth);
            const cl_int iResult = call();
            // An empty list means that the call started fewer threads than the one chosen to fail,
            // so it ran undisturbed and has to succeed.
            if (sim::StopFailing().empty()) {
                EXPECT_EQ(iResult, CL_SUCCESS) << pszCall;
                break;
            }
            EXPECT_EQ(iResult, iFailure) << pszCall << ", thread " << uNth;
            ++uFailures;
        }
        // Without this, a call that starts no thread would pass without having tested anything.
        EXPECT_GT(uFailures, 0u) << pszCall << " starts no thread";
    };

    cl_platform_id platform = nullptr;
    sweep("clGetPlatformIDs", CL_DEVICE_NOT_FOUND, [&] { return clGetPlatformIDs(1, &platform, nullptr); });
    sweep("clCreateContext", CL_OUT_OF_RESOURCES, [&] {
        const cl_device_id device = Device();
        cl_int err = CL_SUCCESS;
        Own(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err));
        return err;
    });
    // Fetched only after the sweeps above and before the next one begins, so that making the
    // context is not itself hit by a failure meant for the queue.
    const cl_context context = Context();
    cl_command_queue queue = nullptr;
    sweep("clCreateCommandQueue", CL_OUT_OF_HOST_MEMORY, [&] {
        cl_int err = CL_SUCCESS;
        // The last pass of the sweep is the one that succeeds, so it leaves a working queue here
        // for the launches below.
        queue = Own(clCreateCommandQueue(context, Device(), 0, &err));
        return err;
    });
    CreateObjects();
    sweep("the first launch", CL_OUT_OF_RESOURCES, [&] { return Wait(Increment(queue)); });

    // Only the launch that succeeded has run.
    ExpectNextLaunchCountsTo(queue, 2);
}

} // namespace
