// One job, from its context's birth to its end, with each platform call and each host allocation failing in turn.
#include "tests/support/cl/cl_fixture.h"
#include "tests/support/host_failure.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace {

using Values = std::array<cl_int, 4>;

// Ties a fresh handle to its release function. A unique_ptr doesn't call its deleter on null, so
// the result of a failed create call can go straight in.
template <typename Record>
auto Owned(Record* hObject, cl_int (*pfnRelease)(Record*))
{
    return std::unique_ptr<Record, decltype(pfnRelease)>(hObject, pfnRelease);
}

// Runs the same job again and again from a binary built once. SetUp runs it undisturbed and notes
// the live counts; each test then makes one step of it fail and lets Check compare the outcome
// with that state.
class FailureSweep : public CLTest {
protected:
    void SetUp() override
    {
        sim::CaptureMessages();
        const char* pszSource = "kernel void scale(global int* p, int n) { p[get_global_id(0)] *= n; }";
        // Compiling from source happens only here, in the fixture's context. RunJob starts from
        // the binary, so the sweeps don't go through the source step.
        const cl_program hProgram = Own(clCreateProgramWithSource(Context(), 1, &pszSource, nullptr, nullptr));
        ASSERT_CL(clBuildProgram(hProgram, 0, nullptr, "", nullptr, nullptr));
        size_t uSize = 0;
        ASSERT_CL(clGetProgramInfo(hProgram, CL_PROGRAM_BINARY_SIZES, sizeof(uSize), &uSize, nullptr));
        m_binary.resize(uSize);
        uint8_t* pBinary = m_binary.data();
        // The query fills an array with one pointer per device, hence the size of a pointer; the
        // memory it points to must already have the size asked for above.
        ASSERT_CL(clGetProgramInfo(hProgram, CL_PROGRAM_BINARIES, sizeof(pBinary), &pBinary, nullptr));

        // What the first job makes for the device stays; the next ones must leave nothing.
        m_hDevice = Device();
        ASSERT_EQ(RunJob(), kExpected);
        // The counts may only be taken once the first job's context is gone. Otherwise they would
        // include it, and a later leak of that size would go unnoticed.
        ASSERT_TRUE(Eventually([&] { return m_iLiveContexts == 0; }));
        m_counts = sim::GetLiveCounts();
    }

    // Nothing when a call reported an error. It allocates nothing itself.
    std::optional<Values> RunJob()
    {
        // The owners below are destroyed in reverse order, the context last, and an early return
        // releases just what was made until then.
        const auto context =
            Owned(clCreateContext(nullptr, 1, &m_hDevice, nullptr, nullptr, nullptr), clReleaseContext);
        if (!context)
            return std::nullopt;
        const auto noteEnd = [](cl_context, void* pvCount) { --*static_cast<std::atomic<int>*>(pvCount); };
        // Counts the context only if the callback was registered, as otherwise nothing would count
        // it down again. The callback can't come before the increment, since this function still
        // holds its reference.
        m_iLiveContexts += clSetContextDestructorCallback(context.get(), noteEnd, &m_iLiveContexts) == CL_SUCCESS;

        const size_t uSize = m_binary.size();
        const uint8_t* pBinary = m_binary.data();
        const auto program =
            Owned(clCreateProgramWithBinary(context.get(), 1, &m_hDevice, &uSize, &pBinary, nullptr, nullptr),
                  clReleaseProgram);
        if (!program || clBuildProgram(program.get(), 0, nullptr, "", nullptr, nullptr) != CL_SUCCESS)
            return std::nullopt;

        const auto kernel = Owned(clCreateKernel(program.get(), "scale", nullptr), clReleaseKernel);
        const auto queue = Owned(clCreateCommandQueue(context.get(), m_hDevice, 0, nullptr), clReleaseCommandQueue);
        const auto first =
            Owned(clCreateBuffer(context.get(), 0, sizeof(Values), nullptr, nullptr), clReleaseMemObject);
        const auto second =
            Owned(clCreateBuffer(context.get(), 0, sizeof(Values), nullptr, nullptr), clReleaseMemObject);
        if (!kernel || !queue || !first || !second)
            return std::nullopt;
        return Compute(queue.get(), kernel.get(), first.get(), second.get());
    }

    static std::optional<Values> Compute(cl_command_queue hQueue, cl_kernel hKernel, cl_mem hFirst, cl_mem hSecond)
    {
        // Source and destination of the job: 1, 2, 3, 4 times 3 must come back as 3, 6, 9, 12. A
        // read that reports success but copies nothing leaves 1, 2, 3, 4, which Check rejects.
        Values values{1, 2, 3, 4};
        const size_t uCount = values.size();
        const cl_int iFactor = 3;
        cl_event ahEvents[2] = {};
        // CL_SUCCESS is zero, so the chain stops at the first call that reports an error, and the
        // events not reached stay null.
        const bool bDone =
            !clSetKernelArg(hKernel, 0, sizeof(hFirst), &hFirst) &&
            !clSetKernelArg(hKernel, 1, sizeof(iFactor), &iFactor) &&
            !clEnqueueWriteBuffer(hQueue, hFirst, CL_TRUE, 0, sizeof(values), &values, 0, nullptr, nullptr) &&
            !clEnqueueNDRangeKernel(hQueue, hKernel, 1, nullptr, &uCount, nullptr, 0, nullptr, &ahEvents[0]) &&
            !clEnqueueCopyBuffer(hQueue, hFirst, hSecond, 0, 0, sizeof(values), 0, nullptr, &ahEvents[1]) &&
            !clEnqueueReadBuffer(hQueue, hSecond, CL_TRUE, 0, sizeof(values), &values, 0, nullptr, nullptr) &&
            !clWaitForEvents(2, ahEvents);
        // Also reached when the chain broke off halfway, with earlier commands perhaps still
        // pending.
        clFinish(hQueue);
        for (const cl_event hEvent : ahEvents) {
            if (hEvent)
                clReleaseEvent(hEvent);
        }
        return bDone ? std::optional(values) : std::nullopt;
    }

    // An empty result counts as a reported error and is accepted; a result with values must be the
    // right one, even if a call failed on the way.
    void Check(const std::optional<Values>& values, const std::string& failure)
    {
        SCOPED_TRACE(failure + " failed; logged " + testing::PrintToString(sim::TakeMessages()));
        EXPECT_TRUE(!values || values == kExpected) << "a wrong result without an error";
        EXPECT_TRUE(Eventually([&] { return m_iLiveContexts == 0; })) << "the context is never freed";
        ExpectNoGrowthSince(m_counts);
        EXPECT_THAT(sim::TakeFaults(), testing::IsEmpty());
    }

    // Objects are freed in the background, so the counts get back to where they were only after a while.
    static void ExpectNoGrowthSince(const sim::LiveCounts& before)
    {
        // Takes fresh counts at each poll. Fewer objects than before are fine, only more are
        // growth.
        const auto isBack = [&] {
            const sim::LiveCounts now = sim::GetLiveCounts();
            return now.iAllocations <= before.iAllocations && now.iFences <= before.iFences &&
                   now.iTimelines <= before.iTimelines && now.iMutexes <= before.iMutexes;
        };
        EXPECT_TRUE(Eventually(isBack)) << NothingLeaked(before).message();
    }

    static constexpr Values kExpected{3, 6, 9, 12};
    std::vector<uint8_t> m_binary;
    sim::LiveCounts m_counts{};
    cl_device_id m_hDevice = nullptr;
    // Atomic because the callback may run on a thread of the library.
    std::atomic<int> m_iLiveContexts = 0;
};

TEST_F(FailureSweep, EachPlatformCall)
{
    // If the job makes, say, 40 calls, rounds 1 to 40 fail one each and round 41 fails none; the
    // empty name then ends the sweep, after that round was checked too. A failed check ends it
    // early.
    for (uint32_t uNth = 1; !HasFailure(); ++uNth) {
        sim::FailCall("*", uNth);
        const std::optional<Values> values = RunJob();
        const std::string function = sim::StopFailing();
        Check(values, function + ", call " + std::to_string(uNth));
        if (function.empty())
            break;
    }
}

TEST_F(FailureSweep, EachHostAllocation)
{
    for (uint32_t uNth = 1; !HasFailure(); ++uNth) {
        HostAllocationFailure failure(uNth);
        const std::optional<Values> values = RunJob();
        // Read before Check, which builds strings, so that the answer is about the job's
        // allocations.
        const bool bFailed = failure.Happened();
        Check(values, "allocation " + std::to_string(uNth));
        if (!bFailed)
            break;
    }
}

} // namespace
