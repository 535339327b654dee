// Random programs of dependent commands against a model that runs them one after the other.
#include "tests/support/cl/command_fixture.h"

#include <atomic>
#include <deque>
#include <future>
#include <random>

namespace {

constexpr size_t kBufferCount = 6;
constexpr size_t kWords = 16;
constexpr size_t kBytes = kWords * sizeof(cl_uint);
// The factor makes the result depend on the order. From 0, with sources of 0, salts 1 and 2 give
// 33 one way round and 63 the other. Overflow wraps in the kernel as it does in the model.
constexpr char kMixSource[] = R"(
    kernel void mix_in(global uint* dest, global const uint* source, uint salt) {
        size_t i = get_global_id(0);
        dest[i] = dest[i] * 31 + source[i] + salt;
    })";

enum class Op { Launch, Copy, Fill };

// The two buffers must differ. A fill ignores its source and writes the salt, though Hazards still
// counts it as a reader, which only adds a dependency.
struct Step {
    Op eOp;
    size_t uDest;
    size_t uSource;
    cl_uint uSalt;
};

std::vector<Step> RandomSteps(std::mt19937& random, size_t uCount)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < uCount; ++i) {
        const size_t uDest = random() % kBufferCount;
        // Adds 1 to 5 modulo 6, so the source is never the destination: destination 4 and a draw
        // of 3 give (4 + 1 + 3) % 6 = 2.
        const size_t uSource = (uDest + 1 + random() % (kBufferCount - 1)) % kBufferCount;
        // Of 32 rolls one is a fill, three are copies and 28 are launches.
        const auto uRoll = random() % 32;
        steps.push_back({uRoll == 0 ? Op::Fill : uRoll < 4 ? Op::Copy : Op::Launch, uDest, uSource, cl_uint(random())});
    }
    return steps;
}

// What a step has to wait for: the last writer of both its buffers, and the readers of the one that it writes.
template <typename Token>
class Hazards {
public:
    // Ask before Note, or the step would find itself among its dependencies. A token can come up
    // twice: if a step wrote A and read B, one that writes B and reads A gets it both as a reader
    // and as a writer.
    std::vector<Token> Of(const Step& step) const
    {
        std::vector<Token> tokens = m_readers[step.uDest];
        for (const size_t uBuffer : {step.uDest, step.uSource}) {
            // A zero token means that nothing has written the buffer yet.
            if (m_writers[uBuffer])
                tokens.push_back(m_writers[uBuffer]);
        }
        return tokens;
    }

    void Note(const Step& step, Token token)
    {
        m_writers[step.uDest] = token;
        // Later writers need to wait only for this step, which has itself waited for those
        // readers. Source and destination differ, so the entry added next is not lost.
        m_readers[step.uDest].clear();
        m_readers[step.uSource].push_back(token);
    }

private:
    std::array<Token, kBufferCount> m_writers{};
    std::array<std::vector<Token>, kBufferCount> m_readers;
};

class Ordering : public CommandTest {
protected:
    // Fills buffer i and its model with the value i. Has to run before any step is enqueued,
    // recorded or run on the model.
    void CreateObjects()
    {
        m_kernel = BuildKernel(kMixSource, "mix_in");
        for (size_t i = 0; i < kBufferCount; ++i) {
            m_model[i].assign(kWords, cl_uint(i));
            m_buffers[i] = NewBuffer(m_model[i]);
        }
    }

    // Mirrors the kernel, the copy and the fill. Steps must come here in the order of their
    // hazards, which is the order of the loops that enqueue them.
    void RunOnModel(const Step& step)
    {
        for (size_t i = 0; i < kWords; ++i) {
            const cl_uint uSource = m_model[step.uSource][i];
            cl_uint& uDest = m_model[step.uDest][i];
            uDest = step.eOp == Op::Launch ? uDest * 31 + uSource + step.uSalt
                    : step.eOp == Op::Copy ? uSource
                                           : step.uSalt;
        }
    }

    cl_event Enqueue(cl_command_queue queue, const Step& step, const std::vector<cl_event>& waits)
    {
        const cl_mem dest = m_buffers[step.uDest], source = m_buffers[step.uSource];
        cl_event event = nullptr;
        // An enqueue takes the argument values as they are at that moment, so one kernel object
        // can serve many pending steps.
        SetArgs(m_kernel, dest, source, step.uSalt);
        if (step.eOp == Op::Launch)
            return Launch(queue, m_kernel, kWords, waits);
        if (step.eOp == Op::Copy)
            EXPECT_CL(clEnqueueCopyBuffer(queue, source, dest, 0, 0, kBytes, Count(waits), List(waits), &event));
        else
            EXPECT_CL(clEnqueueFillBuffer(queue, dest, &step.uSalt, 4, 0, kBytes, Count(waits), List(waits), &event));
        return Own(event);
    }

    // The counterpart of Enqueue for command buffers: sync points take the place of events, and
    // the kernel arguments are fixed at recording, so replays use the same salts.
    cl_sync_point_khr Record(cl_command_buffer_khr buffer, const Step& step,
                             const std::vector<cl_sync_point_khr>& waits)
    {
        const cl_mem dest = m_buffers[step.uDest], source = m_buffers[step.uSource];
        cl_sync_point_khr point = 0;
        SetArgs(m_kernel, dest, source, step.uSalt);
        if (step.eOp == Op::Launch) {
            EXPECT_CL(CL_EXTENSION(clCommandNDRangeKernelKHR)(buffer, nullptr, nullptr, m_kernel, 1, nullptr, &kWords,
                                                              nullptr, Count(waits), List(waits), &point, nullptr));
        } else if (step.eOp == Op::Copy) {
            EXPECT_CL(CL_EXTENSION(clCommandCopyBufferKHR)(buffer, nullptr, source, dest, 0, 0, kBytes, Count(waits),
                                                           List(waits), &point, nullptr));
        } else {
            EXPECT_CL(CL_EXTENSION(clCommandFillBufferKHR)(buffer, nullptr, dest, &step.uSalt, 4, 0, kBytes,
                                                           Count(waits), List(waits), &point, nullptr));
        }
        return point;
    }

    // Callers wait for their commands first, so that the comparison sees final contents.
    void ExpectModel()
    {
        for (size_t i = 0; i < kBufferCount; ++i)
            EXPECT_EQ(Read<cl_uint>(m_buffers[i]), m_model[i]) << "buffer " << i;
    }

    cl_kernel m_kernel = nullptr;
    std::array<cl_mem, kBufferCount> m_buffers{};
    std::array<Words, kBufferCount> m_model;
};

// uEnqueuesBeforeFlush is also the seed, which gives each configuration its own random program. A
// queue change comes once in uStepsPerQueueChange steps on average.
struct Configuration {
    const char* pszName;
    uint32_t uEnqueuesBeforeFlush;
    uint32_t uCores;
    uint32_t uStepsPerQueueChange;
};

class RandomGraph : public Ordering, public testing::WithParamInterface<Configuration> {
protected:
    // Hands the step's dependencies over by another means than its own wait list, or leaves them as they are.
    std::vector<cl_event> Disguise(cl_command_queue queue, std::vector<cl_event> waits, std::mt19937& random)
    {
        cl_event event = nullptr;
        // Without dependencies there is nothing to hand over, and a barrier or marker with an
        // empty list would wait for everything before it in the queue. Otherwise each disguise has
        // a chance of 1 in 64.
        switch (waits.empty() ? ~0u : random() % 64) {
        // The barrier holds back what follows it in this queue, so the step itself needs no wait
        // list.
        case 0: EXPECT_CL(clEnqueueBarrierWithWaitList(queue, Count(waits), List(waits), nullptr)); return {};
        case 1: return {Marker(queue, waits)};
        case 2: {
            const cl_semaphore_khr semaphore = CreateSemaphore();
            EXPECT_CL(CL_EXTENSION(clEnqueueSignalSemaphoresKHR)(m_signalQueue, 1, &semaphore, nullptr, Count(waits),
                                                                 List(waits), nullptr));
            // The signal may wait for commands of this queue that are still unflushed, so they go
            // out before it. Commands of other queues were flushed when the test moved away from
            // them.
            EXPECT_CL(clFlush(queue));
            EXPECT_CL(clFlush(m_signalQueue));
            EXPECT_CL(CL_EXTENSION(clEnqueueWaitSemaphoresKHR)(queue, 1, &semaphore, nullptr, 0, nullptr, &event));
            return {Own(event)};
        }
        case 3:
            waits.push_back(UserEvent());
            // The future is kept because destroying one from std::async blocks until its call has
            // ended. The event would then be complete before the step is enqueued, and the race
            // would be gone.
            m_openers.push_back(std::async(std::launch::async, clSetUserEventStatus, waits.back(), CL_COMPLETE));
            return waits;
        default: return waits;
        }
    }

    cl_command_queue m_signalQueue = nullptr;
    // Destroyed with the fixture's own members, before its base class, and so joined by then.
    std::vector<std::future<cl_int>> m_openers;
};

// 1500 steps wrap the control stream more than ten times and the PDS data buffer at least twice.
TEST_P(RandomGraph, MatchesSequentialModelAndCallsEachCallbackOnce)
{
    sim::SetHint("OCL_EnqueuesBeforeFlush", GetParam().uEnqueuesBeforeFlush);
    sim::TheMachine().uCoreCount = GetParam().uCores;
    CreateObjects();
    // Queues of different kinds, so that dependencies cross between them.
    const cl_command_queue queues[] = {CreateQueue(), CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder}),
                                       CreateQueue({kThreadPoolProperty, 0}),
                                       CreateQueue({CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_HIGH_KHR})};
    m_signalQueue = CreateQueue();

    std::mt19937 random(GetParam().uEnqueuesBeforeFlush);
    Hazards<cl_event> hazards;
    // Callbacks hold pointers to these counters. A deque leaves its elements in place as it grows,
    // where a vector would have to move them, which atomics do not allow.
    std::deque<std::atomic<int>> calls;
    cl_command_queue queue = queues[0];
    for (const Step& step : RandomSteps(random, 1500)) {
        if (random() % GetParam().uStepsPerQueueChange == 0) {
            // Flushes the queue being left, since steps in the next one may wait for its events.
            EXPECT_CL(clFlush(std::exchange(queue, queues[random() % std::size(queues)])));
        }
        const cl_event event = Enqueue(queue, step, Disguise(queue, hazards.Of(step), random));
        hazards.Note(step, event);
        RunOnModel(step);
        const auto count = [](cl_event, cl_int, void* pvCalls) { ++*static_cast<std::atomic<int>*>(pvCalls); };
        // The draw picks CL_COMPLETE, CL_RUNNING or CL_SUBMITTED, the three states that a callback
        // can be registered for.
        EXPECT_CL(clSetEventCallback(event, random() % 3, count, &calls.emplace_back()));
    }
    // The queues are finished one after another, and an earlier one may wait for commands still
    // unflushed in the current one.
    EXPECT_CL(clFlush(queue));
    for (const cl_command_queue each : queues)
        EXPECT_CL(clFinish(each));

    ExpectModel();
    // Callbacks may still be running when clFinish returns. Waiting for them also keeps the
    // counters alive until they have been called.
    EXPECT_TRUE(Eventually([&] { return std::ranges::all_of(calls, [](const auto& iCalls) { return iCalls == 1; }); }));
}

INSTANTIATE_TEST_SUITE_P(, RandomGraph,
                         testing::Values(Configuration{"KickEach", 1, 1, 3}, Configuration{"SmallBatches", 7, 4, 10},
                                         Configuration{"BatchesBeyondTheRing", 400, 2, 300}),
                         [](const auto& test) { return test.param.pszName; });

TEST_F(Ordering, CommandBufferReplaysMatchTheModel)
{
    CreateObjects();
    std::mt19937 random(1);
    for (const cl_queue_properties uOrder : {cl_queue_properties{0}, kOutOfOrder}) {
        const cl_command_buffer_khr buffer = CreateCommandBuffer(CreateQueue({CL_QUEUE_PROPERTIES, uOrder}));
        // The generator carries on, so the out-of-order pass records a different program from the
        // in-order one.
        const std::vector<Step> steps = RandomSteps(random, 200);
        Hazards<cl_sync_point_khr> hazards;
        for (const Step& step : steps) {
            // An in-order queue needs no sync points, and one that is given must not loosen its order.
            hazards.Note(step, Record(buffer, step, uOrder ? hazards.Of(step) : std::vector<cl_sync_point_khr>{0}));
        }
        ASSERT_CL(CL_EXTENSION(clFinalizeCommandBufferKHR)(buffer));

        // Buffers are not reset between runs: each replay starts from the results of the one
        // before, and so does the model. Waiting inside the loop keeps a replay from starting
        // while the last is pending.
        for (int iRun = 0; iRun < 3; ++iRun) {
            EXPECT_EQ(Wait(Execute(buffer)), CL_COMPLETE);
            for (const Step& step : steps)
                RunOnModel(step);
            ExpectModel();
        }
    }
}

TEST_F(Ordering, OneBatchLargerThanBothRingsDrainsThroughInternalKicks)
{
    // Far above the 1000 launches, so the count of enqueues never causes a flush.
    sim::SetHint("OCL_EnqueuesBeforeFlush", 100000);
    CreateObjects();
    sim::TakeComputeKicks();
    for (const cl_queue_properties uOrder : {cl_queue_properties{0}, kOutOfOrder}) {
        const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, uOrder});
        std::vector<cl_event> previous;
        for (cl_uint i = 0; i < 1000; ++i) {
            // Two buffers take turns: even steps write buffer 0 from buffer 1, odd steps the
            // reverse. Each launch needs the result of the one before, and a lost dependency
            // spoils the rest.
            const Step step{Op::Launch, i % 2, 1 - i % 2, i};
            previous = {Enqueue(queue, step, previous)};
            RunOnModel(step);
        }
        EXPECT_CL(clFinish(queue));
        ExpectModel();

        const std::vector<sim::ComputeKickRecord> kicks = sim::TakeComputeKicks();
        EXPECT_GT(kicks.size(), 5u);
        // The batch is split into several kicks, but its completion is announced once.
        EXPECT_EQ(std::ranges::count_if(kicks, &sim::ComputeKickRecord::bHasUpdateFence), 1);
    }
}

TEST_F(Ordering, EveryKickOfLaunchesBehindACopyWaitsForItsFence)
{
    sim::SetHint("OCL_EnqueuesBeforeFlush", 100000);
    CreateObjects();
    const cl_command_queue queue = CreateQueue();
    sim::TakeComputeKicks();
    std::vector<sim::ComputeKickRecord> kicks;
    {
        // With the device held, the copy cannot finish early and make the wait for its fence
        // unnecessary.
        const DeviceHold hold;
        for (cl_uint i = 0; i < 90; ++i) {
            const Step step{i == 0 ? Op::Copy : Op::Launch, i % 2, 1 - i % 2, i};
            Enqueue(queue, step, {});
            RunOnModel(step);
        }
        EXPECT_CL(clFlush(queue));
        EXPECT_TRUE(Eventually([&] {
            // Taking the records empties them, so the pieces are collected until the kick with the
            // update fence, the last of the batch, has come.
            std::ranges::copy(sim::TakeComputeKicks(), std::back_inserter(kicks));
            return !kicks.empty() && kicks.back().bHasUpdateFence;
        }));
    }
    // Stands outside the block because the queue cannot finish while the device is held.
    EXPECT_CL(clFinish(queue));
    ExpectModel();
    // With a single kick, the check below would say nothing about the later ones, and all_of is
    // true for an empty list.
    EXPECT_GE(kicks.size(), 2u);
    EXPECT_TRUE(std::ranges::all_of(kicks, &sim::ComputeKickRecord::bHasCheckFence));
}

TEST_F(Ordering, LaunchBehindAnUnsetUserEventHoldsUpNeitherItsBatchNorOtherQueues)
{
    sim::SetHint("OCL_EnqueuesBeforeFlush", 10);
    CreateObjects();
    // The steps use separate pairs of buffers, so the gate is the only thing that can hold any of
    // them up.
    const Step steps[] = {{Op::Launch, 0, 1, 1}, {Op::Launch, 2, 3, 2}, {Op::Launch, 4, 5, 3}};
    const cl_command_queue queue = CreateQueue();
    const cl_event gate = UserEvent();
    const cl_event before = Enqueue(queue, steps[0], {});
    const cl_event gated = Enqueue(queue, steps[1], {gate});

    EXPECT_EQ(Wait(before), CL_COMPLETE);
    EXPECT_EQ(Wait(Enqueue(CreateQueue(), steps[2], {})), CL_COMPLETE);
    EXPECT_EQ(StatusOf(gated), CL_SUBMITTED);
    // This test never runs the model, so m_model[2] still has the initial contents. They show that
    // the gated launch has not touched its buffer.
    EXPECT_EQ(Read<cl_uint>(m_buffers[2]), m_model[2]);

    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(Wait(gated), CL_COMPLETE);
}

TEST_F(Ordering, OutOfOrderQueueOvertakesUntilABarrier)
{
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder});
    const cl_event gate = UserEvent();
    std::vector<int> order;
    // Enqueued first but gated, so the ungated command after it must overtake it.
    RunOnHost(queue, [&] { order.push_back(2); }, {gate});
    EXPECT_EQ(Wait(RunOnHost(queue, [&] { order.push_back(1); })), CL_COMPLETE);

    // A marker without a wait list waits for what was enqueued before it, here the gated command.
    // The barrier then passes that wait on to the last command.
    const cl_event marker = Marker(queue);
    EXPECT_CL(clEnqueueBarrier(queue));
    const cl_event last = RunOnHost(queue, [&] { order.push_back(3); });
    // Another queue must get through meanwhile, as the barrier reaches no further than its own
    // queue.
    EXPECT_EQ(Wait(Marker(CreateQueue())), CL_COMPLETE);
    EXPECT_EQ(StatusOf(marker), CL_SUBMITTED);
    EXPECT_EQ(StatusOf(last), CL_SUBMITTED);

    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_CL(clFinish(queue));
    EXPECT_EQ(order, (std::vector{1, 2, 3}));
}

TEST_F(Ordering, ThreadsShareOneInOrderQueue)
{
    constexpr int kThreads = 4, kCommands = 200;
    for (const cl_queue_properties uThreadPool : {0, 1}) {
        const cl_command_queue queue = CreateQueue({kThreadPoolProperty, uThreadPool});
        // A plain int is enough because an in-order queue runs its native kernels one at a time.
        // Two running together could lose an increment.
        int iCount = 0;
        const auto enqueueMany = [&] {
            int* piCount = &iCount;
            const auto increment = [](void* pvArgs) { ++**static_cast<int**>(pvArgs); };
            for (int i = 0; i < kCommands; ++i) {
                // The runtime copies the pointer and not the counter, so the function receives an
                // int** and all calls reach the same int.
                EXPECT_CL(clEnqueueNativeKernel(queue, increment, &piCount, sizeof(piCount), 0, nullptr, nullptr, 0,
                                                nullptr, nullptr));
                EXPECT_CL(clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr));
            }
            EXPECT_CL(clFinish(queue));
        };
        std::vector<std::future<void>> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.push_back(std::async(std::launch::async, enqueueMany));
        // Destroying the futures joins the threads. Each has finished the queue after its own last
        // command, so all 4 * 200 = 800 increments are done by then.
        threads.clear();
        EXPECT_EQ(iCount, kThreads * kCommands);
    }
}

} // namespace
