// The four times of a command on a profiling queue: in order, and a command's start never before the end of what it
// waits for.
#include "tests/support/cl/command_fixture.h"

#include <optional>
#include <thread>

namespace {

constexpr cl_queue_properties kProfiling = CL_QUEUE_PROFILING_ENABLE;

struct Times {
    cl_ulong uQueued, uSubmitted, uStarted, uEnded;
};

class Profiling : public CommandTest {
protected:
    void CreateObjects()
    {
        m_kernel = BuildKernel(kIncrementSource, "increment");
        m_counters = NewBuffer(Words(4, 0));
        m_source = NewBuffer(Words(4, 0));
        SetArgs(m_kernel, m_counters);
    }

    cl_event Copy(cl_command_queue queue, const std::vector<cl_event>& waits = {})
    {
        cl_event event = nullptr;
        EXPECT_CL(clEnqueueCopyBuffer(queue, m_source, m_counters, 0, 0, 16, Count(waits), List(waits), &event));
        return Own(event);
    }

    cl_event Barrier(cl_command_queue queue)
    {
        cl_event event = nullptr;
        EXPECT_CL(clEnqueueBarrierWithWaitList(queue, 0, nullptr, &event));
        return Own(event);
    }

    static Times TimesOf(cl_event event)
    {
        const auto time = [&](cl_profiling_info uName) {
            return Info<cl_ulong>(clGetEventProfilingInfo, event, uName);
        };
        EXPECT_EQ(time(CL_PROFILING_COMMAND_COMPLETE), time(CL_PROFILING_COMMAND_END));
        return {time(CL_PROFILING_COMMAND_QUEUED), time(CL_PROFILING_COMMAND_SUBMIT), time(CL_PROFILING_COMMAND_START),
                time(CL_PROFILING_COMMAND_END)};
    }

    static void ExpectInOrder(const Times& sTimes)
    {
        EXPECT_GT(sTimes.uQueued, 0u);
        EXPECT_LE(sTimes.uQueued, sTimes.uSubmitted);
        EXPECT_LE(sTimes.uSubmitted, sTimes.uStarted);
        EXPECT_LE(sTimes.uStarted, sTimes.uEnded);
    }

    cl_kernel m_kernel = nullptr;
    cl_mem m_counters = nullptr;
    cl_mem m_source = nullptr;
};

// The device is held until every dependent that the GPU orders by itself has been kicked, and the clock moves on
// meanwhile, so that a start taken at the kick shows as one long before the end of what it waits for.
TEST_F(Profiling, CommandStartsAfterTheEndOfEveryCommandItWaitsFor)
{
    constexpr uint64_t kHeldMicroseconds = 1'000'000;
    CreateObjects();
    const cl_command_queue inOrder = CreateQueue({CL_QUEUE_PROPERTIES, kProfiling});
    const cl_command_queue other = CreateQueue({CL_QUEUE_PROPERTIES, kProfiling});
    const cl_command_queue outOfOrder = CreateQueue({CL_QUEUE_PROPERTIES, kProfiling | kOutOfOrder});

    // Each enqueues a first command and then one that depends on it, and answers both and the compute kicks that
    // carry the GPU's share of them.
    struct Pair {
        cl_event first, dependent;
        size_t uKicks;
    };
    const struct {
        const char* pszCase;
        std::function<Pair()> enqueue;
    } kCases[] = {
        {"launch after launch",
         [&] {
             return Pair{Launch(inOrder, m_kernel, 4), Launch(inOrder, m_kernel, 4), 2};
         }},
        {"launch after copy",
         [&] {
             return Pair{Copy(inOrder), Launch(inOrder, m_kernel, 4), 1};
         }},
        {"marker after launch",
         [&] {
             return Pair{Launch(inOrder, m_kernel, 4), Marker(inOrder), 2};
         }},
        {"marker after copy",
         [&] {
             return Pair{Copy(inOrder), Marker(inOrder), 1};
         }},
        {"launch after a copy of another queue",
         [&] {
             const cl_event copy = Copy(other);
             return Pair{copy, Launch(inOrder, m_kernel, 4, {copy}), 1};
         }},
        {"launch after a launch in its wait list",
         [&] {
             const cl_event first = Launch(outOfOrder, m_kernel, 4);
             return Pair{first, Launch(outOfOrder, m_kernel, 4, {first}), 2};
         }},
        {"launch after a barrier",
         [&] {
             Launch(outOfOrder, m_kernel, 4);
             const cl_event barrier = Barrier(outOfOrder);
             return Pair{barrier, Launch(outOfOrder, m_kernel, 4), 1};
         }},
        {"copy after launch",
         [&] {
             return Pair{Launch(inOrder, m_kernel, 4), Copy(inOrder), 1};
         }},
    };

    for (const auto& test : kCases) {
        SCOPED_TRACE(test.pszCase);
        Pair sPair{};
        {
            std::optional<DeviceHold> hold;
            hold.emplace();
            sim::TakeComputeKicks();
            // An enqueue that waited for its command would never return while the device is held.
            std::atomic<bool> bEnqueued = false;
            std::thread application([&] {
                sPair = test.enqueue();
                for (const cl_command_queue queue : {inOrder, other, outOfOrder})
                    EXPECT_CL(clFlush(queue));
                bEnqueued = true;
            });
            const bool bReturned = Eventually([&] { return bEnqueued.load(); });
            EXPECT_TRUE(bReturned) << "an enqueue waited for its command";
            if (!bReturned)
                hold.reset();
            application.join();
            size_t uKicks = 0;
            EXPECT_TRUE(Eventually([&] {
                uKicks += std::ranges::count_if(sim::TakeComputeKicks(), &sim::ComputeKickRecord::bHasUpdateFence);
                return uKicks >= sPair.uKicks;
            }));
            sim::AdvanceClock(kHeldMicroseconds);
        }
        for (const cl_command_queue queue : {inOrder, other, outOfOrder})
            EXPECT_CL(clFinish(queue));

        const Times sFirst = TimesOf(sPair.first), sDependent = TimesOf(sPair.dependent);
        ExpectInOrder(sFirst);
        ExpectInOrder(sDependent);
        EXPECT_GE(sDependent.uStarted, sFirst.uEnded);
    }
}

// The application sets the user event only once the enqueue has returned, as a program of one thread would.
TEST_F(Profiling, LaunchThatAsksForAnEventReturnsBeforeItRuns)
{
    CreateObjects();
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, kProfiling});
    const size_t uItems = 4;
    const auto launch = [&](const cl_event* phGate, cl_event* phEvent) {
        return clEnqueueNDRangeKernel(queue, m_kernel, 1, nullptr, &uItems, nullptr, 1, phGate, phEvent);
    };
    const auto task = [&](const cl_event* phGate, cl_event* phEvent) {
        return clEnqueueTask(queue, m_kernel, 1, phGate, phEvent);
    };

    for (const auto& enqueue : {std::function(launch), std::function(task)}) {
        const cl_event gate = UserEvent();
        cl_event event = nullptr;
        std::atomic<bool> bReturned = false;
        std::thread application([&] {
            EXPECT_CL(enqueue(&gate, &event));
            bReturned = true;
        });
        EXPECT_TRUE(Eventually([&] { return bReturned.load(); }));
        EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
        application.join();

        EXPECT_EQ(Wait(Own(event)), CL_COMPLETE);
        ExpectInOrder(TimesOf(event));
    }
    EXPECT_EQ(Read<cl_uint>(m_counters), (Words{2, 1, 1, 1}));
}

} // namespace
