// What the turns of the work-items of a kernel with a barrier cost on the stand-in device, against the same kernel
// without one.
#include <CL/cl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr size_t kItems = 1 << 16;
// The 65,536 items form 256 groups of 256.
constexpr size_t kGroup = 256;

// The second kernel has neighbours write to each other's value: item 6 writes 7 and item 7 writes
// 6. Both are in one group, because the group size is even, so the barrier orders the two writes
// to each value. Without it they would race.
const char* g_pszSource = R"(
    kernel void plain(global int* values) { values[get_global_id(0)] += 1; }
    kernel void barrier_between(global int* values)
    {
        const size_t id = get_global_id(0);
        values[id] += 1;
        barrier(CLK_GLOBAL_MEM_FENCE);
        values[id ^ 1] += 1;
    })";

// The kernels run for real, in a directory of their own, which is where the binary cache goes.
struct Rig {
    Rig()
    {
        setenv("NJ_SIM_EXECUTE", "1", 1);
        // mkdtemp replaces the six X in place, so it needs a writable string, and directory holds
        // the real path afterwards.
        std::string directory = std::filesystem::temp_directory_path() / "turns-bench-XXXXXX";
        std::filesystem::current_path(mkdtemp(directory.data()));
        cl_device_id hDevice = nullptr;
        clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &hDevice, nullptr);
        const cl_context hContext = clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, nullptr);
        hQueue = clCreateCommandQueueWithProperties(hContext, hDevice, nullptr, nullptr);
        const cl_program hProgram = clCreateProgramWithSource(hContext, 1, &g_pszSource, nullptr, nullptr);
        if (clBuildProgram(hProgram, 0, nullptr, "", nullptr, nullptr) != CL_SUCCESS)
            std::abort();
        const cl_mem hValues = clCreateBuffer(hContext, 0, kItems * sizeof(cl_int), nullptr, nullptr);
        // Both kernels get the same buffer, so the cases differ only in the kernel's code.
        for (const auto& [phKernel, pszName] : {std::pair{&hPlain, "plain"}, {&hBarrier, "barrier_between"}}) {
            *phKernel = clCreateKernel(hProgram, pszName, nullptr);
            if (clSetKernelArg(*phKernel, 0, sizeof(hValues), &hValues) != CL_SUCCESS)
                std::abort();
        }
        // Leaves the directory before removing it. This has to stay after the build, which works
        // in the current directory.
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(directory);
    }

    cl_command_queue hQueue = nullptr;
    cl_kernel hPlain = nullptr;
    cl_kernel hBarrier = nullptr;
};

const Rig& TheRig()
{
    static const Rig rig;
    return rig;
}

void Launch(benchmark::State& state, bool bBarrier)
{
    const Rig& rig = TheRig();
    for (auto _ : state) {
        // The group size is given explicitly, so that the runtime cannot choose another one, and
        // with it another number of turns per group.
        clEnqueueNDRangeKernel(rig.hQueue, bBarrier ? rig.hBarrier : rig.hPlain, 1, nullptr, &kItems, &kGroup, 0,
                               nullptr, nullptr);
        // Enqueuing alone does not wait for the kernel; this brings its whole run into the time.
        clFinish(rig.hQueue);
    }
    // Counts work-items, not launches: 65,536 for each iteration.
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK_CAPTURE(Launch, , false)->Name("WorkGroupTurns/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Launch, , true)->Name("WorkGroupTurns/Barrier")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
