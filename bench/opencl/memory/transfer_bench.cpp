// Large transfers against memcpy, and a small enqueue against the number of live buffers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "opencl/core/extensions.h"

namespace {

constexpr size_t kLargeSize = 64 << 20;

// Owns the context, the queue and every buffer made through NewBuffer, and releases them together
// at the end of a run.
struct Session {
    Session()
    {
        cl_device_id hDevice = nullptr;
        clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &hDevice, nullptr);
        hContext = clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, nullptr);
        hQueue = clCreateCommandQueue(hContext, hDevice, 0, nullptr);
    }

    ~Session()
    {
        for (const cl_mem hBuffer : buffers)
            clReleaseMemObject(hBuffer);
        clReleaseCommandQueue(hQueue);
        clReleaseContext(hContext);
    }

    // The contents are copied during the call, so the caller may reuse its vector at once. The
    // session keeps the handle, and the caller must not release it.
    cl_mem NewBuffer(std::vector<char>& contents)
    {
        return buffers.emplace_back(
            clCreateBuffer(hContext, CL_MEM_COPY_HOST_PTR, contents.size(), contents.data(), nullptr));
    }

    cl_context hContext;
    cl_command_queue hQueue;
    std::vector<cl_mem> buffers;
};

void PlainCopy(benchmark::State& state)
{
    std::vector<char> source(kLargeSize, 1), dest(kLargeSize, 2);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), kLargeSize);
        benchmark::DoNotOptimize(dest.data());
    }
}

// The read and write calls differ in their parameters only by the const of the host pointer, so
// one template fits both.
template <auto Enqueue>
void BlockingTransfer(benchmark::State& state, size_t uSize, int iLiveBuffers)
{
    Session session;
    std::vector<char> host(uSize, 1);
    cl_mem hBuffer = nullptr;
    // The last buffer made is the one transferred; the others merely stay alive. iLiveBuffers must
    // be at least 1, or the handle stays null. This loop is not timed, even for 10,000 buffers.
    for (int i = 0; i < iLiveBuffers; ++i)
        hBuffer = session.NewBuffer(host);
    for (auto _ : state) {
        // CL_TRUE makes the call return only when the data has been moved, so no clFinish is
        // needed and host is free for the next iteration.
        if (Enqueue(session.hQueue, hBuffer, CL_TRUE, 0, uSize, host.data(), 0, nullptr, nullptr) != CL_SUCCESS)
            state.SkipWithError("the transfer failed");
    }
}

void Write(benchmark::State& state, size_t uSize, int iLiveBuffers)
{
    BlockingTransfer<clEnqueueWriteBuffer>(state, uSize, iLiveBuffers);
}

void Read(benchmark::State& state, size_t uSize, int iLiveBuffers)
{
    BlockingTransfer<clEnqueueReadBuffer>(state, uSize, iLiveBuffers);
}

BENCHMARK(PlainCopy)->Name("Transfer64MiB/baseline")->UseRealTime();
BENCHMARK_CAPTURE(Write, , kLargeSize, 1)->Name("Transfer64MiB/Write")->UseRealTime();
BENCHMARK_CAPTURE(Read, , kLargeSize, 1)->Name("Transfer64MiB/Read")->UseRealTime();
BENCHMARK_CAPTURE(Write, , 16, 1)->Name("SmallEnqueue/baseline")->UseRealTime();
BENCHMARK_CAPTURE(Write, , 16, 10'000)->Name("SmallEnqueue/TenThousandBuffers")->UseRealTime();

} // namespace
