// From source to a kernel: with an empty binary cache, with the program in it, and from the program's binary.
#include <CL/cl.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

const char* g_pszSource = R"(
    kernel void k(global float* values, float scale)
    {
        const size_t id = get_global_id(0);
        values[id] = sin(values[id]) * scale;
    })";

// Works in a directory of its own, which is where the cache goes.
class Builder {
public:
    // Changes the working directory of the whole process, so two builders must not overlap.
    Builder()
    {
        std::string directory = std::filesystem::temp_directory_path() / "build-bench-XXXXXX";
        std::filesystem::current_path(mkdtemp(directory.data()));
        clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &m_hDevice, nullptr);
        m_hContext = clCreateContext(nullptr, 1, &m_hDevice, nullptr, nullptr, nullptr);
    }

    // Finds the directory to delete by asking for the current one, so nothing may change the
    // working directory while a builder lives. It goes back to the previous directory before the
    // removal.
    ~Builder()
    {
        clReleaseContext(m_hContext);
        const std::filesystem::path directory = std::filesystem::current_path();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(directory);
    }

    cl_program FromSource() const { return clCreateProgramWithSource(m_hContext, 1, &g_pszSource, nullptr, nullptr); }

    cl_program FromBinary(const unsigned char* pBinary, size_t uSize) const
    {
        // There is one device, so the addresses of the two parameters serve as arrays of length
        // one.
        return clCreateProgramWithBinary(m_hContext, 1, &m_hDevice, &uSize, &pBinary, nullptr, nullptr);
    }

private:
    // Member initialisers run before the constructor's body, so this records the directory from
    // before the change.
    std::filesystem::path m_previous = std::filesystem::current_path();
    cl_device_id m_hDevice = nullptr;
    cl_context m_hContext = nullptr;
};

// Takes over the caller's reference to the program and releases it.
void BuildAndRelease(benchmark::State& state, cl_program hProgram)
{
    clBuildProgram(hProgram, 0, nullptr, nullptr, nullptr, nullptr);
    // After a failed build clCreateKernel returns null, and releasing null gives an error, so this
    // one check covers the build and the kernel.
    if (clReleaseKernel(clCreateKernel(hProgram, "k", nullptr)) != CL_SUCCESS)
        state.SkipWithError("the build failed");
    clReleaseProgram(hProgram);
}

void ColdCache(benchmark::State& state)
{
    const Builder builder;
    for (auto _ : state) {
        // The relative path lies in the builder's directory. Without the removal, every iteration
        // after the first could find the program in the cache. A missing directory is not an
        // error.
        std::filesystem::remove_all(".shaders");
        BuildAndRelease(state, builder.FromSource());
    }
}

void WarmCache(benchmark::State& state)
{
    const Builder builder;
    // Fills the cache before the timing starts.
    BuildAndRelease(state, builder.FromSource());
    for (auto _ : state)
        BuildAndRelease(state, builder.FromSource());
}

void Binary(benchmark::State& state)
{
    const Builder builder;
    const cl_program hProgram = builder.FromSource();
    // The program has to be built before its binary can be asked for.
    clBuildProgram(hProgram, 0, nullptr, nullptr, nullptr, nullptr);
    size_t uSize = 0;
    clGetProgramInfo(hProgram, CL_PROGRAM_BINARY_SIZES, sizeof(uSize), &uSize, nullptr);
    std::vector<unsigned char> binary(uSize);
    unsigned char* pBinary = binary.data();
    // This query takes an array of pointers, one for each device, and writes through them. Hence
    // the size of a pointer is passed, and the bytes land in binary, which was sized by the query
    // before.
    clGetProgramInfo(hProgram, CL_PROGRAM_BINARIES, sizeof(pBinary), &pBinary, nullptr);
    // The bytes are a copy, so they outlive the program.
    clReleaseProgram(hProgram);

    for (auto _ : state)
        BuildAndRelease(state, builder.FromBinary(pBinary, uSize));
}

BENCHMARK(ColdCache)->Name("ProgramBuild/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WarmCache)->Name("ProgramBuild/WarmCache")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Binary)->Name("ProgramBuild/FromBinary")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
