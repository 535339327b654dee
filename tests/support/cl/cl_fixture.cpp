/*
 * Makes OpenCL objects on demand for a test and undoes them at its end. Context and Queue create
 * the defaults at their first call and keep them, and the New functions build on that context.
 * Each created handle passes through Own, which queues its release for the destructor. A failing
 * call is recorded as a test failure but does not stop the test, so callers may get a null handle.
 */
#include "tests/support/cl/cl_fixture.h"

#include <chrono>
#include <thread>

// The binary cache writes into the working directory, and each variant runs the compiler, so tests of those turn them
// on.
CLTest::CLTest()
{
    sim::SetHint("EnableKernelBlobCache", 0u);
    sim::SetHint("EnableRecompile", 0u);
}

CLTest::~CLTest()
{
    // Failures that the test asked for must end first, or they could hit the cleanup calls below.
    sim::StopFailing();
    if (m_hQueue)
        clFinish(m_hQueue);
    // Newest first, so that what was made from an object, such as a sub-buffer or a queue, is
    // released before it.
    for (auto it = m_releases.rbegin(); it != m_releases.rend(); ++it)
        (*it)();
}

cl_platform_id CLTest::Platform()
{
    cl_platform_id hPlatform = nullptr;
    EXPECT_CL(clGetPlatformIDs(1, &hPlatform, nullptr));
    return hPlatform;
}

cl_device_id CLTest::Device()
{
    cl_device_id hDevice = nullptr;
    EXPECT_CL(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &hDevice, nullptr));
    return hDevice;
}

cl_context CLTest::Context()
{
    if (!m_hContext) {
        const cl_device_id hDevice = Device();
        cl_int iError = CL_SUCCESS;
        // Own ignores a null handle, so a failed creation queues no release and the next call
        // tries again.
        m_hContext = Own(clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, &iError));
        EXPECT_CL(iError);
    }
    return m_hContext;
}

cl_command_queue CLTest::Queue()
{
    if (!m_hQueue)
        m_hQueue = NewQueue();
    return m_hQueue;
}

cl_command_queue CLTest::NewQueue(cl_command_queue_properties uProperties)
{
    cl_int iError = CL_SUCCESS;
    const cl_command_queue hQueue = Own(clCreateCommandQueue(Context(), Device(), uProperties, &iError));
    EXPECT_CL(iError);
    return hQueue;
}

cl_mem CLTest::NewBuffer(size_t uSize, cl_mem_flags uFlags, void* pvHost)
{
    cl_int iError = CL_SUCCESS;
    const cl_mem hBuffer = Own(clCreateBuffer(Context(), uFlags, uSize, pvHost, &iError));
    EXPECT_CL(iError);
    return hBuffer;
}

cl_mem CLTest::NewSubBuffer(cl_mem hParent, size_t uOrigin, size_t uSize)
{
    const cl_buffer_region sRegion{uOrigin, uSize};
    cl_int iError = CL_SUCCESS;
    const cl_mem hSub = Own(clCreateSubBuffer(hParent, 0, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, &iError));
    EXPECT_CL(iError);
    return hSub;
}

cl_mem CLTest::NewImage(const cl_image_format& sFormat, const cl_image_desc& sDesc, cl_mem_flags uFlags, void* pvHost)
{
    cl_int iError = CL_SUCCESS;
    const cl_mem hImage = Own(clCreateImage(Context(), uFlags, &sFormat, &sDesc, pvHost, &iError));
    EXPECT_CL(iError);
    return hImage;
}

size_t CLTest::SizeOf(cl_mem hObject)
{
    size_t uSize = 0;
    EXPECT_CL(clGetMemObjectInfo(hObject, CL_MEM_SIZE, sizeof(uSize), &uSize, nullptr));
    return uSize;
}

cl_int CLTest::StatusOf(cl_event hEvent)
{
    // Starts as a status other than CL_COMPLETE, so a failed query cannot pass for a finished
    // command. Negative values are the error of a command that failed.
    cl_int iStatus = CL_QUEUED;
    EXPECT_CL(clGetEventInfo(hEvent, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(iStatus), &iStatus, nullptr));
    return iStatus;
}

void UseDiscreteMemory(uint64_t uVisibleBytes)
{
    constexpr uint64_t kOtherPoolSize = uint64_t{1} << 30;
    uint64_t* puPools = sim::TheMachine().auPoolSizes;
    puPools[0] = uVisibleBytes;
    puPools[1] = puPools[2] = kOtherPoolSize;
}

bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tried at least once and the deadline is checked only between tries, so a
    // condition that blocks is not cut short.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
