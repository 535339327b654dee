// What it costs to launch a kernel that does next to nothing.
#include "opencl/core/extensions.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <thread>

// Looks an entry point up by name and casts it to its declared type. As decltype does not evaluate
// its operand, the extension function needs no symbol at link time.
#define CL_EXT(name) reinterpret_cast<decltype(&name)>(clGetExtensionFunctionAddress(#name))

namespace {

constexpr size_t kOneItem = 1;
constexpr int kBatch = 100;

// The benchmarks flush by themselves, which lets one run compare batch sizes.
struct Rig {
    Rig()
    {
        // The limit lies above the 100,000 launches that the largest case makes before it waits.
        setenv("NJ_HINT_OCL_EnqueuesBeforeFlush", "1000000", 1);
        setenv("NJ_HINT_EnableRecompile", "0", 1);
        setenv("NJ_HINT_EnableKernelBlobCache", "0", 1);
        cl_device_id device = nullptr;
        clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &device, nullptr);
        const cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr);
        queue = clCreateCommandQueueWithProperties(context, device, nullptr, nullptr);

        const char* pszSource = "kernel void touch(global uint* p) { *p = 0; }";
        const cl_program program = clCreateProgramWithSource(context, 1, &pszSource, nullptr, nullptr);
        clBuildProgram(program, 0, nullptr, "", nullptr, nullptr);
        kernel = clCreateKernel(program, "touch", nullptr);
        // Setting a kernel argument does not retain the buffer, so the buffer is deliberately not
        // released here.
        const cl_mem buffer = clCreateBuffer(context, 0, sizeof(cl_uint), nullptr, nullptr);
        // A failed step before clCreateKernel leaves a null kernel, and setting an argument of
        // that is an error, so one check covers the chain from device to kernel.
        if (clSetKernelArg(kernel, 0, sizeof(buffer), &buffer) != CL_SUCCESS)
            std::abort();
    }

    // Counting from 1 puts a flush after every iPerKick launches: 1000 launches at 100 per kick
    // give ten flushes. iPerKick must not be 0. Launches left over are submitted by clFinish,
    // which returns when all are complete.
    void Launch(int iCount, int iPerKick) const
    {
        for (int i = 1; i <= iCount; ++i) {
            clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &kOneItem, nullptr, 0, nullptr, nullptr);
            if (i % iPerKick == 0)
                clFlush(queue);
        }
        clFinish(queue);
    }

    cl_command_queue queue = nullptr;
    cl_kernel kernel = nullptr;
};

const Rig& TheRig()
{
    // Built on first use and shared by the cases. They fetch it before their timed loops, so the
    // build of the kernel is not counted.
    static const Rig rig;
    return rig;
}

// There and back between two sleeping threads.
void ThreadHandOff(benchmark::State& state)
{
    enum class Turn { Caller, Helper, Stop } eTurn = Turn::Caller;
    std::mutex mutex;
    std::condition_variable changed;
    // Gives the turn away and sleeps until the other side changes it, then returns the new turn.
    // The mutex is held from the change until the wait begins, so no wake-up is lost. Passing Stop
    // does not wait, as nobody answers it.
    const auto pass = [&](Turn eNext) {
        std::unique_lock lock(mutex);
        eTurn = eNext;
        changed.notify_one();
        changed.wait(lock, [&] { return eTurn != eNext || eNext == Turn::Stop; });
        return eTurn;
    };
    std::thread helper([&] {
        while (pass(Turn::Caller) != Turn::Stop) {
        }
    });
    for (auto _ : state)
        pass(Turn::Helper);
    // Has to come before the join: the helper leaves its loop only when its pass returns Stop.
    pass(Turn::Stop);
    helper.join();
}

void Launches(benchmark::State& state, int iCount, int iPerKick)
{
    const Rig& rig = TheRig();
    for (auto _ : state)
        rig.Launch(iCount, iPerKick);
    state.SetItemsProcessed(state.iterations() * iCount);
}

// The same number of launches in all, waited for after every so many.
void Outstanding(benchmark::State& state, int iBetweenWaits)
{
    constexpr int kTotal = 100000;
    const Rig& rig = TheRig();
    // Read after the rig exists, so its own allocations do not count as growth.
    const size_t uHeapBefore = mallinfo2().uordblks;
    for (auto _ : state) {
        // With 100 between waits there are 1000 rounds, each with its own clFinish; with 100,000
        // there is one round. The value has to divide kTotal, or the item count would be wrong.
        for (int i = 0; i < kTotal; i += iBetweenWaits)
            rig.Launch(iBetweenWaits, kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kTotal);
    state.counters["heap_growth"] = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(uHeapBefore);
}

void Replay(benchmark::State& state)
{
    const Rig& rig = TheRig();
    const cl_command_buffer_khr buffer = CL_EXT(clCreateCommandBufferKHR)(1, &rig.queue, nullptr, nullptr);
    for (int i = 0; i < kBatch; ++i) {
        CL_EXT(clCommandNDRangeKernelKHR)
        (buffer, nullptr, nullptr, rig.kernel, 1, nullptr, &kOneItem, nullptr, 0, nullptr, nullptr, nullptr);
    }
    // A command buffer can be enqueued only after it has been finalized.
    CL_EXT(clFinalizeCommandBufferKHR)(buffer);
    // Looked up once, so that the search by name is not timed.
    const auto enqueue = CL_EXT(clEnqueueCommandBufferKHR);
    for (auto _ : state) {
        if (enqueue(0, nullptr, buffer, 0, nullptr, nullptr) != CL_SUCCESS)
            state.SkipWithError("The command buffer was refused");
        // The buffer was created without the simultaneous-use flag, so it must not be enqueued
        // again while it is still pending.
        clFinish(rig.queue);
    }
    CL_EXT(clReleaseCommandBufferKHR)(buffer);
}

// Real time is used because the caller sleeps while others work, which its CPU time would not
// show.
BENCHMARK(ThreadHandOff)->Name("LaunchLatency/baseline")->UseRealTime();
BENCHMARK_CAPTURE(Launches, , 1, 1)->Name("LaunchLatency/EnqueueToCompletion")->UseRealTime();
BENCHMARK_CAPTURE(Launches, , 1000, 1)->Name("LaunchRate/baseline")->UseRealTime();
BENCHMARK_CAPTURE(Launches, , 1000, kBatch)->Name("LaunchRate/HundredPerKick")->UseRealTime();
BENCHMARK_CAPTURE(Launches, , kBatch, 1)->Name("CommandBuffer/baseline")->UseRealTime();
BENCHMARK(Replay)->Name("CommandBuffer/Replay")->UseRealTime();
BENCHMARK_CAPTURE(Outstanding, , kBatch)->Name("LaunchScaling/baseline")->UseRealTime();
BENCHMARK_CAPTURE(Outstanding, , 100000)->Name("LaunchScaling/HundredThousandAtOnce")->UseRealTime();

} // namespace
