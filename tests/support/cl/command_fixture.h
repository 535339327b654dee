// Short ways to make queues, kernels and commands, for the tests of how commands are ordered and end.
#pragma once

#include "sim/compute/control.h"
#include "tests/support/cl/cl_fixture.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>

using Words = std::vector<cl_uint>;

inline constexpr cl_queue_properties kOutOfOrder = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;
inline constexpr cl_queue_properties kBatchingProperty = 0x41E7;
inline constexpr cl_queue_properties kThreadPoolProperty = 0x41EC;
// Each work item adds one to its own element, so an element ends up holding the number of launches
// that covered it.
inline constexpr char kIncrementSource[] = "kernel void increment(global uint* p) { ++p[get_global_id(0)]; }";

// OpenCL takes list lengths as cl_uint, so the size is narrowed here. Use it with List on the same
// vector, so that count and pointer agree.
template <typename T>
cl_uint Count(const std::vector<T>& list)
{
    return static_cast<cl_uint>(list.size());
}

// An OpenCL wait list must be null when its count is zero, and data() of an empty vector need not
// be null. The pointer is good only until the vector changes or dies.
template <typename T>
const T* List(const std::vector<T>& list)
{
    return list.empty() ? nullptr : list.data();
}

// T must have exactly the size of the queried property: a size that differs fails the test, and a
// failed query also does so but still returns whatever value holds.
template <typename T, typename Query, typename Object>
T Info(Query query, Object object, cl_uint uName)
{
    T value{};
    size_t uSize = 0;
    EXPECT_CL(query(object, uName, sizeof(value), &value, &uSize));
    EXPECT_EQ(uSize, sizeof(value));
    return value;
}

template <typename... Args>
void SetArgs(cl_kernel kernel, const Args&... args)
{
    // A braced list is evaluated from left to right, so the first argument gets index 0, the next
    // 1, and so on.
    cl_uint uIndex = 0;
    for (const cl_int err : {clSetKernelArg(kernel, uIndex++, sizeof(args), &args)...})
        EXPECT_CL(err);
}

// It releases the objects that it makes or is given.
class CommandTest : public CLTest {
protected:
    cl_command_queue CreateQueue(std::vector<cl_queue_properties> properties = {});
    cl_kernel BuildKernel(const char* pszSource, const char* pszName, const char* pszOptions = "");
    cl_semaphore_khr CreateSemaphore(std::vector<cl_semaphore_properties_khr> properties = {});
    cl_command_buffer_khr CreateCommandBuffer(cl_command_queue queue, cl_command_buffer_flags_khr uFlags = 0);

    cl_event UserEvent();
    cl_event Marker(cl_command_queue queue, const std::vector<cl_event>& waits = {});
    cl_event Launch(cl_command_queue queue, cl_kernel kernel, size_t uItems, const std::vector<cl_event>& waits = {});
    cl_event RunOnHost(cl_command_queue queue, std::function<void()> work, const std::vector<cl_event>& waits = {});
    cl_event Execute(cl_command_buffer_khr buffer, const std::vector<cl_event>& waits = {});

    // Answers the status that the event ends with.
    static cl_int Wait(cl_event event);

private:
    // A list keeps each stored function at its address while others are added.
    std::list<std::function<void()>> m_hostWork;
};
