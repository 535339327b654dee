// Many rounds of buffers written, computed on and read back, with buffers made and released now and then: once warm,
// neither the host heap nor the device's memory grows.
#include "tests/support/cl/cl_fixture.h"

#include <malloc.h>

#include <numeric>

namespace {

// Sanitizers and the emulator run many times slower, so there the test has fewer rounds.
#ifdef NJ_SLOW_TARGET
constexpr int kRounds = 300;
#else
constexpr int kRounds = 5'000;
#endif
constexpr int kWarmRounds = kRounds / 5;
constexpr int kSamples = 4;
constexpr int kLaunchesPerRound = 5;
// A leak of a few bytes a launch outgrows this over the rounds after warm-up.
constexpr size_t kHeapSlack = 128 << 10;

// Sync objects come from blocks of device memory that are kept at the most ever in use, and a busy machine can leave
// more events awaiting their deferred free than warm-up did. A leak for each round or each buffer outgrows this.
constexpr int kSyncBlockSlack = 4;

// The warm figures may still hold objects whose deferred frees had not yet run.
bool NoMoreThan(const sim::LiveCounts& sNow, const sim::LiveCounts& sWarm)
{
    return sNow.iAllocations <= sWarm.iAllocations + kSyncBlockSlack &&
           sNow.iMappings <= sWarm.iMappings + kSyncBlockSlack && sNow.iFences <= sWarm.iFences &&
           sNow.iTimelines <= sWarm.iTimelines && sNow.iMutexes <= sWarm.iMutexes &&
           sNow.iOtherHandles <= sWarm.iOtherHandles;
}

size_t HeapBytes()
{
    const struct mallinfo2 sHeap = mallinfo2();
    return sHeap.uordblks + sHeap.hblkhd;
}

class SteadyMemory : public CLTest {
protected:
    void SetUp() override
    {
        const char* pszSource = "kernel void add(global int* p, int n) { p[get_global_id(0)] += n; }";
        const cl_program hProgram = Own(clCreateProgramWithSource(Context(), 1, &pszSource, nullptr, nullptr));
        ASSERT_CL(clBuildProgram(hProgram, 0, nullptr, "", nullptr, nullptr));
        m_hKernel = Own(clCreateKernel(hProgram, "add", nullptr));
    }

    ~SteadyMemory() override
    {
        if (m_hBuffer)
            clReleaseMemObject(m_hBuffer);
    }

    // A new buffer every few rounds, at one of three sizes. Each round writes it, launches on it with an event
    // apiece, and reads it back; the result is the written values plus what the launches added.
    void RunRound(int iRound)
    {
        const size_t uCount = 16 << (iRound / 9 % 3);
        if (iRound % 9 == 0) {
            if (m_hBuffer) {
                ASSERT_CL(clReleaseMemObject(m_hBuffer));
            }
            m_hBuffer = clCreateBuffer(Context(), CL_MEM_READ_WRITE, uCount * sizeof(cl_int), nullptr, nullptr);
            ASSERT_NE(m_hBuffer, nullptr);
            ASSERT_CL(clSetKernelArg(m_hKernel, 0, sizeof(m_hBuffer), &m_hBuffer));
        }
        std::vector<cl_int> values(uCount);
        std::iota(values.begin(), values.end(), iRound);
        ASSERT_CL(clEnqueueWriteBuffer(Queue(), m_hBuffer, CL_FALSE, 0, uCount * sizeof(cl_int), values.data(), 0,
                                       nullptr, nullptr));
        for (cl_int iAdd = 1; iAdd <= kLaunchesPerRound; ++iAdd) {
            cl_event hLaunch = nullptr;
            ASSERT_CL(clSetKernelArg(m_hKernel, 1, sizeof(iAdd), &iAdd));
            ASSERT_CL(clEnqueueNDRangeKernel(Queue(), m_hKernel, 1, nullptr, &uCount, nullptr, 0, nullptr, &hLaunch));
            ASSERT_CL(clReleaseEvent(hLaunch));
        }
        std::vector<cl_int> result(uCount);
        ASSERT_CL(clEnqueueReadBuffer(Queue(), m_hBuffer, CL_TRUE, 0, uCount * sizeof(cl_int), result.data(), 0,
                                      nullptr, nullptr));
        constexpr cl_int kAdded = kLaunchesPerRound * (kLaunchesPerRound + 1) / 2;
        ASSERT_EQ(result.back(), values.back() + kAdded);
    }

    cl_kernel m_hKernel = nullptr;
    cl_mem m_hBuffer = nullptr;
};

TEST_F(SteadyMemory, StaysFlatOverManyRoundsOfWritesLaunchesAndNewBuffers)
{
    int iRound = 0;
    for (; iRound < kWarmRounds; ++iRound)
        ASSERT_NO_FATAL_FAILURE(RunRound(iRound));
    ASSERT_CL(clFinish(Queue()));
    // Events and buffers are freed on the library's own threads, a little after they are released.
    sim::WaitDeviceIdle();
    const sim::LiveCounts sWarmLive = sim::GetLiveCounts();
    const size_t uWarmHeap = HeapBytes();

    for (int iSample = 1; iSample <= kSamples; ++iSample) {
        for (; iRound < kWarmRounds + iSample * (kRounds - kWarmRounds) / kSamples; ++iRound)
            ASSERT_NO_FATAL_FAILURE(RunRound(iRound));
        ASSERT_CL(clFinish(Queue()));
        SCOPED_TRACE("after round " + std::to_string(iRound));
        EXPECT_TRUE(Eventually([&] { return NoMoreThan(sim::GetLiveCounts(), sWarmLive); }))
            << testing::PrintToString(sim::GetLiveCounts()) << " against " << testing::PrintToString(sWarmLive);
        EXPECT_TRUE(Eventually([&] { return HeapBytes() <= uWarmHeap + kHeapSlack; }))
            << HeapBytes() << " bytes against " << uWarmHeap << " when warm";
    }
}

} // namespace
