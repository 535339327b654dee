// The fixture of every test that drives the OpenCL library through its API. The library reads its hints and the
// machine once per process, so a test sets them before its first OpenCL call, and needs a process of its own.
#pragma once

#include <gmock/gmock.h>

#include <span>
#include <vector>

#include "opencl/core/extensions.h"
#include "tests/support/platform_fixture.h"

#define ASSERT_CL(call) ASSERT_EQ((call), CL_SUCCESS)
#define EXPECT_CL(call) EXPECT_EQ((call), CL_SUCCESS)

// CL_EXTENSION(clImportMemoryARM)(...) calls a function that only the extension lookup knows.
#define CL_EXTENSION(name) reinterpret_cast<decltype(&name)>(clGetExtensionFunctionAddress(#name))

// Nothing starts until the test asks for it. The default context and queue, and whatever was given to Own, are
// released at the end of the test.
class CLTest : public PlatformTest {
protected:
    CLTest();
    ~CLTest() override;

    cl_platform_id Platform();
    cl_device_id Device();
    cl_context Context();
    cl_command_queue Queue();

    cl_command_queue NewQueue(cl_command_queue_properties uProperties = 0);
    cl_mem NewBuffer(size_t uSize, cl_mem_flags uFlags = CL_MEM_READ_WRITE, void* pvHost = nullptr);
    cl_mem NewSubBuffer(cl_mem hParent, size_t uOrigin, size_t uSize);
    cl_mem NewImage(const cl_image_format& sFormat, const cl_image_desc& sDesc, cl_mem_flags uFlags = CL_MEM_READ_WRITE,
                    void* pvHost = nullptr);

    template <typename T>
    cl_mem NewBuffer(const std::vector<T>& contents, cl_mem_flags uFlags = CL_MEM_READ_WRITE)
    {
        return NewBuffer(contents.size() * sizeof(T), uFlags | CL_MEM_COPY_HOST_PTR, const_cast<T*>(contents.data()));
    }

    // The whole buffer, through the default queue.
    template <typename T = uint8_t>
    std::vector<T> Read(cl_mem hBuffer)
    {
        std::vector<T> contents(SizeOf(hBuffer) / sizeof(T));
        EXPECT_CL(clEnqueueReadBuffer(Queue(), hBuffer, CL_TRUE, 0, contents.size() * sizeof(T), contents.data(), 0,
                                      nullptr, nullptr));
        return contents;
    }

    cl_mem Own(cl_mem h) { return Own(h, clReleaseMemObject); }
    cl_event Own(cl_event h) { return Own(h, clReleaseEvent); }
    cl_command_queue Own(cl_command_queue h) { return Own(h, clReleaseCommandQueue); }
    cl_context Own(cl_context h) { return Own(h, clReleaseContext); }
    cl_program Own(cl_program h) { return Own(h, clReleaseProgram); }
    cl_kernel Own(cl_kernel h) { return Own(h, clReleaseKernel); }
    cl_sampler Own(cl_sampler h) { return Own(h, clReleaseSampler); }

    template <typename Handle>
    Handle Own(Handle hObject, cl_int (*pfnRelease)(Handle))
    {
        if (hObject)
            m_releases.push_back([=] { EXPECT_CL(pfnRelease(hObject)); });
        return hObject;
    }

    static size_t SizeOf(cl_mem hObject);
    static cl_int StatusOf(cl_event hEvent);

private:
    cl_context m_hContext = nullptr;
    cl_command_queue m_hQueue = nullptr;
    std::vector<std::function<void()>> m_releases;
};

// Gives the machine GPU-only and GTT memory. A buffer that is larger than the free visible memory becomes GPU-only.
void UseDiscreteMemory(uint64_t uVisibleBytes);

// For what the library does on its own threads. False after several seconds.
bool Eventually(const std::function<bool()>& condition);
