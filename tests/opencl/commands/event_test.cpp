/*
 * Exercises OpenCL events and queues: callbacks and their order, error codes for misused handles,
 * profiling times, the fence timeline, queue properties, and what a release or the process exit
 * does with unfinished work. Many tests park a command behind an unset user event or a held
 * device, look at it there, and then set the event or let the device go. CallbackLog and
 * StatusProbe collect callback calls under a mutex and are polled, because a callback may run on
 * another thread and later than the call that caused it.
 */
#include "tests/support/cl/command_fixture.h"

#include <CL/cl_icd.h>

#include <atomic>
#include <list>
#include <mutex>

namespace {

using Events = CommandTest;
using Queues = CommandTest;

// Notes the status that each callback is called with, and the one that it was registered for.
class CallbackLog {
public:
    // On success the two statuses are equal. They differ when an error ends the event first, as in
    // {CL_RUNNING, -1}.
    struct Call {
        cl_int iAsked;
        cl_int iReached;
        bool operator==(const Call&) const = default;
    };

    // The driver keeps a bare pointer to the registration, which refers back to this log, so the
    // log must outlive the callbacks that it waits for.
    void Watch(cl_event event, cl_int iStatus)
    {
        // The lambda captures nothing, which lets it convert to the plain function pointer that
        // OpenCL takes. Its state arrives through the user data pointer instead.
        const auto note = [](cl_event, cl_int iReached, void* pvRegistration) {
            auto& [log, iAsked] = *static_cast<Registration*>(pvRegistration);
            const std::scoped_lock lock(log.m_mutex);
            log.m_calls.push_back({iAsked, iReached});
        };
        EXPECT_CL(clSetEventCallback(event, iStatus, note, &m_registrations.emplace_back(*this, iStatus)));
    }

    // Compares the whole list in order but looks at the reached statuses alone, so an extra call
    // or a swapped pair makes it fail.
    bool Becomes(const std::vector<cl_int>& statuses)
    {
        return Eventually([&] {
            // The lock is taken afresh for each poll, which lets callbacks add their calls in
            // between.
            const std::scoped_lock lock(m_mutex);
            return std::ranges::equal(m_calls, statuses, {}, &Call::iReached);
        });
    }

    // Stricter than Becomes: the status asked for must match too, which tells apart calls that
    // were all given the same error.
    bool CallsBecome(const std::vector<Call>& calls)
    {
        return Eventually([&] {
            const std::scoped_lock lock(m_mutex);
            return m_calls == calls;
        });
    }

private:
    struct Registration {
        CallbackLog& log;
        cl_int iAsked;
    };

    std::mutex m_mutex;
    std::vector<Call> m_calls;
    // A list, because its elements stay where they are as it grows. The driver holds their
    // addresses, which a growing vector would invalidate.
    std::list<Registration> m_registrations;
};

TEST_F(Events, CallbacksGetTheStatusTheyAskedForOrAnErrorThatCameFirst)
{
    CallbackLog log;
    const cl_event event = UserEvent();
    log.Watch(event, CL_RUNNING);
    log.Watch(event, CL_COMPLETE);
    log.Watch(event, CL_SUBMITTED);
    // A user event starts out as CL_SUBMITTED, so this callback is due at once although it was
    // registered last, while the other two wait.
    EXPECT_TRUE(log.Becomes({CL_SUBMITTED}));
    EXPECT_CL(clSetUserEventStatus(event, CL_COMPLETE));
    // The event jumps straight to CL_COMPLETE, yet the CL_RUNNING callback is still called, and
    // with the status it asked for. It comes after the CL_COMPLETE one although it was registered
    // before it.
    EXPECT_TRUE(log.Becomes({CL_SUBMITTED, CL_COMPLETE, CL_RUNNING}));

    const cl_event failed = UserEvent();
    EXPECT_CL(clSetUserEventStatus(failed, -9));
    // Registering on an event that has already failed still leads to a call, which carries the
    // error and not CL_SUBMITTED.
    log.Watch(failed, CL_SUBMITTED);
    EXPECT_TRUE(log.Becomes({CL_SUBMITTED, CL_COMPLETE, CL_RUNNING, -9}));
}

// Callbacks run one after another in the order they were launched, so the last one shows that no other is still to
// come.
TEST_F(Events, FailureCallsEveryWaitingCallbackOnceInTheOrderOfRegistration)
{
    constexpr cl_int kFailed = -1;
    const cl_event gate = UserEvent();
    const cl_mem buffer = NewBuffer(Words{0});
    const cl_uint uPattern = 7;
    cl_event fill = nullptr;
    // The fill waits for the gate, and the marker follows the fill on the in-order queue, so a
    // failure of the gate has to travel through both.
    EXPECT_CL(clEnqueueFillBuffer(Queue(), buffer, &uPattern, 4, 0, 4, 1, &gate, &fill));
    const cl_event behind = Marker(Queue());

    CallbackLog gateLog, fillLog, behindLog;
    // The order is mixed on purpose: CL_SUBMITTED is already reached and is called at once, while
    // CL_RUNNING and CL_COMPLETE wait and must later keep this order.
    gateLog.Watch(gate, CL_RUNNING);
    gateLog.Watch(gate, CL_SUBMITTED);
    gateLog.Watch(gate, CL_COMPLETE);
    fillLog.Watch(Own(fill), CL_RUNNING);
    fillLog.Watch(fill, CL_COMPLETE);
    behindLog.Watch(behind, CL_COMPLETE);
    // Seeing this call before the gate fails fixes its place at the head of the log.
    EXPECT_TRUE(gateLog.CallsBecome({{CL_SUBMITTED, CL_SUBMITTED}}));

    EXPECT_CL(clSetUserEventStatus(gate, kFailed));
    // Once the marker has ended, the failure has passed along the whole chain, and the
    // registration below comes after it.
    EXPECT_EQ(Wait(behind), kFailed);
    gateLog.Watch(gate, CL_SUBMITTED);
    EXPECT_TRUE(gateLog.CallsBecome(
        {{CL_SUBMITTED, CL_SUBMITTED}, {CL_RUNNING, kFailed}, {CL_COMPLETE, kFailed}, {CL_SUBMITTED, kFailed}}));
    EXPECT_TRUE(fillLog.CallsBecome({{CL_RUNNING, kFailed}, {CL_COMPLETE, kFailed}}));
    EXPECT_TRUE(behindLog.CallsBecome({{CL_COMPLETE, kFailed}}));
    // The fill must not have run: its pattern would have left 7 here.
    EXPECT_EQ(Read<cl_uint>(buffer), Words{0});
}

// Each callback asks for the status that the event shows at that moment, which is at least the one it waited for.
class StatusProbe {
public:
    struct Call {
        cl_int iAsked;
        cl_int iReached;
        cl_int iQueried;
    };

    // Registers one callback for each of the three statuses that OpenCL accepts. As in
    // CallbackLog, the registrations live in a list so that their addresses hold.
    void Watch(cl_event event)
    {
        const auto note = [](cl_event hEvent, cl_int iReached, void* pvRegistration) {
            auto& [probe, iAsked] = *static_cast<Registration*>(pvRegistration);
            // CL_QUEUED is the highest status, so if the query fails and leaves it in place, the
            // later check against the status asked for fails as well.
            cl_int iQueried = CL_QUEUED;
            clGetEventInfo(hEvent, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(iQueried), &iQueried, nullptr);
            // Taken after the query, so that the mutex is not held during a call into OpenCL.
            const std::scoped_lock lock(probe.m_mutex);
            probe.m_calls.push_back({iAsked, iReached, iQueried});
        };
        for (const cl_int iStatus : {CL_SUBMITTED, CL_RUNNING, CL_COMPLETE})
            EXPECT_CL(clSetEventCallback(event, iStatus, note, &m_registrations.emplace_back(*this, iStatus)));
    }

    // Goes by the status asked for, not the one reached, so a callback that was handed an error
    // counts as called too.
    bool HasBeenCalledFor(cl_int iStatus)
    {
        return Eventually([&] {
            const std::scoped_lock lock(m_mutex);
            return std::ranges::find(m_calls, iStatus, &Call::iAsked) != m_calls.end();
        });
    }

    // Returns a copy made under the lock, which the caller can walk through without holding it.
    std::vector<Call> Calls()
    {
        const std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    struct Registration {
        StatusProbe& probe;
        cl_int iAsked;
    };

    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::list<Registration> m_registrations;
};

// The device is held, so that whatever the GPU does is still under way when the CL_RUNNING callbacks run; a command
// behind one that the GPU has yet to finish starts only once the device is let go. Each kind runs on an in-order and an
// out-of-order queue, and some wait for a user event, which is set once the callbacks are in place.
TEST_F(Events, CallbacksOfEveryKindOfCommandSeeTheStatusTheyWereCalledFor)
{
    sim::CaptureMessages();
    const cl_kernel kernel = BuildKernel(kIncrementSource, "increment");
    // 64 words are 256 bytes, the size that the transfers below use.
    const cl_mem buffer = NewBuffer(Words(64, 1)), other = NewBuffer(Words(64, 2));
    SetArgs(kernel, buffer);
    // Recorded for the in-order queue, so the command buffer row ignores the queue it is handed
    // and runs there in both rounds.
    const cl_command_buffer_khr recording = CreateCommandBuffer(Queue());
    const size_t uItems = 4;
    EXPECT_CL(CL_EXTENSION(clCommandNDRangeKernelKHR)(recording, nullptr, nullptr, kernel, 1, nullptr, &uItems, nullptr,
                                                      0, nullptr, nullptr, nullptr));
    EXPECT_CL(CL_EXTENSION(clFinalizeCommandBufferKHR)(recording));
    const cl_mem image = NewImage({CL_RGBA, CL_UNSIGNED_INT8},
                                  {.image_type = CL_MEM_OBJECT_IMAGE2D, .image_width = 8, .image_height = 8});
    Words host(64, 3);
    // Set by the map row and used by the unmap row, so unmap has to stay behind map in the table.
    void* pvMapped = nullptr;
    void* pvShared = clSVMAlloc(Context(), CL_MEM_READ_WRITE, 256, 0);
    ASSERT_NE(pvShared, nullptr);
    const cl_uint uPattern = 5;
    const cl_uint4 sColour = {{1, 2, 3, 4}};
    const size_t auOrigin[3] = {}, auRegion[3] = {8, 8, 1};
    const auto copy = [&](cl_command_queue queue, const std::vector<cl_event>& waits) {
        cl_event event = nullptr;
        EXPECT_CL(clEnqueueCopyBuffer(queue, other, buffer, 0, 0, 256, Count(waits), List(waits), &event));
        return Own(event);
    };
    const auto barrier = [&](cl_command_queue queue, const std::vector<cl_event>& waits) {
        cl_event event = nullptr;
        EXPECT_CL(clEnqueueBarrierWithWaitList(queue, Count(waits), List(waits), &event));
        return Own(event);
    };

    // Each row enqueues its command and returns the event to watch. The flag is false in the rows
    // whose command waits for GPU work, which cannot finish while the device is held.
    const struct {
        const char* pszKind;
        std::function<cl_event(cl_command_queue, cl_event)> enqueue; // from the queue and the user event
        bool bRunsWhileHeld = true;
    } kKinds[] = {
        {"marker", [&](cl_command_queue queue, cl_event) { return Marker(queue); }},
        {"barrier", [&](cl_command_queue queue, cl_event) { return barrier(queue, {}); }},
        {"kernel", [&](cl_command_queue queue, cl_event) { return Launch(queue, kernel, uItems); }},
        {"native kernel", [&](cl_command_queue queue, cl_event) { return RunOnHost(queue, [] {}); }},
        {"command buffer", [&](cl_command_queue, cl_event) { return Execute(recording); }},
        {"user event", [&](cl_command_queue, cl_event gate) { return gate; }},
        {"marker behind a user event", [&](cl_command_queue queue, cl_event gate) { return Marker(queue, {gate}); }},
        {"barrier behind a user event", [&](cl_command_queue queue, cl_event gate) { return barrier(queue, {gate}); }},
        {"kernel behind a user event",
         [&](cl_command_queue queue, cl_event gate) { return Launch(queue, kernel, uItems, {gate}); }},
        {"copy behind a user event", [&](cl_command_queue queue, cl_event gate) { return copy(queue, {gate}); }},
        {"write",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             EXPECT_CL(clEnqueueWriteBuffer(queue, buffer, CL_FALSE, 0, 256, host.data(), 0, nullptr, &event));
             return Own(event);
         }},
        {"read",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             EXPECT_CL(clEnqueueReadBuffer(queue, buffer, CL_FALSE, 0, 256, host.data(), 0, nullptr, &event));
             return Own(event);
         }},
        {"copy", [&](cl_command_queue queue, cl_event) { return copy(queue, {}); }},
        {"fill",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             EXPECT_CL(clEnqueueFillBuffer(queue, buffer, &uPattern, 4, 0, 256, 0, nullptr, &event));
             return Own(event);
         }},
        {"image fill",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             EXPECT_CL(clEnqueueFillImage(queue, image, &sColour, auOrigin, auRegion, 0, nullptr, &event));
             return Own(event);
         }},
        {"shared memory fill",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             EXPECT_CL(clEnqueueSVMMemFill(queue, pvShared, &uPattern, 4, 256, 0, nullptr, &event));
             return Own(event);
         }},
        {"map",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             cl_int err = CL_SUCCESS;
             pvMapped = clEnqueueMapBuffer(queue, buffer, CL_FALSE, CL_MAP_READ, 0, 256, 0, nullptr, &event, &err);
             EXPECT_CL(err);
             return Own(event);
         }},
        {"unmap",
         [&](cl_command_queue queue, cl_event) {
             cl_event event = nullptr;
             EXPECT_CL(clEnqueueUnmapMemObject(queue, buffer, pvMapped, 0, nullptr, &event));
             return Own(event);
         }},
        {"kernel behind a kernel",
         [&](cl_command_queue queue, cl_event) {
             // The inner launch is the one waited for, and the event returned belongs to the outer
             // one.
             return Launch(queue, kernel, uItems, {Launch(queue, kernel, uItems)});
         },
         false},
        {"marker behind a kernel",
         [&](cl_command_queue queue, cl_event) { return Marker(queue, {Launch(queue, kernel, uItems)}); }, false},
        {"kernel behind a copy",
         [&](cl_command_queue queue, cl_event) { return Launch(queue, kernel, uItems, {copy(queue, {})}); }, false},
    };

    const cl_command_queue outOfOrder = CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder});
    for (const cl_command_queue queue : {Queue(), outOfOrder}) {
        SCOPED_TRACE(queue == outOfOrder ? "out of order" : "in order");
        for (const auto& kind : kKinds) {
            SCOPED_TRACE(kind.pszKind);
            // Declared outside the block with the hold, because callbacks still arrive after the
            // device has been let go.
            StatusProbe probe;
            cl_event event = nullptr;
            {
                // Released at the end of this block and before the wait for the event, which could
                // not end for GPU work on a held device.
                const DeviceHold hold;
                const cl_event gate = UserEvent();
                event = kind.enqueue(queue, gate);
                probe.Watch(event);
                // Set after the callbacks are registered, so that the commands behind the gate
                // cannot move on unwatched. The rows that do not use the gate are unaffected.
                EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
                // Both queues are flushed, since the command buffer goes to the in-order one
                // whichever queue the round is for.
                for (const cl_command_queue flushed : {Queue(), outOfOrder})
                    EXPECT_CL(clFlush(flushed));
                EXPECT_TRUE(probe.HasBeenCalledFor(CL_SUBMITTED));
                // The other kinds are checked for CL_RUNNING further down, once the device is
                // free.
                if (kind.bRunsWhileHeld) {
                    EXPECT_TRUE(probe.HasBeenCalledFor(CL_RUNNING));
                }
            }
            EXPECT_EQ(Wait(event), CL_COMPLETE);
            EXPECT_TRUE(probe.HasBeenCalledFor(CL_RUNNING));
            EXPECT_TRUE(probe.HasBeenCalledFor(CL_COMPLETE));
            for (const StatusProbe::Call& call : probe.Calls()) {
                EXPECT_EQ(call.iReached, call.iAsked);
                // Statuses count down: CL_QUEUED is 3, CL_SUBMITTED 2, CL_RUNNING 1 and
                // CL_COMPLETE 0. A callback for CL_RUNNING may therefore see 1 or 0, but not 2,
                // which would mean that it came too early. The check below rules out negative
                // error codes.
                EXPECT_LE(call.iQueried, call.iAsked) << "called for " << call.iAsked;
                EXPECT_GE(call.iQueried, CL_COMPLETE);
            }
        }
        EXPECT_CL(clFinish(queue));
    }
    // Freeing shared memory does not wait for commands that use it. Both queues have been finished
    // by now.
    clSVMFree(Context(), pvShared);
}

TEST_F(Events, MisusedHandlesAreRefused)
{
    sim::CaptureMessages();
    const auto ignore = [](cl_event, cl_int, void*) {};
    const cl_event user = UserEvent();
    // A user event can be set to CL_COMPLETE or to a negative error and to nothing in between.
    EXPECT_EQ(clSetUserEventStatus(user, CL_RUNNING), CL_INVALID_VALUE);
    EXPECT_EQ(clSetEventCallback(user, CL_QUEUED, ignore, nullptr), CL_INVALID_VALUE);
    EXPECT_CL(clSetUserEventStatus(user, CL_COMPLETE));
    // The status can be set once: even an error is refused after completion.
    EXPECT_EQ(clSetUserEventStatus(user, -1), CL_INVALID_OPERATION);
    // A marker's event belongs to its command, so the host may not set it.
    EXPECT_EQ(clSetUserEventStatus(Marker(Queue()), CL_COMPLETE), CL_INVALID_EVENT);

    const cl_context other = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, nullptr);
    const cl_event events[] = {user, clCreateUserEvent(other, nullptr)};
    const cl_event& foreign = events[1];
    // The foreign event is still unset, so the mixed contexts have to be noticed before any
    // waiting starts, or this call would not return.
    EXPECT_EQ(clWaitForEvents(2, events), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueBarrierWithWaitList(Queue(), 1, &foreign, nullptr), CL_INVALID_CONTEXT);
    EXPECT_CL(clSetUserEventStatus(foreign, CL_COMPLETE));
    EXPECT_CL(clReleaseEvent(foreign));
    EXPECT_CL(clReleaseContext(other));

    // The handle is now stale. Calls that take it as their one event, and the old
    // clEnqueueWaitForEvents, answer CL_INVALID_EVENT, while the newer marker call blames its wait
    // list.
    EXPECT_EQ(clSetUserEventStatus(foreign, CL_COMPLETE), CL_INVALID_EVENT);
    EXPECT_EQ(clSetEventCallback(foreign, CL_COMPLETE, ignore, nullptr), CL_INVALID_EVENT);
    EXPECT_EQ(clEnqueueMarkerWithWaitList(Queue(), 1, &foreign, nullptr), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(clEnqueueWaitForEvents(Queue(), 1, &foreign), CL_INVALID_EVENT);
    // The older marker call exists to return an event, so it insists on a place to put it.
    EXPECT_EQ(clEnqueueMarker(Queue(), nullptr), CL_INVALID_VALUE);
}

TEST_F(Events, ProfilingTimesKeepRisingAcrossAWrapOfTheClock)
{
    // Half of a clock of 32 bits that counts microseconds, so the two advances in this test add up
    // to a full wrap.
    constexpr cl_ulong kHalfWrapMicroseconds = cl_ulong{1} << 31;
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE});
    const cl_event gate = UserEvent();
    // The first half passes while the command waits for the gate, between submission and start.
    // The second passes inside the command, between start and end.
    const cl_event event = RunOnHost(queue, [] { sim::AdvanceClock(kHalfWrapMicroseconds); }, {gate});
    cl_ulong uTime = 0;
    EXPECT_EQ(clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_QUEUED, 8, &uTime, nullptr),
              CL_PROFILING_INFO_NOT_AVAILABLE);
    sim::AdvanceClock(kHalfWrapMicroseconds);
    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(Wait(event), CL_COMPLETE);

    const auto time = [&](cl_profiling_info uName) { return Info<cl_ulong>(clGetEventProfilingInfo, event, uName); };
    EXPECT_LE(time(CL_PROFILING_COMMAND_QUEUED), time(CL_PROFILING_COMMAND_SUBMIT));
    // Profiling times are in nanoseconds, hence the factor of 1000. The differences below are
    // unsigned, so a time that ran backwards would give a huge number and miss the tolerance of a
    // tenth.
    const double dHalfWrap = kHalfWrapMicroseconds * 1000.0;
    EXPECT_NEAR(time(CL_PROFILING_COMMAND_START) - time(CL_PROFILING_COMMAND_SUBMIT), dHalfWrap, dHalfWrap / 10);
    EXPECT_NEAR(time(CL_PROFILING_COMMAND_END) - time(CL_PROFILING_COMMAND_START), dHalfWrap, dHalfWrap / 10);
    // A user event belongs to no queue, so it has no times even after it is complete.
    EXPECT_EQ(clGetEventProfilingInfo(gate, CL_PROFILING_COMMAND_END, 8, &uTime, nullptr),
              CL_PROFILING_INFO_NOT_AVAILABLE);
}

// The clock wraps between two commands of one queue, so that only a count of its wraps kept for every event orders the
// later command's times after the earlier one's.
TEST_F(Events, LaterCommandsTimesComeAfterEarlierOnesAcrossAWrapOfTheClock)
{
    constexpr uint64_t kWrapMicroseconds = uint64_t{1} << 32, kMarginMicroseconds = uint64_t{1} << 30;
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE});
    const auto time = [&](cl_event event, cl_profiling_info uName) {
        return Info<cl_ulong>(clGetEventProfilingInfo, event, uName);
    };
    const cl_event probe = Marker(queue);
    EXPECT_EQ(Wait(probe), CL_COMPLETE);
    // Turns the marker's end time from nanoseconds into microseconds and takes its position within
    // the current wrap.
    const uint64_t uClock = time(probe, CL_PROFILING_COMMAND_END) / 1000 % kWrapMicroseconds;
    // Moves the clock to a quarter of its range before the wrap. From 0 that is an advance of 3 *
    // 2^30. If the clock is already beyond that point, the unsigned difference runs below zero,
    // and the remainder carries it to the same point one wrap later.
    sim::AdvanceClock((kWrapMicroseconds - kMarginMicroseconds - uClock) % kWrapMicroseconds);

    const cl_event earlier = RunOnHost(queue, [] {});
    EXPECT_EQ(Wait(earlier), CL_COMPLETE);
    // Carries the clock over the wrap, so its bare reading is now smaller than it was for the
    // earlier command.
    sim::AdvanceClock(kMarginMicroseconds);
    // The list enqueues both commands before the loop starts. A host command and a marker are each
    // tried.
    for (const cl_event later : {RunOnHost(queue, [] {}), Marker(queue)}) {
        EXPECT_EQ(Wait(later), CL_COMPLETE);
        EXPECT_GE(time(later, CL_PROFILING_COMMAND_QUEUED), time(earlier, CL_PROFILING_COMMAND_END));
        EXPECT_GE(time(later, CL_PROFILING_COMMAND_START), time(earlier, CL_PROFILING_COMMAND_END));
    }
}

TEST_F(Events, TimelineAdvancesOnceForEachFenceAndNeverPastAnOpenOne)
{
    constexpr uint32_t kAdvanceEvent = 7, kAdvanceFilter = 0x80;
    const cl_mem first = NewBuffer(Words{1}), second = NewBuffer(Words{2});
    const cl_event gate = UserEvent();
    // Earlier work has to be over before the events are recorded, or its advances would be counted
    // too.
    EXPECT_CL(clFinish(Queue()));
    sim::SetClientEventFilter(EventClass{1}, kAdvanceFilter);
    const auto countAdvances = [&] {
        return std::ranges::count(sim::TakeClientEvents(), kAdvanceEvent, &sim::ClientEvent::uId);
    };

    // The gate stops the first host command, and the in-order queue keeps the three commands after
    // it waiting, so no advance may be seen before the gate is set.
    RunOnHost(Queue(), [] {}, {gate});
    EXPECT_CL(clEnqueueCopyBuffer(Queue(), first, second, 0, 0, 4, 0, nullptr, nullptr));
    Marker(Queue());
    // The body fails the test if it runs, which shows that the command was really cancelled. Its
    // fence must still advance the timeline, or the count at the end would be 2.
    const cl_event cancelled = RunOnHost(Queue(), [] { ADD_FAILURE(); });
    EXPECT_CL(CL_EXTENSION(clCancelCommandsQAV)(1, &cancelled));
    EXPECT_EQ(countAdvances(), 0);

    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_CL(clFinish(Queue()));
    EXPECT_EQ(countAdvances(), 3); // the user event and the two host commands
}

TEST_F(Queues, PropertyListsAreChecked)
{
    sim::CaptureMessages();
    constexpr cl_queue_properties kOnDevice = CL_QUEUE_ON_DEVICE | kOutOfOrder;
    // The first row lacks the out-of-order flag that a device queue needs, and the second asks for
    // a default without asking for a device queue. The next two have sizes of 16 and 65537, where
    // 64 is accepted below. The priority of 3 joins two flags of which one may be given.
    const std::vector<cl_queue_properties> refused[] = {
        {CL_QUEUE_PROPERTIES, CL_QUEUE_ON_DEVICE, 0},
        {CL_QUEUE_PROPERTIES, CL_QUEUE_ON_DEVICE_DEFAULT, 0},
        {CL_QUEUE_SIZE, 16, CL_QUEUE_PROPERTIES, kOnDevice, 0},
        {CL_QUEUE_PROPERTIES, kOnDevice, CL_QUEUE_SIZE, 65537, 0},
        {CL_QUEUE_PRIORITY_KHR, 3, 0},
        {CL_QUEUE_THROTTLE_KHR, 1, 0},
    };
    cl_int err = CL_SUCCESS;
    for (const auto& list : refused) {
        EXPECT_EQ(clCreateCommandQueueWithProperties(Context(), Device(), list.data(), &err), nullptr);
        // The distance from the start of the array is the number of the row that failed.
        EXPECT_EQ(err, CL_INVALID_VALUE) << &list - refused;
    }
    // The older creation call cannot make a device queue even when the flags themselves fit
    // together.
    EXPECT_EQ(clCreateCommandQueue(Context(), Device(), kOnDevice, &err), nullptr);
    EXPECT_EQ(err, CL_INVALID_VALUE);

    const cl_command_queue onDevice =
        CreateQueue({CL_QUEUE_PROPERTIES, kOnDevice | CL_QUEUE_ON_DEVICE_DEFAULT, CL_QUEUE_SIZE, 64});
    // A context and device have one default device queue, so asking for it again returns the same
    // handle with one more reference. That explains the count of 2 below, and the size stays at
    // the 64 of the first call.
    EXPECT_EQ(CreateQueue({CL_QUEUE_PROPERTIES, kOnDevice | CL_QUEUE_ON_DEVICE_DEFAULT}), onDevice);
    EXPECT_EQ(Info<cl_uint>(clGetCommandQueueInfo, onDevice, CL_QUEUE_REFERENCE_COUNT), 2u);
    EXPECT_EQ(Info<cl_uint>(clGetCommandQueueInfo, onDevice, CL_QUEUE_SIZE), 64u);
    EXPECT_EQ(Info<cl_command_queue>(clGetCommandQueueInfo, Queue(), CL_QUEUE_DEVICE_DEFAULT), onDevice);
}

TEST_F(Queues, HostQueuesRefuseWhatOnlyCreationOrADeviceQueueCanDo)
{
    constexpr cl_command_queue_properties kProfiling = CL_QUEUE_PROFILING_ENABLE;
    const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, kProfiling});
    // A change is refused even if it asks for what the queue already has, such as enabling
    // profiling. The device flag is not a property that this call knows, so it gets
    // CL_INVALID_VALUE instead.
    const struct {
        cl_command_queue_properties uProperties;
        cl_bool bEnable;
        cl_int iExpected;
    } kChanges[] = {
        {kProfiling, CL_TRUE, CL_INVALID_OPERATION},
        {kOutOfOrder, CL_FALSE, CL_INVALID_OPERATION},
        {kProfiling, CL_FALSE, CL_INVALID_OPERATION},
        {kOutOfOrder, CL_TRUE, CL_INVALID_OPERATION},
        {kOutOfOrder | kProfiling, CL_TRUE, CL_INVALID_OPERATION},
        {CL_QUEUE_ON_DEVICE, CL_TRUE, CL_INVALID_VALUE},
    };
    // Only the loader calls it, through the dispatch table that every object starts with.
    const auto setProperty = [](cl_command_queue hQueue, cl_command_queue_properties uProperties, cl_bool bEnable,
                                cl_command_queue_properties* puOld) {
        // The handle points to an object whose first member points to the table, so it takes two
        // dereferences to get there.
        const cl_icd_dispatch& sTable = **reinterpret_cast<const cl_icd_dispatch* const*>(hQueue);
        return sTable.clSetCommandQueueProperty(hQueue, uProperties, bEnable, puOld);
    };
    for (const auto& change : kChanges) {
        SCOPED_TRACE(&change - kChanges);
        // A marker value that shows whether a refused call wrote the old properties anyway.
        constexpr cl_command_queue_properties kUnwritten = 0x5A5A;
        cl_command_queue_properties uOld = kUnwritten;
        EXPECT_EQ(setProperty(queue, change.uProperties, change.bEnable, &uOld), change.iExpected);
        EXPECT_EQ(uOld, kUnwritten);
        EXPECT_EQ(Info<cl_command_queue_properties>(clGetCommandQueueInfo, queue, CL_QUEUE_PROPERTIES), kProfiling);
    }
    // The old properties are optional, so a null pointer must lead to the same refusal.
    EXPECT_EQ(setProperty(Queue(), kProfiling, CL_TRUE, nullptr), CL_INVALID_OPERATION);

    cl_uint uSize = 0;
    // A size belongs to device queues, and a host queue cannot become the default device queue
    // either. The query after these two shows that the refusal set no default.
    EXPECT_EQ(clGetCommandQueueInfo(Queue(), CL_QUEUE_SIZE, sizeof(uSize), &uSize, nullptr), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(Context(), Device(), Queue()), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(Info<cl_command_queue>(clGetCommandQueueInfo, Queue(), CL_QUEUE_DEVICE_DEFAULT), nullptr);

    // Made without the default flag, so it becomes the default through the call below and not by
    // its creation.
    const cl_command_queue onDevice = CreateQueue({CL_QUEUE_PROPERTIES, CL_QUEUE_ON_DEVICE | kOutOfOrder});
    EXPECT_CL(clSetDefaultDeviceCommandQueue(Context(), Device(), onDevice));
    EXPECT_EQ(Info<cl_command_queue>(clGetCommandQueueInfo, Queue(), CL_QUEUE_DEVICE_DEFAULT), onDevice);
}

TEST_F(Queues, ReleasedQueueFinishesItsCommandsAndThenLeavesNothingBehind)
{
    // The limit of 10 lies well above the two commands enqueued on the new queue, so the
    // submission seen after the release should come from the release.
    sim::SetHint("OCL_EnqueuesBeforeFlush", 10);
    // Runs the fixture's queue once, so that whatever its first use creates is already part of the
    // counts taken below.
    EXPECT_EQ(Wait(Marker(Queue())), CL_COMPLETE);
    const cl_event gate = UserEvent();
    // Waits until the user event's fence is the last one left, which gives a steady baseline.
    EXPECT_TRUE(Eventually([] { return sim::GetLiveCounts().iFences == 1; }));
    sim::LiveCounts expected = sim::GetLiveCounts();

    const cl_command_queue queue = clCreateCommandQueue(Context(), Device(), kOutOfOrder, nullptr);
    cl_event marker = nullptr;
    EXPECT_CL(clEnqueueWaitForEvents(queue, 1, &gate));
    EXPECT_CL(clEnqueueMarker(queue, &marker));
    EXPECT_CL(clReleaseCommandQueue(queue));
    // The release has submitted the marker but not dropped it: it still waits for the gate. The
    // queue's handle is refused from here on, although its commands live on.
    EXPECT_EQ(StatusOf(marker), CL_SUBMITTED);
    sim::CaptureMessages();
    EXPECT_EQ(clFlush(queue), CL_INVALID_COMMAND_QUEUE);

    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(Wait(marker), CL_COMPLETE);
    // The event has to go as well, since it would otherwise still count as a live object.
    EXPECT_CL(clReleaseEvent(marker));
    --expected.iFences; // those of the user event
    --expected.iTimelines;
    // The result is ignored because the comparison below repeats the check and prints both sets of
    // counts if they differ.
    Eventually([&] { return sim::GetLiveCounts() == expected; });
    EXPECT_EQ(sim::GetLiveCounts(), expected);
}

// Neither the commands behind an unset user event nor a native kernel that never returns can end, so the exit must
// leave their queues as they are rather than wait for them. They return no event: one that has not ended counts as a
// live object, and with any of those the exit leaves every queue alone anyway.
TEST_F(Queues, ExitLeavesCommandsThatCannotEndAlone)
{
    // Static, because the callback captures nothing and its thread goes on using the flag after
    // the test body has returned.
    static std::atomic<bool> bHanging = false;
    const auto hang = [](void*) {
        bHanging = true;
        // Blocks for as long as the flag is true. Nothing sets it back, so the native kernel does
        // not return.
        bHanging.wait(true);
    };
    const auto nothing = [](void*) {};
    int iArgument = 0;
    const auto runOnHost = [&](cl_command_queue queue, void(CL_CALLBACK * pfnWork)(void*), cl_uint uWaits,
                               const cl_event* phWaits) {
        // OpenCL copies the argument block while enqueuing, so the local variable may go out of
        // scope before the command runs.
        EXPECT_CL(clEnqueueNativeKernel(queue, pfnWork, &iArgument, sizeof(iArgument), 0, nullptr, nullptr, uWaits,
                                        phWaits, nullptr));
        // Hands the command over now, so that the exit meets submitted work and not a batch still
        // waiting to be flushed.
        EXPECT_CL(clFlush(queue));
    };

    const cl_event gate = Own(clCreateUserEvent(Context(), nullptr));
    // Each kind of queue gets a marker and a native kernel behind the gate, which this test does
    // not set.
    for (const cl_queue_properties uOrder : {cl_queue_properties{0}, kOutOfOrder}) {
        const cl_command_queue queue = CreateQueue({CL_QUEUE_PROPERTIES, uOrder});
        EXPECT_CL(clEnqueueMarkerWithWaitList(queue, 1, &gate, nullptr));
        runOnHost(queue, nothing, 1, &gate);
    }
    runOnHost(CreateQueue(), hang, 0, nullptr);
    // The test may end only when the hanging kernel is really running, or the exit might find it
    // merely queued.
    EXPECT_TRUE(Eventually([] { return bHanging.load(); }));
}

} // namespace
