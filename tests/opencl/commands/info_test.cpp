/*
 * Asks the OpenCL info functions about devices, platforms, memory objects, programs and kernels,
 * and compares the answers with fixed values. ArrayInfo makes two calls, one for the size and one
 * for the data, and TextInfo builds on it for strings. The test of hints and machine settings
 * changes them first and queries afterwards, because the answers are expected to follow them.
 * Expected sizes and strings are exact, so a change in what the driver reports has to be carried
 * over here.
 */
#include "tests/support/cl/command_fixture.h"

namespace {

using InfoQueries = CommandTest;

// T must match what the name answers with. The byte count is divided by sizeof(T), and a remainder
// would leave the vector shorter than the uSize handed to the second call.
template <typename T, typename Query, typename Object>
std::vector<T> ArrayInfo(Query query, Object object, cl_uint uName)
{
    size_t uSize = 0;
    EXPECT_CL(query(object, uName, 0, nullptr, &uSize));
    std::vector<T> values(uSize / sizeof(T));
    EXPECT_CL(query(object, uName, uSize, values.data(), nullptr));
    return values;
}

template <typename Query, typename Object>
std::string TextInfo(Query query, Object object, cl_uint uName)
{
    const std::vector<char> text = ArrayInfo<char>(query, object, uName);
    // The first NUL has to be the last byte, so both a missing terminator and one in the middle of
    // the text fail.
    EXPECT_EQ(std::ranges::find(text, '\0'), text.end() - 1);
    return text.data();
}

TEST_F(InfoQueries, EveryCoreDeviceNameAnswersAndRefusesAShortBuffer)
{
    for (cl_uint uName = CL_DEVICE_TYPE; uName <= CL_DEVICE_LATEST_CONFORMANCE_VERSION_PASSED; ++uName) {
        SCOPED_TRACE(uName);
        size_t uSize = 0;
        ASSERT_CL(clGetDeviceInfo(Device(), uName, 0, nullptr, &uSize));
        // An empty answer has no shorter buffer to try: uSize - 1 would wrap around to the largest
        // size_t.
        if (uSize == 0)
            continue;
        // The extra byte lies behind the longest legal answer and shows a write past its end.
        std::vector<char> value(uSize + 1, '#');
        // A refused query must leave the size as well as the buffer alone, hence a value to
        // recognise afterwards.
        size_t uUntouched = 77;
        EXPECT_EQ(clGetDeviceInfo(Device(), uName, uSize - 1, value.data(), &uUntouched), CL_INVALID_VALUE);
        EXPECT_EQ(uUntouched, 77u);
        EXPECT_EQ(value.front(), '#');
        EXPECT_CL(clGetDeviceInfo(Device(), uName, uSize + 1, value.data(), nullptr));
        EXPECT_EQ(value.back(), '#');
    }
    EXPECT_EQ(clGetDeviceInfo(Device(), CL_PLATFORM_NAME, 0, nullptr, nullptr), CL_INVALID_VALUE);

    const std::pair<cl_uint, cl_ulong> bitFields[] = {{CL_DEVICE_SINGLE_FP_CONFIG, 0x26},
                                                      {CL_DEVICE_DOUBLE_FP_CONFIG, 0},
                                                      {CL_DEVICE_ATOMIC_MEMORY_CAPABILITIES, 0x77},
                                                      {CL_DEVICE_ATOMIC_FENCE_CAPABILITIES, 0x7F},
                                                      {CL_DEVICE_COMMAND_BUFFER_CAPABILITIES_KHR, 0xC},
                                                      {CL_DEVICE_LOCAL_MEM_SIZE, 0x7000}};
    for (const auto& [uName, uValue] : bitFields)
        EXPECT_EQ(Info<cl_ulong>(clGetDeviceInfo, Device(), uName), uValue) << uName;
    EXPECT_EQ(Info<cl_uint>(clGetDeviceInfo, Device(), CL_DEVICE_SCHEDULING_CONTROLS_CAPABILITIES_ARM), 9u);
    // The count leaves out the terminator, and it moves with any extension added, removed or
    // renamed.
    EXPECT_EQ(TextInfo(clGetDeviceInfo, Device(), CL_DEVICE_EXTENSIONS).size(), 1341u);
    // The standard puts a space between the version and the vendor's text, so the space stays
    // although no text follows.
    EXPECT_EQ(TextInfo(clGetDeviceInfo, Device(), CL_DEVICE_VERSION), "OpenCL 3.0 ");
}

TEST_F(InfoQueries, HintsAndTheMachineShowInTheAnswers)
{
    sim::SetHint("OCLEnableSupportFP64", 1);
    sim::SetHint("MaxMemPow2", 20);
    sim::TheMachine().uCoreCount = 3;
    const auto platform = Info<cl_platform_id>(clGetDeviceInfo, Device(), CL_DEVICE_PLATFORM);

    std::string joined;
    for (const cl_name_version& entry :
         ArrayInfo<cl_name_version>(clGetDeviceInfo, Device(), CL_DEVICE_EXTENSIONS_WITH_VERSION))
        joined.append(entry.name).append(" ");
    // The loop puts a space behind each name, the last one included, while the platform's string
    // has none at its end.
    EXPECT_EQ(TextInfo(clGetPlatformInfo, platform, CL_PLATFORM_EXTENSIONS) + " ", joined);
    EXPECT_TRUE(joined.ends_with("cl_ext_image_tiling_control cl_khr_fp64 "));
    // The list needs at least 17 entries, as at() throws otherwise. The temporary vector lives
    // until the end of the statement, so the name is still there for the comparison.
    EXPECT_STREQ(ArrayInfo<cl_name_version>(clGetDeviceInfo, Device(), CL_DEVICE_OPENCL_C_FEATURES).at(16).name,
                 "__opencl_c_fp64");
    EXPECT_EQ(Info<cl_ulong>(clGetDeviceInfo, Device(), CL_DEVICE_DOUBLE_FP_CONFIG), 0x3Fu);
    EXPECT_EQ(Info<cl_ulong>(clGetDeviceInfo, Device(), CL_DEVICE_MAX_MEM_ALLOC_SIZE), 1u << 20);
    EXPECT_EQ(Info<cl_uint>(clGetDeviceInfo, Device(), CL_DEVICE_MAX_COMPUTE_UNITS), 3u);
}

TEST_F(InfoQueries, MemoryQueriesMindTheKindOfObjectAndMissingDescriptions)
{
    const cl_mem buffer = NewBuffer(Words(256));
    const cl_buffer_region region{128, 64};
    const cl_mem part = Own(clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, nullptr));
    EXPECT_EQ(Info<cl_mem>(clGetMemObjectInfo, part, CL_MEM_ASSOCIATED_MEMOBJECT), buffer);
    EXPECT_EQ(Info<size_t>(clGetMemObjectInfo, part, CL_MEM_OFFSET), 128u);
    // The handle is a valid memory object, but a buffer is neither an image nor a pipe.
    EXPECT_EQ(clGetImageInfo(buffer, CL_IMAGE_WIDTH, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clGetPipeInfo(buffer, CL_PIPE_PACKET_SIZE, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);

    const cl_image_format format{CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc{};
    desc.image_type = CL_MEM_OBJECT_IMAGE1D_ARRAY;
    desc.image_width = 5;
    desc.image_array_size = 3;
    const cl_mem image = Own(clCreateImage(Context(), 0, &format, &desc, nullptr, nullptr));
    // A 1D array has layers but no height, so the height reads 0 while the array size keeps its 3.
    EXPECT_EQ(Info<size_t>(clGetImageInfo, image, CL_IMAGE_HEIGHT), 0u);
    EXPECT_EQ(Info<size_t>(clGetImageInfo, image, CL_IMAGE_ARRAY_SIZE), 3u);
    EXPECT_EQ(Info<cl_uint>(clGetImageInfo, image, CL_IMAGE_NUM_MIP_LEVELS), 0u);

    const auto requirement = [&](const cl_image_desc* psDesc, cl_uint uName) {
        size_t uSize = 0;
        return CL_EXTENSION(clGetImageRequirementsInfoEXT)(Context(), nullptr, 0, &format, psDesc, uName, 0, nullptr,
                                                           &uSize);
    };
    // The total size cannot be asked for without a description, and that is a bad value. For a
    // single limit, the descriptor is at fault when it is missing or when its image type lacks the
    // dimension, as height does here.
    EXPECT_EQ(requirement(nullptr, CL_IMAGE_REQUIREMENTS_SIZE_EXT), CL_INVALID_VALUE);
    EXPECT_EQ(requirement(nullptr, CL_IMAGE_REQUIREMENTS_MAX_ARRAY_SIZE_EXT), CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_EQ(requirement(&desc, CL_IMAGE_REQUIREMENTS_MAX_HEIGHT_EXT), CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_CL(requirement(&desc, CL_IMAGE_REQUIREMENTS_MAX_ARRAY_SIZE_EXT));
}

TEST_F(InfoQueries, ProgramsAndKernelsDescribeThemselves)
{
    const cl_kernel kernel = BuildKernel(R"(
        __attribute__((reqd_work_group_size(4, 2, 1))) kernel void first(local int* scratch) { *scratch = 0; }
        kernel void second() {})",
                                         "first");
    // The text is put together anew and not cut from the source, which has spaces after its
    // commas.
    EXPECT_EQ(TextInfo(clGetKernelInfo, kernel, CL_KERNEL_ATTRIBUTES), "    reqd_work_group_size(4,2,1)");
    const auto program = Info<cl_program>(clGetKernelInfo, kernel, CL_KERNEL_PROGRAM);
    EXPECT_EQ(TextInfo(clGetProgramInfo, program, CL_PROGRAM_KERNEL_NAMES), "first;second");

    const size_t uSize = Info<size_t>(clGetProgramInfo, program, CL_PROGRAM_BINARY_SIZES);
    std::vector<uint8_t> binary(uSize);
    // A null entry asks for that device's binary to be skipped, and the query still succeeds. The
    // size passed is that of the pointer array, not of the binary.
    const uint8_t* pBinary = nullptr;
    EXPECT_CL(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(pBinary), &pBinary, nullptr));
    pBinary = binary.data();
    EXPECT_CL(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(pBinary), &pBinary, nullptr));

    const cl_device_id device = Device();
    // pBinary still points into the vector filled above, so the program is created from the bytes
    // just read.
    const cl_program reloaded = clCreateProgramWithBinary(Context(), 1, &device, &uSize, &pBinary, nullptr, nullptr);
    EXPECT_EQ(TextInfo(clGetProgramInfo, reloaded, CL_PROGRAM_SOURCE), "");
    EXPECT_CL(clReleaseProgram(reloaded));
}

} // namespace
