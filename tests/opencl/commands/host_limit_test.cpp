// A host that runs out of memory fails launches, and ends nothing: the device's work models the device in host memory,
// and the report of a failure must not need the memory that it reports missing.
#include "tests/support/cl/command_fixture.h"
#include "tests/support/host_failure.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using testing::_;
using testing::AnyOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Lt;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

#ifdef NJ_EMULATED
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// Far more than the limit leaves; a hoard that reaches it shows that the limit does not hold.
constexpr size_t kLargestHoard = size_t{1} << 30;

uint64_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:"))
            return std::stoull(line.substr(line.find_first_of("0123456789"))) * 1024;
    }
    return 0;
}

// Caps the address space at what the process uses now, and takes what is left under the cap, down to the smallest
// blocks, until it ends. The blocks are chained through themselves, so that the chain needs no room of its own.
class AddressSpaceHoard {
public:
    AddressSpaceHoard()
    {
        const rlimit sLimit{AddressSpaceInUse(), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &sLimit);
        size_t uHoarded = 0;
        for (size_t uSize = size_t{1} << 20; uSize >= sizeof(void*); uSize /= 2) {
            void* pvBlock = nullptr;
            while (uHoarded < kLargestHoard && (pvBlock = std::malloc(uSize))) {
                *static_cast<void**>(pvBlock) = m_pvFirst;
                m_pvFirst = pvBlock;
                uHoarded += uSize;
            }
        }
        EXPECT_LT(uHoarded, kLargestHoard) << "the address-space limit does not hold";
    }
    AddressSpaceHoard(const AddressSpaceHoard&) = delete;

    ~AddressSpaceHoard()
    {
        while (m_pvFirst)
            std::free(std::exchange(m_pvFirst, *static_cast<void**>(m_pvFirst)));
        const rlimit sNoLimit{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &sNoLimit);
    }

private:
    void* m_pvFirst = nullptr;
};

// Notes each call of the callbacks that it registers, in room that it has before any shortage begins.
class CallbackNotes {
public:
    struct Call {
        cl_int iAsked;
        cl_int iReached;
        bool operator==(const Call&) const = default;
    };

    cl_int Watch(cl_event event, cl_int iStatus)
    {
        const auto note = [](cl_event, cl_int iReached, void* pvRegistration) {
            // Callbacks are called one at a time, so the count is only published here.
            const auto& [notes, iAsked] = *static_cast<Registration*>(pvRegistration);
            const size_t uCall = notes->m_uCalls.load(std::memory_order_relaxed);
            notes->m_calls.at(uCall) = {iAsked, iReached};
            notes->m_uCalls.store(uCall + 1, std::memory_order_release);
        };
        Registration& sRegistration = m_registrations.at(m_uRegistrations++);
        sRegistration = {this, iStatus};
        return clSetEventCallback(event, iStatus, note, &sRegistration);
    }

    // Whether the calls, in the order they came, become these.
    bool CallsBecome(const std::vector<Call>& calls)
    {
        return Eventually([&] { return m_uCalls.load(std::memory_order_acquire) >= calls.size(); }) &&
               std::equal(calls.begin(), calls.end(), m_calls.begin(),
                          m_calls.begin() + m_uCalls.load(std::memory_order_acquire));
    }

private:
    static constexpr size_t kRoom = 8;
    struct Registration {
        CallbackNotes* notes;
        cl_int iAsked;
    };

    std::array<Registration, kRoom> m_registrations{};
    size_t m_uRegistrations = 0;
    std::array<Call, kRoom> m_calls{};
    std::atomic<size_t> m_uCalls = 0;
};

// The callback task context takes no more tasks.
class TaskRefusal {
public:
    TaskRefusal() { sim::FailCall("ZOLSRVQueueOneTimeDeferredTask", 1, sim::kEveryCall); }
    TaskRefusal(const TaskRefusal&) = delete;
    ~TaskRefusal() { sim::StopFailing(); }
};

class HostShortage : public CommandTest {
protected:
    // In a child of its own: the launch of a kernel that the device has not run yet, whose code the device loads into
    // host memory, runs short of it in the way that the shortage gives. Nothing may end the child, and the queue goes
    // on afterwards.
    template <typename Shortage>
    void ExpectLaunchThatRunsShortToEnd(const testing::Matcher<cl_int>& status,
                                        const testing::Matcher<std::vector<std::string>>& faults)
    {
        const auto runShort = [&] {
            sim::CaptureMessages();
            const cl_kernel tried = BuildKernel(kIncrementSource, "increment");
            const cl_kernel untried =
                BuildKernel("kernel void twice(global uint* p) { p[get_global_id(0)] *= 2; }", "twice");
            const cl_mem counter = NewBuffer(Words(64, 0));
            SetArgs(tried, counter);
            SetArgs(untried, counter);
            EXPECT_EQ(Wait(Launch(Queue(), tried, 64)), CL_COMPLETE);

            sim::TakeComputeKicks();
            sim::HoldDevice();
            const cl_event launch = Launch(Queue(), untried, 64);
            EXPECT_CL(clFlush(Queue()));
            EXPECT_TRUE(Eventually([] { return !sim::TakeComputeKicks().empty(); }));
            {
                // Nothing here may allocate: the device runs the launch meanwhile.
                const Shortage shortage;
                sim::ReleaseDevice();
                sim::WaitDeviceIdle();
            }
            EXPECT_THAT(Wait(launch), status);
            EXPECT_THAT(sim::TakeFaults(), faults);
            // The queue goes on.
            EXPECT_EQ(Wait(Launch(Queue(), untried, 64)), CL_COMPLETE);
            std::exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
        };
        EXPECT_EXIT(runShort(), testing::ExitedWithCode(EXIT_SUCCESS), "");
    }

    // In a child of its own: events reach the status that their callbacks wait for, or fail, while the shortage lasts,
    // and every callback is still called once, with the status it was due.
    template <typename Shortage>
    void ExpectCallbacksOfStatusChangesInShortage()
    {
        constexpr cl_int kFailed = -9;
        const auto runShort = [&] {
            sim::CaptureMessages();
            CallbackNotes notes;
            const cl_event completed = UserEvent();
            const cl_event failed = UserEvent();
            EXPECT_CL(notes.Watch(completed, CL_COMPLETE));
            EXPECT_CL(notes.Watch(completed, CL_RUNNING));
            EXPECT_CL(notes.Watch(failed, CL_COMPLETE));
            EXPECT_CL(notes.Watch(failed, CL_RUNNING));
            {
                const Shortage shortage;
                EXPECT_CL(clSetUserEventStatus(completed, CL_COMPLETE));
                EXPECT_CL(clSetUserEventStatus(failed, kFailed));
            }
            EXPECT_TRUE(notes.CallsBecome(
                {{CL_COMPLETE, CL_COMPLETE}, {CL_RUNNING, CL_RUNNING}, {CL_COMPLETE, kFailed}, {CL_RUNNING, kFailed}}));
            std::exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
        };
        EXPECT_EXIT(runShort(), testing::ExitedWithCode(EXIT_SUCCESS), "");
    }
};

} // namespace

// Every allocation fails, the one for the fault's report as well, which is counted instead.
TEST_F(HostShortage, LaunchWhoseWorkFindsNoHostMemoryFailsAndIsReported)
{
    ExpectLaunchThatRunsShortToEnd<HostExhaustion>(Lt(0), Contains(HasSubstr("found no room in host memory")));
}

TEST_F(HostShortage, LaunchUnderAnAddressSpaceLimitEndsNothing)
{
    if (kSanitized)
        GTEST_SKIP()
            << "a sanitizer reserves terabytes of shadow memory, so it cannot run under an address-space limit";
    if (kEmulated)
        GTEST_SKIP() << "an emulator reserves the guest's address space up front, so a limit on it does not bound the "
                        "program";
    // Whether the launch finds room, and what fails first if it does not, depends on what the host frees meanwhile.
    ExpectLaunchThatRunsShortToEnd<AddressSpaceHoard>(AnyOf(CL_COMPLETE, Lt(0)), _);
}

TEST_F(HostShortage, CallbacksOfAStatusReachedWithoutHostMemoryAreStillCalled)
{
    ExpectCallbacksOfStatusChangesInShortage<HostExhaustion>();
}

TEST_F(HostShortage, CallbacksOfAStatusReachedWhileTasksAreRefusedAreStillCalled)
{
    ExpectCallbacksOfStatusChangesInShortage<TaskRefusal>();
}

// A callback that finds its status reached already is called at once, also while tasks are refused, and one whose
// record cannot be made is refused and never called.
TEST_F(HostShortage, CallbackRegisteredInShortageIsCalledOrRefused)
{
    const auto runShort = [&] {
        sim::CaptureMessages();
        CallbackNotes notes;
        const cl_event event = UserEvent();
        EXPECT_CL(clSetUserEventStatus(event, CL_COMPLETE));
        {
            const TaskRefusal refusal;
            EXPECT_CL(notes.Watch(event, CL_SUBMITTED));
            EXPECT_TRUE(notes.CallsBecome({{CL_SUBMITTED, CL_SUBMITTED}}));
        }
        const cl_event pending = UserEvent();
        {
            HostAllocationFailure failure(1);
            EXPECT_EQ(notes.Watch(pending, CL_COMPLETE), CL_OUT_OF_HOST_MEMORY);
            EXPECT_TRUE(failure.Happened());
        }
        EXPECT_CL(notes.Watch(pending, CL_RUNNING));
        EXPECT_CL(clSetUserEventStatus(pending, CL_COMPLETE));
        EXPECT_TRUE(notes.CallsBecome({{CL_SUBMITTED, CL_SUBMITTED}, {CL_RUNNING, CL_RUNNING}}));
        std::exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    };
    EXPECT_EXIT(runShort(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}
