/*
 * Adds short forms for queues, kernels, semaphores, command buffers and events to the OpenCL
 * fixture. What is created goes through Own and so is released with the fixture. The enqueueing
 * helpers share one shape: they take a wait list, expect the enqueue to succeed and return an
 * event, which can go into the next wait list or to Wait.
 */
#include "tests/support/cl/command_fixture.h"

cl_command_queue CommandTest::CreateQueue(std::vector<cl_queue_properties> properties)
{
    // Adds the terminator of the property list, so callers pass only the name and value pairs.
    properties.push_back(0);
    return Own(clCreateCommandQueueWithProperties(Context(), Device(), properties.data(), nullptr));
}

cl_kernel CommandTest::BuildKernel(const char* pszSource, const char* pszName, const char* pszOptions)
{
    const cl_program program = Own(clCreateProgramWithSource(Context(), 1, &pszSource, nullptr, nullptr));
    EXPECT_CL(clBuildProgram(program, 0, nullptr, pszOptions, nullptr, nullptr));
    return Own(clCreateKernel(program, pszName, nullptr));
}

cl_semaphore_khr CommandTest::CreateSemaphore(std::vector<cl_semaphore_properties_khr> properties)
{
    // The type and the closing zero come last. A zero from the caller would end the list before
    // the type.
    properties.insert(properties.end(), {CL_SEMAPHORE_TYPE_KHR, CL_SEMAPHORE_TYPE_BINARY_KHR, 0});
    const cl_context context = Context();
    return Own(CL_EXTENSION(clCreateSemaphoreWithPropertiesKHR)(context, properties.data(), nullptr),
               CL_EXTENSION(clReleaseSemaphoreKHR));
}

cl_command_buffer_khr CommandTest::CreateCommandBuffer(cl_command_queue queue, cl_command_buffer_flags_khr uFlags)
{
    const cl_command_buffer_properties_khr properties[] = {CL_COMMAND_BUFFER_FLAGS_KHR, uFlags, 0};
    return Own(CL_EXTENSION(clCreateCommandBufferKHR)(1, &queue, properties, nullptr),
               CL_EXTENSION(clReleaseCommandBufferKHR));
}

// A user event that is never set would keep its context for ever.
cl_event CommandTest::UserEvent()
{
    // The status call's result is ignored, since it fails for an event that the test has already
    // set. The destructor finishes the default queue before this runs, so a test must itself set
    // an event that this queue waits for.
    const auto setAndRelease = [](cl_event event) {
        clSetUserEventStatus(event, CL_COMPLETE);
        return clReleaseEvent(event);
    };
    // The plus turns the lambda into a function pointer, which Own needs to deduce its handle
    // type.
    return Own(clCreateUserEvent(Context(), nullptr), +setAndRelease);
}

cl_event CommandTest::Marker(cl_command_queue queue, const std::vector<cl_event>& waits)
{
    cl_event event = nullptr;
    EXPECT_CL(clEnqueueMarkerWithWaitList(queue, Count(waits), List(waits), &event));
    return Own(event);
}

cl_event CommandTest::Launch(cl_command_queue queue, cl_kernel kernel, size_t uItems,
                             const std::vector<cl_event>& waits)
{
    cl_event event = nullptr;
    EXPECT_CL(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &uItems, nullptr, Count(waits), List(waits), &event));
    return Own(event);
}

cl_event CommandTest::RunOnHost(cl_command_queue queue, std::function<void()> work, const std::vector<cl_event>& waits)
{
    // OpenCL copies only the argument bytes, here one pointer, so the local pWork may go. The
    // function it points to must stay in place in m_hostWork until the command has run, also while
    // more work is added.
    std::function<void()>* pWork = &m_hostWork.emplace_back(std::move(work));
    const auto run = [](void* pvArgs) { (**static_cast<std::function<void()>**>(pvArgs))(); };
    cl_event event = nullptr;
    EXPECT_CL(clEnqueueNativeKernel(queue, run, &pWork, sizeof(pWork), 0, nullptr, nullptr, Count(waits), List(waits),
                                    &event));
    return Own(event);
}

cl_event CommandTest::Execute(cl_command_buffer_khr buffer, const std::vector<cl_event>& waits)
{
    cl_event event = nullptr;
    // With no queues named, the buffer runs on the one it was created for.
    EXPECT_CL(CL_EXTENSION(clEnqueueCommandBufferKHR)(0, nullptr, buffer, Count(waits), List(waits), &event));
    return Own(event);
}

cl_int CommandTest::Wait(cl_event event)
{
    // The result is dropped because a failed command makes the wait fail too. The event's status
    // then carries the command's own error.
    clWaitForEvents(1, &event);
    return StatusOf(event);
}
