/*
 * Drives the services through the driver's own calls, with sim hooks that hold the device, make a
 * chosen thread start fail or use up the host's memory. Device and locking faults do not come back
 * from the call that causes them but gather in a list. sim::TakeFaults hands that list over and
 * empties it, so each check sees only the faults since the one before and must name them all.
 * Fences tie the parts together: queues hand them out, timelines signal them, and waits on them
 * tell a test when a job has run.
 */
#include "common/services/device_memory.h"
#include "common/services/mutex.h"
#include "platform/services/app_hints.h"
#include "platform/services/sync.h"
#include "platform/services/tasks.h"
#include "sim/services/address_space.h"
#include "sim/services/control.h"
#include "sim/services/device_queue.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"
#include "tests/support/host_failure.h"
#include "tests/support/platform_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class StandIn : public PlatformTest {
protected:
    // Runs after the test body has returned, so queues, blocks and locks that are local to the
    // body are already gone when leaks are looked for.
    void TearDown() override { EXPECT_TRUE(NothingLeaked()); }

    static ZOLSRV_HEAP Heap(const char* pszName)
    {
        ZOLSRV_HEAP hHeap = nullptr;
        ZOLSRVFindHeapByName(nullptr, pszName, &hHeap);
        return hHeap;
    }

    // With a timeout of 0 this only looks and does not block. An error counts as not signalled,
    // just as a timeout does.
    static bool Signalled(ZOLSRV_FENCE hFence) { return ZOLSRVFenceWaitI(nullptr, hFence, 0) == ZOLSRV_OK; }
};

// The two fences sit at the first and second step of one timeline, so the merged one needs both
// steps.
TEST_F(StandIn, MergedAndExportedFencesFollowTheirTimeline)
{
    ZOLSRV_TIMELINE hTimeline;
    ZOLSRV_FENCE hFirst, hSecond, hBoth, hImported;
    pollfd exported{-1, POLLIN};
    ZOLSRVSWTimelineCreateI(nullptr, "", &hTimeline);
    ZOLSRVSWFenceCreateI(nullptr, hTimeline, "", &hFirst, nullptr);
    ZOLSRVSWFenceCreateI(nullptr, hTimeline, "", &hSecond, nullptr);
    ZOLSRVFenceMergeI(nullptr, hFirst, hSecond, "", &hBoth);
    // The merged fence must keep waiting for the second step although the handle it was made from
    // is gone.
    ZOLSRVFenceDestroyI(nullptr, hSecond);
    ZOLSRVFenceExportI(nullptr, hBoth, FenceExportKind::SyncFile, &exported.fd, nullptr);
    ZOLSRVFenceImportI(nullptr, exported.fd, FenceExportKind::SyncFile, &hImported);

    // One step signals hFirst alone. The merged fence still times out, and its exported descriptor
    // does not poll as readable.
    ZOLSRVSWTimelineAdvanceI(nullptr, hTimeline, nullptr);
    EXPECT_TRUE(Signalled(hFirst));
    EXPECT_EQ(ZOLSRVFenceWaitI(nullptr, hBoth, 1), ZOLSRV_ERROR_TIMEOUT);
    EXPECT_EQ(poll(&exported, 1, 0), 0);

    // Destroying the timeline takes the place of the missing second step. It happens on another
    // thread so that the endless wait on the imported fence can really be under way.
    std::thread destroyer([&] { ZOLSRVTimelineDestroyI(nullptr, hTimeline); });
    EXPECT_EQ(ZOLSRVFenceWaitI(nullptr, hImported, kWaitForever), ZOLSRV_OK);
    destroyer.join();
    EXPECT_TRUE(Signalled(hBoth));

    // hSecond was destroyed above, so the last round is a deliberate second destroy, which must
    // give the one fault checked below.
    for (const ZOLSRV_FENCE hFence : {hFirst, hBoth, hImported, hSecond})
        ZOLSRVFenceDestroyI(nullptr, hFence);
    close(exported.fd);
    EXPECT_THAT(sim::TakeFaults(), ElementsAre(HasSubstr("no open fence")));
}

TEST_F(StandIn, HeldDeviceRunsJobsOldestFirstAndReportsFaults)
{
    std::vector<int> order;
    sim::DeviceQueue first, second;
    // Held before anything is submitted, so that jobs run only as RunJobs counts them out and the
    // order is the same on every run.
    sim::HoldDevice();
    ZOLSRV_FENCE hFence = kNoFence, hLast = kNoFence;
    EXPECT_EQ(first.Submit(
                  {}, [&] { order.push_back(1); }, &hFence),
              ZOLSRV_OK);
    // Waits for the first queue's fence, so job 2 may run only after job 1, across the two queues.
    EXPECT_EQ(second.Post({hFence}, [&] { order.push_back(2); }), ZOLSRV_OK);
    EXPECT_EQ(first.Post({}, [&] { sim::Resolve(0x1234, 4); }), ZOLSRV_OK);
    EXPECT_EQ(first.Post({}, [] { throw std::bad_alloc(); }), ZOLSRV_OK);
    EXPECT_EQ(first.Submit(
                  {}, [&] { order.push_back(3); }, &hLast),
              ZOLSRV_OK);

    EXPECT_FALSE(Signalled(hFence));
    // Five jobs are pending. This runs 1 and 2, the next call runs the bad address, and the last
    // runs the failed allocation and job 3.
    sim::RunJobs(2);
    EXPECT_THAT(order, ElementsAre(1, 2));
    EXPECT_TRUE(sim::TakeFaults().empty());
    sim::RunJobs(1);
    EXPECT_THAT(sim::TakeFaults(), ElementsAre(HasSubstr("0x1234")));

    // A host allocation that fails is the device's fault too, and the queue goes on.
    sim::RunJobs(2);
    EXPECT_EQ(ZOLSRVFenceWaitI(nullptr, hLast, kWaitForever), ZOLSRV_OK);
    EXPECT_THAT(sim::TakeFaults(), ElementsAre(HasSubstr("host memory")));
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
    sim::CloseFence(hFence);
    sim::CloseFence(hLast);
}

TEST_F(StandIn, AddressesLeadToLiveBytesOnly)
{
    std::vector<DeviceMemory> blocks;
    for (int i = 0; i < 10000; ++i)
        blocks.push_back(SubAllocDeviceMemory(Heap(HeapName::General), 100, 64, MemAlloc::GpuInput, "block"));

    const DeviceAddress uAddress = blocks[5000]->uDevVAddr;
    // Of the 100 bytes asked for, 96 to 99 are the last that a 4-byte access may touch. From 97 it
    // would need byte 100 and must fault, although the 64-byte alignment leaves a gap before any
    // next block.
    EXPECT_EQ(sim::Resolve(uAddress + 96, 4), CPUMapping(*blocks[5000]).Get() + 96);
    // Nothing has written to the block, yet it must not read as zero, so code that counts on
    // cleared memory is noticed.
    EXPECT_NE(sim::ReadDevice<uint32_t>(uAddress), 0u);
    EXPECT_THROW(sim::Resolve(uAddress + 97, 4), sim::DeviceFault);
    blocks[5000].reset();
    EXPECT_THROW(sim::Resolve(uAddress, 1), sim::DeviceFault);

    const DeviceMemory shared = SubAllocDeviceMemory(Heap(HeapName::GeneralSVM), 10, 4, MemAlloc::GpuInput, "svm");
    ASSERT_TRUE(shared);
    // Shared virtual memory has one address for both sides, so the CPU mapping must equal the
    // device address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CPUMapping(*shared).Get()), shared->uDevVAddr);
    EXPECT_LT(shared->uDevVAddr, uint64_t{1} << 45);
}

TEST_F(StandIn, TasksStartInOrderAndARetryingOneStarvesNobody)
{
    struct Log {
        std::vector<int> order;
        std::atomic<bool> bMayEnd;
    } log{};
    // The first task asks for a retry until bMayEnd is set. The lambdas capture nothing, as they
    // must convert to plain function pointers, and reach the log through pv.
    const ZOLSRVTaskFunction tasks[] = {
        [](void* pv) { return static_cast<Log*>(pv)->bMayEnd ? ZOLSRV_OK : ZOLSRV_ERROR_RETRY; },
        [](void* pv) { return static_cast<Log*>(pv)->order.push_back(1), ZOLSRV_OK; },
        [](void* pv) { return static_cast<Log*>(pv)->order.push_back(2), ZOLSRV_OK; },
    };
    ZOLSRV_TASK_CONTEXT hContext;
    ASSERT_EQ(ZOLSRVCreateTaskContext(&hContext, nullptr), ZOLSRV_OK);
    for (const ZOLSRVTaskFunction pfnTask : tasks)
        ZOLSRVQueueOneTimeDeferredTask(hContext, nullptr, pfnTask, &log, TaskOrder::Ordered, TaskPriority::Normal, {},
                                       "");

    // Even an endless flush gives up with a timeout while a task keeps retrying, but not before
    // the two tasks behind it have run.
    EXPECT_EQ(ZOLSRVFlushTaskContext(hContext, nullptr, kWaitForever), ZOLSRV_ERROR_TIMEOUT);
    EXPECT_THAT(log.order, ElementsAre(1, 2));
    log.bMayEnd = true;
    // Must succeed before the log leaves scope, because the retrying task still points to it.
    EXPECT_EQ(ZOLSRVFlushTaskContext(hContext, nullptr, kWaitForever), ZOLSRV_OK);
    ZOLSRVReleaseTaskContext(hContext);
}

// A call that cannot start a thread answers an error and leaves nothing behind: no thread, handle, fence or job.
TEST_F(StandIn, ThreadThatCannotStartFailsItsCallAndLeavesNothing)
{
    // Creating a context starts at least two threads. When the second start fails, the first
    // thread is already there and has to be ended again.
    for (const uint32_t uNth : {1u, 2u}) {
        sim::FailCall(sim::kThreadStart, uNth);
        ZOLSRV_TASK_CONTEXT hContext = nullptr;
        EXPECT_EQ(ZOLSRVCreateTaskContext(&hContext, nullptr), ZOLSRV_ERROR_OUT_OF_MEMORY) << "thread " << uNth;
        EXPECT_EQ(hContext, nullptr);
    }

    std::atomic<int> iRuns = 0;
    {
        sim::DeviceQueue queue;
        ZOLSRV_FENCE hFence = kNoFence;
        sim::FailCall(sim::kThreadStart);
        EXPECT_EQ(queue.Submit(
                      {}, [&] { ++iRuns; }, &hFence),
                  ZOLSRV_ERROR_OUT_OF_MEMORY);
        EXPECT_EQ(hFence, kNoFence);
        // The same queue must work after the refusal, as only one thread start was made to fail.
        ASSERT_EQ(queue.Submit(
                      {}, [&] { ++iRuns; }, &hFence),
                  ZOLSRV_OK);
        EXPECT_EQ(ZOLSRVFenceWaitI(nullptr, hFence, kWaitForever), ZOLSRV_OK);
        sim::CloseFence(hFence);
    }
    // Counted once the queue is destroyed, so a job kept from the refused Submit would show as a
    // second run.
    EXPECT_EQ(iRuns, 1);

    // Any open descriptor will do, since the import is to fail at its thread start. Both ends stay
    // the test's to close.
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    ZOLSRV_FENCE hImported = kNoFence;
    sim::FailCall(sim::kThreadStart);
    EXPECT_EQ(ZOLSRVFenceImportI(nullptr, aiPipe[0], FenceExportKind::SyncFile, &hImported),
              ZOLSRV_ERROR_OUT_OF_MEMORY);
    close(aiPipe[0]);
    close(aiPipe[1]);
}

TEST_F(StandIn, MutexReportsASecondLockAndAStrangersUnlock)
{
    Mutex mutex;
    ASSERT_EQ(mutex.Create(), ZOLSRV_OK);
    // The second lock on the same thread must come back with a fault instead of blocking for ever.
    const ScopedLock outer(mutex), inner(mutex);
    std::thread([&] { mutex.Unlock(); }).join();
    EXPECT_THAT(sim::TakeFaults(), ElementsAre(HasSubstr("already holds"), HasSubstr("does not hold")));
}

TEST_F(StandIn, MalformedHintGetsAMessageAndTheDefault)
{
    const uint32_t uDefault = 7;
    uint32_t uValue = 0;
    // Capturing has to begin before the hints are read, or WasLogged would have nothing to search.
    sim::CaptureMessages();
    setenv("NJ_HINT_Good", "0x20", 1);
    setenv("NJ_HINT_Bad", "12abc", 1);
    EXPECT_TRUE(ZOLSRVGetAppHint(nullptr, "Good", HintType::U32, &uDefault, &uValue));
    EXPECT_EQ(uValue, 32u);
    // "12abc" starts with a number, but the rest makes it malformed: the answer is false and the
    // value is 7, not 12.
    EXPECT_FALSE(ZOLSRVGetAppHint(nullptr, "Bad", HintType::U32, &uDefault, &uValue));
    EXPECT_EQ(uValue, uDefault);
    EXPECT_TRUE(WasLogged("NJ_HINT_Bad=12abc"));
}

// The services make their state on first use, which may come after the host's memory has run out: the first message
// that a failing call logs is such a use.
TEST_F(StandIn, StateMadeOnFirstUseNeedsNoHostMemory)
{
    // A type local to this test cannot have been made by earlier code, so the call below is surely
    // its first use.
    struct FirstUsedInShortage {
        std::mutex mutex;
        std::vector<std::string> messages;
    };
    const HostExhaustion exhaustion;
    EXPECT_NO_THROW(sim::Immortal<FirstUsedInShortage>());
}

} // namespace
