/*
 * Checks command buffers by counting: a recorded kernel adds one to a buffer word, so the final
 * number tells how many increments ran, and a copied word tells when the copy ran. The fixture
 * records increments and copies, and the tests execute the result behind user events, on a held
 * device or with injected failures. A buffer has to be finalised before it is executed, and its
 * state then moves between executable, pending and invalid.
 */
#include "tests/support/cl/command_fixture.h"

namespace {

class CommandBuffers : public CommandTest {
protected:
    CommandBuffers() { sim::CaptureMessages(); }

    void RecordIncrement(cl_command_buffer_khr buffer, cl_mem counter, const std::vector<cl_sync_point_khr>& waits = {})
    {
        // The kernel is built on first use and shared by later recordings in the same test, so its
        // argument is set anew each time.
        if (!m_kernel)
            m_kernel = BuildKernel(kIncrementSource, "increment");
        SetArgs(m_kernel, counter);
        const size_t uOne = 1;
        EXPECT_CL(CL_EXTENSION(clCommandNDRangeKernelKHR)(buffer, nullptr, nullptr, m_kernel, 1, nullptr, &uOne,
                                                          nullptr, Count(waits), List(waits), nullptr, nullptr));
    }

    static void RecordCopy(cl_command_buffer_khr buffer, cl_mem source, cl_mem dest,
                           const std::vector<cl_sync_point_khr>& waits = {})
    {
        EXPECT_CL(CL_EXTENSION(clCommandCopyBufferKHR)(buffer, nullptr, source, dest, 0, 0, 4, Count(waits),
                                                       List(waits), nullptr, nullptr));
    }

    // Two levels.
    cl_command_buffer_khr AddTwo(cl_mem counter, cl_command_buffer_flags_khr uFlags = 0)
    {
        const cl_command_buffer_khr buffer = CreateCommandBuffer(Queue(), uFlags);
        RecordIncrement(buffer, counter);
        RecordIncrement(buffer, counter);
        EXPECT_CL(Finalise(buffer));
        return buffer;
    }

    static cl_int Finalise(cl_command_buffer_khr buffer) { return CL_EXTENSION(clFinalizeCommandBufferKHR)(buffer); }

    static cl_int State(cl_command_buffer_khr buffer)
    {
        return Info<cl_int>(CL_EXTENSION(clGetCommandBufferInfoKHR), buffer, CL_COMMAND_BUFFER_STATE_KHR);
    }

    cl_kernel m_kernel = nullptr;
};

TEST_F(CommandBuffers, StateDecidesWhatIsAllowed)
{
    const auto barrier = CL_EXTENSION(clCommandBarrierWithWaitListKHR);
    const auto enqueue = CL_EXTENSION(clEnqueueCommandBufferKHR);
    const cl_command_buffer_khr empty = CreateCommandBuffer(Queue());
    // Nothing has been recorded yet, so 1 names no sync point.
    const cl_sync_point_khr uUnknown = 1;
    // Recording takes a null queue here: even the one that the buffer was made for is refused.
    EXPECT_EQ(barrier(empty, Queue(), 0, nullptr, nullptr, nullptr), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(barrier(empty, nullptr, 1, &uUnknown, nullptr, nullptr), CL_INVALID_SYNC_POINT_WAIT_LIST_KHR);
    EXPECT_EQ(enqueue(0, nullptr, empty, 0, nullptr, nullptr), CL_INVALID_OPERATION);
    EXPECT_CL(Finalise(empty));
    EXPECT_EQ(Finalise(empty), CL_INVALID_OPERATION);
    EXPECT_EQ(barrier(empty, nullptr, 0, nullptr, nullptr, nullptr), CL_INVALID_OPERATION);
    cl_command_queue unlike = CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder});
    EXPECT_EQ(enqueue(1, &unlike, empty, 0, nullptr, nullptr), CL_INCOMPATIBLE_COMMAND_QUEUE_KHR);
    EXPECT_EQ(Wait(Execute(empty)), CL_COMPLETE);

    const cl_mem counter = NewBuffer(Words{0});
    const cl_command_buffer_khr single = AddTwo(counter);
    const cl_command_buffer_khr shared = AddTwo(counter, CL_COMMAND_BUFFER_SIMULTANEOUS_USE_KHR);
    const cl_event gate = UserEvent();
    // The unset gate keeps this execution pending, so a second enqueue without the
    // simultaneous-use flag is refused.
    Execute(single, {gate});
    EXPECT_EQ(State(single), CL_COMMAND_BUFFER_STATE_PENDING_KHR);
    EXPECT_EQ(enqueue(0, nullptr, single, 0, nullptr, nullptr), CL_INVALID_OPERATION);
    Execute(shared);
    Execute(shared);
    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    // One execution of single and two of shared add 2 each, which makes 6.
    EXPECT_EQ(Read<cl_uint>(counter), Words{6});
    EXPECT_EQ(State(shared), CL_COMMAND_BUFFER_STATE_EXECUTABLE_KHR);
}

TEST_F(CommandBuffers, SyncPointsDoNotOvertakeABarrier)
{
    const cl_mem counter = NewBuffer(Words{0}), snapshot = NewBuffer(Words{0});
    const cl_command_buffer_khr buffer = CreateCommandBuffer(CreateQueue({CL_QUEUE_PROPERTIES, kOutOfOrder}));
    RecordIncrement(buffer, counter);
    // Sync points count from 1: the increments are 1 and 2, the barrier 3 and the copy 4. The copy
    // names 0, which none of them has, so the barrier alone keeps it behind the increments.
    RecordIncrement(buffer, counter, {1});
    EXPECT_CL(CL_EXTENSION(clCommandBarrierWithWaitListKHR)(buffer, nullptr, 0, nullptr, nullptr, nullptr));
    RecordCopy(buffer, counter, snapshot, {0});
    RecordIncrement(buffer, counter, {4});
    EXPECT_CL(Finalise(buffer));

    EXPECT_EQ(Wait(Execute(buffer)), CL_COMPLETE);
    // A copy that overtook the barrier could take 0 or 1, and one that ran after the last
    // increment would take 3.
    EXPECT_EQ(Read<cl_uint>(snapshot), Words{2});
    EXPECT_EQ(Read<cl_uint>(counter), Words{3});
}

TEST_F(CommandBuffers, LevelOnTheCPUWaitsForTheGPULevelBeforeIt)
{
    const cl_mem counter = NewBuffer(Words{0}), snapshot = NewBuffer(Words{0});
    const cl_command_buffer_khr buffer = CreateCommandBuffer(Queue());
    RecordIncrement(buffer, counter);
    // The failure covers just the recording of the copy, which must still succeed, and StopFailing
    // confirms that the call was reached.
    sim::FailCall("TYXQueueValidate", 1, sim::kEveryCall);
    RecordCopy(buffer, counter, snapshot);
    EXPECT_EQ(sim::StopFailing(), "TYXQueueValidate");
    EXPECT_CL(Finalise(buffer));
    {
        const DeviceHold hold;
        sim::TakeComputeKicks();
        Execute(buffer);
        EXPECT_TRUE(Eventually([] { return !sim::TakeComputeKicks().empty(); }));
        // The increment has been kicked but cannot finish while the device is held. Running a host
        // command on another queue to its end gives a copy that failed to wait the time to store 0
        // instead of 1.
        EXPECT_EQ(Wait(RunOnHost(CreateQueue(), [] {})), CL_COMPLETE);
    }
    EXPECT_EQ(Read<cl_uint>(snapshot), Words{1});
}

TEST_F(CommandBuffers, EachExecutionSeesAndUpdatesHostPointerMemory)
{
    cl_uint uHost = 0;
    const cl_mem counter = Own(clCreateBuffer(Context(), CL_MEM_USE_HOST_PTR, sizeof(uHost), &uHost, nullptr));
    const cl_command_buffer_khr buffer = AddTwo(counter);
    // A value kept from the recording or from the round before would show up here: the rounds must
    // read 12, 22 and 32.
    for (const cl_uint uStart : {10u, 20u, 30u}) {
        void* pvMapped =
            clEnqueueMapBuffer(Queue(), counter, CL_TRUE, CL_MAP_WRITE, 0, 4, 0, nullptr, nullptr, nullptr);
        *static_cast<cl_uint*>(pvMapped) = uStart;
        EXPECT_CL(clEnqueueUnmapMemObject(Queue(), counter, pvMapped, 0, nullptr, nullptr));
        Execute(buffer);
        EXPECT_EQ(Read<cl_uint>(counter), Words{uStart + 2});
    }
}

TEST_F(CommandBuffers, FailuresEndTheEventAndSpoilOnlyTheBufferThatWasHit)
{
    const cl_mem counter = NewBuffer(Words{0});
    const cl_command_buffer_khr sound = CreateCommandBuffer(Queue());
    RecordIncrement(sound, counter);
    // A failed finalise must leave the buffer still recording, so that a later attempt can
    // succeed.
    for (const char* pszCall : {"ZOLSRVSubAllocDeviceMemMIW", "ZOLSRVAcquireCPUMappingMIW"}) {
        sim::FailCall(pszCall, 1, sim::kEveryCall);
        EXPECT_EQ(Finalise(sound), CL_OUT_OF_RESOURCES);
        sim::StopFailing();
    }
    EXPECT_CL(Finalise(sound));

    const cl_event gate = UserEvent();
    const cl_event neverRun = Execute(sound, {gate});
    // The negative status passes to the waiting execution, which ends without touching the
    // counter. The state may follow the event a little later, hence the polling.
    EXPECT_CL(clSetUserEventStatus(gate, -3));
    EXPECT_EQ(Wait(neverRun), -3);
    EXPECT_TRUE(Eventually([&] { return State(sound) == CL_COMMAND_BUFFER_STATE_EXECUTABLE_KHR; }));

    const std::pair<void (*)(), cl_int> failures[] = {
        {[] { sim::FailCall("TYXKickCDM", 1); }, CL_INVALID_COMMAND_BUFFER_KHR},
        {[] { sim::FaultNextComputeKick(1); }, -1},
        {[] { sim::SetDeviceError(6); }, -1},
    };
    for (const auto& [arm, iStatus] : failures) {
        const cl_command_buffer_khr hit = CreateCommandBuffer(Queue());
        RecordIncrement(hit, NewBuffer(Words{0}));
        EXPECT_CL(Finalise(hit));
        // Armed after finalising, so that the failure strikes the execution and not the
        // preparation.
        arm();
        EXPECT_EQ(Wait(Execute(hit)), iStatus);
        EXPECT_EQ(State(hit), CL_COMMAND_BUFFER_STATE_INVALID_KHR);
        EXPECT_EQ(Wait(Execute(sound)), CL_COMPLETE);
    }
    // One sound execution follows each of the three failures, and the one behind the failed gate
    // added nothing.
    EXPECT_EQ(Read<cl_uint>(counter), Words{3});
}

} // namespace
