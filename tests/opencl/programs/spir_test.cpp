// SPIR 1.2 binaries, as clang makes them and as the standard's own compilers write them, against the same kernel
// built from source; and binaries whose kernels share a name.
#include "tests/opencl/programs/program_fixture.h"

#include <bit>
#include <tuple>

using namespace testing;

namespace {

struct ExpectedArg {
    cl_kernel_arg_address_qualifier uAddress;
    cl_kernel_arg_access_qualifier uAccess;
    cl_kernel_arg_type_qualifier uQualifiers;
    const char* pszType;
    const char* pszName;
};

// The index is the argument's index, and ExpectResults passes its values in this order. Type names
// leave qualifiers out: in points to const, yet its type is given as int* and the const shows only
// in uQualifiers.
constexpr ExpectedArg kArgs[] = {
    {CL_KERNEL_ARG_ADDRESS_GLOBAL, CL_KERNEL_ARG_ACCESS_NONE, CL_KERNEL_ARG_TYPE_NONE, "int*", "out"},
    {CL_KERNEL_ARG_ADDRESS_LOCAL, CL_KERNEL_ARG_ACCESS_NONE, CL_KERNEL_ARG_TYPE_NONE, "int*", "scratch"},
    {CL_KERNEL_ARG_ADDRESS_CONSTANT, CL_KERNEL_ARG_ACCESS_NONE, CL_KERNEL_ARG_TYPE_CONST, "int*", "table"},
    {CL_KERNEL_ARG_ADDRESS_GLOBAL, CL_KERNEL_ARG_ACCESS_READ_ONLY, CL_KERNEL_ARG_TYPE_NONE, "image1d_array_t", "image"},
    {CL_KERNEL_ARG_ADDRESS_PRIVATE, CL_KERNEL_ARG_ACCESS_NONE, CL_KERNEL_ARG_TYPE_NONE, "sampler_t", "sampler"},
    {CL_KERNEL_ARG_ADDRESS_PRIVATE, CL_KERNEL_ARG_ACCESS_NONE, CL_KERNEL_ARG_TYPE_NONE, "int", "count"},
    {CL_KERNEL_ARG_ADDRESS_GLOBAL, CL_KERNEL_ARG_ACCESS_NONE, CL_KERNEL_ARG_TYPE_CONST, "int*", "in"},
};

// -x spir marks the program's bytes as SPIR, and without -cl-kernel-arg-info the argument queries
// of ExpectDescribed may have nothing to answer with.
constexpr const char* kOptions = "-x spir -spir-std=1.2 -cl-kernel-arg-info";

class SPIRBinaries : public ProgramTest {
protected:
    cl_program FromSPIR(const char* pszPath, cl_context hContext = nullptr)
    {
        // OpenCL has no positive error codes, so a value left at 1 fails the check.
        cl_int iError = 1;
        const cl_program hProgram = FromBinary(ReadFile(pszPath), &iError, nullptr, hContext);
        EXPECT_CL(iError);
        EXPECT_CL(Build(hProgram, kOptions)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
        return hProgram;
    }

    // The same binary by the other route: compiled into an object on its own, then linked into a
    // program that kernels can be made from. kOptions go to the compile step, and the link gets no
    // options.
    cl_program CompiledAndLinked(const char* pszPath)
    {
        cl_int iError = 1;
        const cl_program hObject = FromBinary(ReadFile(pszPath), &iError);
        EXPECT_CL(clCompileProgram(hObject, 0, nullptr, kOptions, 0, nullptr, nullptr, nullptr, nullptr));
        const cl_program hProgram =
            Own(clLinkProgram(Context(), 0, nullptr, nullptr, 1, &hObject, nullptr, nullptr, &iError));
        EXPECT_CL(iError) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
        return hProgram;
    }

    template <typename T>
    static T ArgValue(cl_kernel hKernel, cl_uint uIndex, cl_kernel_arg_info uName)
    {
        T value{};
        EXPECT_CL(clGetKernelArgInfo(hKernel, uIndex, uName, sizeof(value), &value, nullptr));
        return value;
    }

    static std::string ArgText(cl_kernel hKernel, cl_uint uIndex, cl_kernel_arg_info uName)
    {
        // Room for 63 characters and the terminating null; a longer text makes the query fail
        // instead of being cut.
        char szText[64] = {};
        EXPECT_CL(clGetKernelArgInfo(hKernel, uIndex, uName, sizeof(szText), szText, nullptr));
        return szText;
    }

    void ExpectDescribed(cl_kernel hKernel)
    {
        for (cl_uint i = 0; i < std::size(kArgs); ++i) {
            SCOPED_TRACE(kArgs[i].pszName);
            EXPECT_EQ(ArgValue<cl_kernel_arg_address_qualifier>(hKernel, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER),
                      kArgs[i].uAddress);
            EXPECT_EQ(ArgValue<cl_kernel_arg_access_qualifier>(hKernel, i, CL_KERNEL_ARG_ACCESS_QUALIFIER),
                      kArgs[i].uAccess);
            EXPECT_EQ(ArgValue<cl_kernel_arg_type_qualifier>(hKernel, i, CL_KERNEL_ARG_TYPE_QUALIFIER),
                      kArgs[i].uQualifiers);
            EXPECT_EQ(ArgText(hKernel, i, CL_KERNEL_ARG_TYPE_NAME), kArgs[i].pszType);
            EXPECT_EQ(ArgText(hKernel, i, CL_KERNEL_ARG_NAME), kArgs[i].pszName);
        }
        std::array<size_t, 3> auGroupSize{};
        EXPECT_CL(clGetKernelWorkGroupInfo(hKernel, Device(), CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof(auGroupSize),
                                           auGroupSize.data(), nullptr));
        // The work-group size that the kernel itself requires; a kernel without one would report
        // 0, 0, 0. ExpectResults launches with this local size.
        EXPECT_THAT(auGroupSize, ElementsAre(4, 1, 1));
    }

    // The kernel sums through vload2, an asynchronous copy, a constant table and an atomic counter, and reads an
    // array image through its sampler argument, which clamps to the border, and through a literal sampler, which
    // clamps to the edge.
    void ExpectResults(cl_kernel hKernel)
    {
        // Two layers of four texels; the 10 added in the second makes a read from the wrong layer
        // show.
        const float afTexels[] = {0, 1, 2, 3, 10, 11, 12, 13};
        cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE1D_ARRAY, 4};
        sDesc.image_array_size = 2;
        const cl_mem hOut = NewBuffer(std::vector<cl_int>(14));
        // The order is that of kArgs: out, scratch, table, image, sampler, count, in. The local
        // argument has room for four ints, as many as there are work-items in the single group.
        SetArgs(hKernel, hOut, LocalBytes{4 * sizeof(cl_int)}, NewBuffer(std::vector<cl_int>{100, 200, 300, 400}),
                Image({CL_R, CL_FLOAT}, sDesc, afTexels),
                Own(clCreateSampler(Context(), CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr)), 1000,
                NewBuffer(std::vector<cl_int>{1, 2, 3, 4, 5, 6, 7, 8}));
        // The assertion leaves only this function, so a failed launch skips the comparison and the
        // test goes on with its other kernels.
        ASSERT_CL(Enqueue(hKernel, {4}, {4}));
        EXPECT_THAT(Read<cl_int>(hOut), ElementsAre(1107, 1210, 1313, 1416, 10, 0, 10, 11, 12, 0, 2, 3, 3, 4));
    }

    // Checks a kernel that writes an image: two work-items in one group put the two vectors into a
    // 2 x 1 image in swapped order, so a plain copy of the buffer would fail.
    void ExpectWritten(cl_kernel hKernel)
    {
        const cl_mem hImage = Image({CL_RGBA, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 2, 1}, nullptr);
        SetArgs(hKernel, hImage, NewBuffer(std::vector<cl_float4>{{{1, 2, 3, 4}}, {{5, 6, 7, 8}}}),
                LocalBytes{2 * sizeof(cl_float4)});
        ASSERT_CL(Enqueue(hKernel, {2}, {2}));
        std::vector<float> texels(8);
        // Sizes(3) is three zeros, the origin, while Sizes{2, 1, 1} lists the region. With braces
        // the first would be a single element of value 3, too short for an origin.
        ASSERT_CL(clEnqueueReadImage(Queue(), hImage, CL_TRUE, Sizes(3).data(), Sizes{2, 1, 1}.data(), 0, 0,
                                     texels.data(), 0, nullptr, nullptr));
        EXPECT_THAT(texels, ElementsAre(5, 6, 7, 8, 1, 2, 3, 4));
    }

    // A new 4 x 2 image of four 32-bit channels, read without a sampler by one work-item for each texel.
    std::vector<uint32_t> ReadThrough(cl_command_queue hQueue, cl_kernel hKernel, cl_channel_type eType,
                                      const std::vector<uint32_t>& texels)
    {
        // The image and the buffer have to belong to the queue's context, which may not be the
        // fixture's default one.
        cl_context hContext = nullptr;
        EXPECT_CL(clGetCommandQueueInfo(hQueue, CL_QUEUE_CONTEXT, sizeof(hContext), &hContext, nullptr));
        const cl_image_format sFormat{CL_RGBA, eType};
        const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, 4, 2};
        const size_t uBytes = texels.size() * sizeof(uint32_t);
        // The copy takes 4 * 2 * 4 = 32 words from the host, so texels must hold at least that
        // many.
        const cl_mem hImage = Own(clCreateImage(hContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &sFormat, &sDesc,
                                                const_cast<uint32_t*>(texels.data()), nullptr));
        const cl_mem hResults = Own(clCreateBuffer(hContext, CL_MEM_WRITE_ONLY, uBytes, nullptr, nullptr));
        SetArgs(hKernel, hImage, hResults);
        EXPECT_CL(
            clEnqueueNDRangeKernel(hQueue, hKernel, 2, nullptr, Sizes{4, 2}.data(), nullptr, 0, nullptr, nullptr));
        // Words for both channel types, so that floats are compared by their bits.
        std::vector<uint32_t> results(texels.size());
        EXPECT_CL(clEnqueueReadBuffer(hQueue, hResults, CL_TRUE, 0, uBytes, results.data(), 0, nullptr, nullptr));
        return results;
    }

    // Halves of 1 to 8, read by two work-items.
    void ExpectWidened(cl_kernel hKernel)
    {
        // In 0x4500 the exponent bits are 17, which less the bias of 15 gives 2, and the fraction
        // is 256 / 1024, so the value is 1.25 * 4 = 5.
        const std::vector<cl_half> halves = {0x3C00, 0x4000, 0x4200, 0x4400, 0x4500, 0x4600, 0x4700, 0x4800};
        const cl_mem hOut = NewBuffer(std::vector<cl_float4>(2));
        SetArgs(hKernel, NewBuffer(halves), hOut);
        ASSERT_CL(Enqueue(hKernel, {2}));
        // Each work-item turns four halves into one float4; read as plain floats, the two vectors
        // make eight elements.
        EXPECT_THAT(Read<float>(hOut), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    }
};

TEST_F(SPIRBinaries, DescribeTheirArgumentsAndRunLikeTheSource)
{
    const struct {
        const char* pszForm;
        cl_program hProgram;
    } kPrograms[] = {
        {"source", Built(ReadFile(NJ_SPIR_SOURCE), "-cl-kernel-arg-info")},
        {"clang's binary", FromSPIR(NJ_SPIR_BY_CLANG)},
        {"the standard's form", FromSPIR(NJ_SPIR_WRITTEN)},
        {"the standard's form, compiled and linked", CompiledAndLinked(NJ_SPIR_WRITTEN)},
    };
    for (const auto& program : kPrograms) {
        SCOPED_TRACE(program.pszForm);
        const cl_kernel hKernel = Kernel(program.hProgram);
        ExpectDescribed(hKernel);
        ExpectResults(hKernel);
        ExpectWritten(Kernel(program.hProgram, "w"));
        ExpectWidened(Kernel(program.hProgram, "h"));
    }
}

// Binaries whose kernels have one name and one signature and differ only in whether they read integers or floats: each
// kernel runs its own code on the image that its launch is given, in either context, also once the binary cache holds
// the other's program and variants.
TEST_F(SPIRBinaries, OfOneKernelNameReadEachTheirOwnKindOfImage)
{
    sim::SetHint("EnableKernelBlobCache", 1u);
    sim::SetHint("EnableRecompile", 1u);
    sim::SetHint("ImmediateRecompile", 1u);
    cl_int iError = 1;
    const cl_device_id hDevice = Device();
    const cl_context hOther = Own(clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, &iError));
    ASSERT_CL(iError);
    const cl_command_queue hOtherQueue = Own(clCreateCommandQueueWithProperties(hOther, hDevice, nullptr, &iError));
    ASSERT_CL(iError);

    // A kernel can only be launched on a queue of its own context, so each context comes with its
    // queue.
    for (const auto& [pszContext, hContext, hQueue] :
         {std::tuple{"default context", Context(), Queue()}, std::tuple{"another context", hOther, hOtherQueue}}) {
        SCOPED_TRACE(pszContext);
        const cl_kernel hIntegers = Kernel(FromSPIR(NJ_SPIR_READS_INTEGERS, hContext), "sample_kernel");
        const cl_kernel hFloats = Kernel(FromSPIR(NJ_SPIR_READS_FLOATS, hContext), "sample_kernel");
        // The values move by 100 a round, so results left from an earlier round do not match.
        for (uint32_t uRound = 0; uRound < 3; ++uRound) {
            std::vector<uint32_t> integers(32), floats(32);
            for (uint32_t i = 0; i < integers.size(); ++i) {
                // The top bit makes these negative as signed integers, and a detour through float
                // would lose their low bits: the magnitude of 0x80000001 needs 31 bits, and a
                // float has 24.
                integers[i] = 0x80000000u + 100 * uRound + i;
                // The half is what a conversion to integer would drop: in round 1, i = 2 gives
                // 102.5.
                floats[i] = std::bit_cast<uint32_t>(static_cast<float>(100 * uRound + i) + 0.5f);
            }
            EXPECT_EQ(ReadThrough(hQueue, hIntegers, CL_SIGNED_INT32, integers), integers);
            EXPECT_EQ(ReadThrough(hQueue, hFloats, CL_FLOAT, floats), floats);
        }
    }
    // Covers all that was logged since the fixture's constructor emptied the messages, so neither
    // the builds nor the launches may log anything.
    EXPECT_THAT(sim::TakeMessages(), IsEmpty());
}

} // namespace
