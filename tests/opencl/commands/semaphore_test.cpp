#include "tests/support/cl/command_fixture.h"

#include <poll.h>
#include <unistd.h>

namespace {

class Semaphores : public CommandTest {
protected:
    cl_event Signal(cl_command_queue queue, cl_semaphore_khr semaphore, const std::vector<cl_event>& waits = {})
    {
        cl_event event = nullptr;
        EXPECT_CL(CL_EXTENSION(clEnqueueSignalSemaphoresKHR)(queue, 1, &semaphore, nullptr, Count(waits), List(waits),
                                                             &event));
        return Own(event);
    }

    cl_event Await(cl_command_queue queue, cl_semaphore_khr semaphore)
    {
        cl_event event = nullptr;
        EXPECT_CL(CL_EXTENSION(clEnqueueWaitSemaphoresKHR)(queue, 1, &semaphore, nullptr, 0, nullptr, &event));
        return Own(event);
    }

    cl_int Export(cl_semaphore_khr semaphore, int& iFd)
    {
        return CL_EXTENSION(clGetSemaphoreHandleForTypeKHR)(semaphore, Device(), CL_SEMAPHORE_HANDLE_SYNC_FD_KHR,
                                                            sizeof(iFd), &iFd, nullptr);
    }
};

bool IsReadable(int iFd)
{
    pollfd request{iFd, POLLIN, 0};
    return poll(&request, 1, 0) == 1;
}

TEST_F(Semaphores, EachWaitConsumesOneSignalEvenWhenItComesFirst)
{
    const cl_semaphore_khr semaphore = CreateSemaphore();
    for (const cl_queue_properties uOrder : {cl_queue_properties{0}, kOutOfOrder}) {
        const cl_command_queue waiter = CreateQueue({CL_QUEUE_PROPERTIES, uOrder});
        const cl_event first = Await(waiter, semaphore);
        Signal(Queue(), semaphore);
        EXPECT_EQ(Wait(first), CL_COMPLETE);

        const cl_event second = Await(waiter, semaphore);
        const cl_event gate = UserEvent();
        Signal(uOrder ? waiter : Queue(), semaphore, {gate});
        EXPECT_EQ(Wait(Marker(CreateQueue())), CL_COMPLETE);
        EXPECT_EQ(StatusOf(second), CL_SUBMITTED);
        EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
        EXPECT_EQ(Wait(second), CL_COMPLETE);
    }
}

TEST_F(Semaphores, ExportedDescriptorSignalsAndCanBeImported)
{
    sim::CaptureMessages();
    const cl_semaphore_khr semaphore = CreateSemaphore();
    int iFd = -1;
    EXPECT_EQ(Export(semaphore, iFd), -1138);
    const cl_event gate = UserEvent();
    Signal(Queue(), semaphore, {gate});
    ASSERT_CL(Export(semaphore, iFd));
    EXPECT_EQ(Export(semaphore, iFd), -1138);

    const cl_event imported = Await(CreateQueue(), CreateSemaphore({CL_SEMAPHORE_HANDLE_SYNC_FD_KHR, cl_ulong(iFd)}));
    EXPECT_FALSE(IsReadable(iFd));
    EXPECT_EQ(StatusOf(imported), CL_SUBMITTED);
    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(Wait(imported), CL_COMPLETE);
    EXPECT_TRUE(Eventually([&] { return IsReadable(iFd); }));
    close(iFd);
}

TEST_F(Semaphores, FailedSignalLeavesNoWaitHanging)
{
    const cl_semaphore_khr semaphore = CreateSemaphore();
    const cl_event gate = UserEvent();
    const cl_event signal = Signal(Queue(), semaphore, {gate});
    const cl_event wait = Await(CreateQueue(), semaphore);
    EXPECT_CL(clSetUserEventStatus(gate, -3));
    EXPECT_EQ(Wait(signal), -3);
    EXPECT_EQ(Wait(wait), CL_COMPLETE);

    sim::FailCall("ZOLSRVSWTimelineAdvanceI");
    EXPECT_EQ(Wait(Signal(Queue(), semaphore)), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(Wait(Await(Queue(), semaphore)), CL_COMPLETE);
}

TEST_F(Semaphores, BadListsAreRefusedWithoutATrace)
{
    sim::CaptureMessages();
    const std::vector<cl_semaphore_properties_khr> refused[] = {
        {0}, {CL_SEMAPHORE_TYPE_KHR, 2, 0}, {CL_SEMAPHORE_TYPE_KHR, 1, CL_SEMAPHORE_CONTEXT_KHR, 0, 0}, {0x1234, 1, 0}};
    for (const auto& list : refused) {
        cl_int err = CL_SUCCESS;
        EXPECT_EQ(CL_EXTENSION(clCreateSemaphoreWithPropertiesKHR)(Context(), list.data(), &err), nullptr);
        EXPECT_EQ(err, CL_INVALID_VALUE);
    }

    const cl_semaphore_khr list[] = {
        CreateSemaphore({CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR, 0}), nullptr};
    for (const auto enqueue : {CL_EXTENSION(clEnqueueSignalSemaphoresKHR), CL_EXTENSION(clEnqueueWaitSemaphoresKHR)}) {
        EXPECT_EQ(enqueue(Queue(), 0, list, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
        EXPECT_EQ(enqueue(Queue(), 2, list, nullptr, 0, nullptr, nullptr), CL_INVALID_SEMAPHORE_KHR);
    }
    int iFd = -1;
    EXPECT_EQ(Export(list[0], iFd), -1138);
    EXPECT_CL(clFinish(Queue()));

    const auto query = CL_EXTENSION(clGetSemaphoreInfoKHR);
    EXPECT_EQ(query(list[0], CL_DEVICE_HANDLE_LIST_KHR, sizeof(iFd), &iFd, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(Info<cl_device_id>(query, list[0], CL_DEVICE_HANDLE_LIST_KHR), nullptr);
    EXPECT_EQ(Info<cl_ulong>(query, list[0], CL_SEMAPHORE_PAYLOAD_KHR), 0u);
    Signal(Queue(), list[0]);
    EXPECT_TRUE(Eventually([&] { return Info<cl_ulong>(query, list[0], CL_SEMAPHORE_PAYLOAD_KHR) == 1; }));
}

} // namespace
