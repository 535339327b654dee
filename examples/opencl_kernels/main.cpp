// An ordinary OpenCL program: it finds the driver through the ICD loader, builds three kernels from source, runs them
// and checks their results against plain C++.
#include <CL/cl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// In multiply, each work-item computes one element, and a work-group shares one tile of each
// matrix per pass. The first barrier makes the tiles complete before anyone reads them, and the
// second stops anyone overwriting them while others still read. With n = 96 and TILE = 16 the loop
// makes 6 passes. The global size must be n by n, the local size TILE by TILE, and n a multiple of
// TILE. In blur, coordinates outside the image take the nearest edge pixel, so the sum always has
// nine samples.
const char* const kSource = R"(
kernel void multiply(global const float* a, global const float* b, global float* product, int n)
{
    local float tileA[TILE][TILE], tileB[TILE][TILE];
    const int x = get_local_id(0), y = get_local_id(1);
    const int column = get_global_id(0), row = get_global_id(1);

    float sum = 0;
    for (int start = 0; start < n; start += TILE) {
        tileA[y][x] = a[row * n + start + x];
        tileB[y][x] = b[(start + y) * n + column];
        barrier(CLK_LOCAL_MEM_FENCE);
        for (int k = 0; k < TILE; ++k)
            sum += tileA[y][k] * tileB[k][x];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    product[row * n + column] = sum;
}

kernel void blur(read_only image2d_t source, write_only image2d_t blurred)
{
    const sampler_t edges = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
    const int2 here = (int2)(get_global_id(0), get_global_id(1));

    float4 sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
            sum += read_imagef(source, edges, here + (int2)(dx, dy));
    }
    write_imagef(blurred, here, sum / 9);
}

kernel void greet(float4 v)
{
    const int id = get_global_id(0);
    printf("  hello from work-item %d of %d: (%.1v4hlf)\n", id, (int)get_global_size(0), v * id);
}
)";

// The kernels get this value as TILE, and MultiplyMatrices passes it as the local size. The two
// must agree, or work-items would index outside their tiles or leave parts unfilled.
constexpr size_t kTile = 16;

// Does not return on an error, so the code after a call may count on success.
void Check(cl_int iError, const char* pszStep)
{
    if (iError != CL_SUCCESS) {
        std::fprintf(stderr, "%s failed with error %d\n", pszStep, iError);
        std::exit(EXIT_FAILURE);
    }
}

// Object is the struct behind a handle, such as _cl_mem for cl_mem, because unique_ptr adds the
// pointer itself. The matching clRelease function is the deleter.
template <typename Object>
using Owned = std::unique_ptr<Object, cl_int (*)(Object*)>;

// Calls a function that creates an object and takes the address of an error code last.
template <typename Object, typename Creator, typename... Args>
Owned<Object> Create(const char* pszWhat, cl_int (*pfnRelease)(Object*), Creator create, Args... args)
{
    // The arguments are deduced before they reach the creator, so a null pointer must be passed as
    // nullptr: a plain 0 would arrive as an int and not convert.
    cl_int iError = CL_SUCCESS;
    Owned<Object> object(create(args..., &iError), pfnRelease);
    Check(iError, pszWhat);
    return object;
}

// Takes the first GPU of the first platform. Having no GPU is reported as an error, so Check ends
// the program in that case too.
cl_device_id FindDevice()
{
    cl_platform_id hPlatform = nullptr;
    cl_device_id hDevice = nullptr;
    char szName[128];
    Check(clGetPlatformIDs(1, &hPlatform, nullptr), "Finding a platform");
    Check(clGetDeviceIDs(hPlatform, CL_DEVICE_TYPE_GPU, 1, &hDevice, nullptr), "Finding a GPU");
    Check(clGetDeviceInfo(hDevice, CL_DEVICE_NAME, sizeof(szName), szName, nullptr), "Naming the GPU");
    std::printf("Device: %s\n", szName);
    return hDevice;
}

class Gpu {
public:
    Gpu()
    {
        // Gives "-DTILE=16", which defines the macro that the kernel source uses but does not
        // define.
        const std::string options = "-DTILE=" + std::to_string(kTile);
        // Without a callback the call returns only when the build has finished, so its result and
        // log are ready.
        const cl_int iError = clBuildProgram(m_program.get(), 0, nullptr, options.c_str(), nullptr, nullptr);
        // The log has to be printed first, because Check exits.
        if (iError != CL_SUCCESS)
            PrintBuildLog();
        Check(iError, "Building the program");
    }

    // The values are copied when the buffer is created, so the vector is not tied to it
    // afterwards. Results written by a kernel must be read back explicitly.
    Owned<_cl_mem> Buffer(std::vector<float>& values) const
    {
        return Create("Creating a buffer", clReleaseMemObject, clCreateBuffer, m_context.get(), CL_MEM_COPY_HOST_PTR,
                      values.size() * sizeof(float), values.data());
    }

    // The pixels must hold width * height * 4 bytes. The description's other fields are zero,
    // which means tightly packed rows. Kernels see each byte as a float from 0 to 1.
    Owned<_cl_mem> Image(size_t uWidth, size_t uHeight, std::vector<uint8_t>& pixels) const
    {
        const cl_image_format sFormat{CL_RGBA, CL_UNORM_INT8};
        const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, uWidth, uHeight};
        return Create("Creating an image", clReleaseMemObject, clCreateImage, m_context.get(), CL_MEM_COPY_HOST_PTR,
                      &sFormat, &sDesc, pixels.data());
    }

    // Each argument is passed as its raw bytes, so its type must have the size of the kernel's
    // parameter: cl_int for int, cl_mem for a buffer or image. A null local size leaves the choice
    // of work-group to the driver. The kernel has finished on return, so the caller may release
    // its arguments.
    void Run(const char* pszName, std::array<size_t, 2> auGlobal, const size_t* puLocal, const auto&... args) const
    {
        const auto kernel = Create("Creating a kernel", clReleaseKernel, clCreateKernel, m_program.get(), pszName);
        // The fold over the comma operator runs from left to right, so the indices follow the
        // order of the arguments.
        cl_uint uIndex = 0;
        (Check(clSetKernelArg(kernel.get(), uIndex++, sizeof(args), &args), "Setting an argument"), ...);
        Check(clEnqueueNDRangeKernel(Queue(), kernel.get(), 2, nullptr, auGlobal.data(), puLocal, 0, nullptr, nullptr),
              "Enqueueing a kernel");
        Check(clFinish(Queue()), "Running a kernel");
    }

    cl_command_queue Queue() const { return m_queue.get(); }

private:
    void PrintBuildLog() const
    {
        // The first query asks for the length only, and the second fills a string of that size.
        size_t uSize = 0;
        clGetProgramBuildInfo(m_program.get(), m_hDevice, CL_PROGRAM_BUILD_LOG, 0, nullptr, &uSize);
        std::string log(uSize, '\0');
        clGetProgramBuildInfo(m_program.get(), m_hDevice, CL_PROGRAM_BUILD_LOG, uSize, log.data(), nullptr);
        std::fputs(log.c_str(), stderr);
    }

    // The order of these members matters: they are initialised from top to bottom, each using
    // those above it, and released in reverse. All of them exist before the constructor's body
    // builds the program.
    const char* m_pszSource = kSource;
    cl_device_id m_hDevice = FindDevice();
    Owned<_cl_context> m_context =
        Create("Creating a context", clReleaseContext, clCreateContext, nullptr, 1, &m_hDevice, nullptr, nullptr);
    Owned<_cl_command_queue> m_queue = Create("Creating a queue", clReleaseCommandQueue,
                                              clCreateCommandQueueWithProperties, m_context.get(), m_hDevice, nullptr);
    Owned<_cl_program> m_program = Create("Creating a program", clReleaseProgram, clCreateProgramWithSource,
                                          m_context.get(), 1, &m_pszSource, nullptr);
};

bool Report(const char* pszWhat, size_t uWrong, size_t uTotal)
{
    std::printf("%s: %zu of %zu values match the CPU's\n", pszWhat, uTotal - uWrong, uTotal);
    return uWrong == 0;
}

// Small integers keep every sum exact, so the comparison needs no tolerance.
bool MultiplyMatrices(const Gpu& gpu)
{
    // This is a cl_int because its bytes are passed straight to the kernel's int parameter. It
    // must be a multiple of kTile; here 96 is 6 tiles.
    constexpr cl_int n = 96;
    std::vector<float> a(n * n), b(n * n), product(n * n);
    for (int i = 0; i < n * n; ++i) {
        // The values lie within -11 to 11 and -9 to 9, so a sum is at most 96 * 99 = 9504 in size,
        // far below 2^24, up to which a float holds every integer.
        a[i] = static_cast<float>(i * 7 % 23 - 11);
        b[i] = static_cast<float>(i * 5 % 19 - 9);
    }

    const auto bufferA = gpu.Buffer(a), bufferB = gpu.Buffer(b), bufferProduct = gpu.Buffer(product);
    const size_t auLocal[] = {kTile, kTile};
    gpu.Run("multiply", {n, n}, auLocal, bufferA.get(), bufferB.get(), bufferProduct.get(), n);
    // CL_TRUE makes the read block, so the vector is filled before the comparison starts.
    Check(clEnqueueReadBuffer(gpu.Queue(), bufferProduct.get(), CL_TRUE, 0, product.size() * sizeof(float),
                              product.data(), 0, nullptr, nullptr),
          "Reading the product");

    size_t uWrong = 0;
    for (int i = 0; i < n * n; ++i) {
        // For i = 100 the row is 1 and the column 4, so the sum runs over a[96 + k] * b[k * 96 +
        // 4].
        float fSum = 0;
        for (int k = 0; k < n; ++k)
            fSum += a[i / n * n + k] * b[k * n + i % n];
        uWrong += product[i] != fSum;
    }
    return Report("Tiled matrix product", uWrong, product.size());
}

bool BlurImage(const Gpu& gpu)
{
    constexpr int kWidth = 120, kHeight = 80, kChannels = 4;
    std::vector<uint8_t> source(kWidth * kHeight * kChannels), blurred(source.size());
    // The cast keeps the low eight bits, which gives an irregular pattern: i = 50 gives 357 and is
    // stored as 101.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * i / 7);

    const auto sourceImage = gpu.Image(kWidth, kHeight, source), blurredImage = gpu.Image(kWidth, kHeight, blurred);
    gpu.Run("blur", {kWidth, kHeight}, nullptr, sourceImage.get(), blurredImage.get());
    // Origin and region count pixels, not bytes, and a 2D image has a depth of 1.
    const size_t auOrigin[] = {0, 0, 0}, auRegion[] = {kWidth, kHeight, 1};
    Check(clEnqueueReadImage(gpu.Queue(), blurredImage.get(), CL_TRUE, auOrigin, auRegion, 0, 0, blurred.data(), 0,
                             nullptr, nullptr),
          "Reading the image");

    size_t uWrong = 0;
    for (int i = 0; i < kWidth * kHeight * kChannels; ++i) {
        int iSum = 0;
        // The taps 0 to 8 walk the 3 by 3 neighbourhood row by row. For i = 485 the pixel is 121,
        // at x = 1 and y = 1, and the channel is 1. Clamping repeats the edge pixels as the
        // kernel's sampler does.
        for (int iTap = 0; iTap < 9; ++iTap) {
            const int x = std::clamp(i / kChannels % kWidth + iTap % 3 - 1, 0, kWidth - 1);
            const int y = std::clamp(i / kChannels / kWidth + iTap / 3 - 1, 0, kHeight - 1);
            iSum += source[(y * kWidth + x) * kChannels + i % kChannels];
        }
        // A ninth is never exactly halfway between two integers, so the way ties are rounded
        // cannot make the two sides differ.
        uWrong += blurred[i] != std::lround(iSum / 9.0);
    }
    return Report("Image blur", uWrong, blurred.size());
}

} // namespace

int main()
{
    const Gpu gpu;
    const bool bProductCorrect = MultiplyMatrices(gpu);
    const bool bBlurCorrect = BlurImage(gpu);
    std::puts("Kernel printf:");
    // Run always uses two dimensions, so a second size of 1 gives four work-items in a line.
    gpu.Run("greet", {4, 1}, nullptr, cl_float4{{0.5f, 1, 1.5f, 2}});

    // Both results were computed beforehand, so a failure in the first check does not skip the
    // second.
    const bool bCorrect = bProductCorrect && bBlurCorrect;
    std::puts(bCorrect ? "All results are correct." : "Some results are WRONG.");
    return bCorrect ? EXIT_SUCCESS : EXIT_FAILURE;
}
