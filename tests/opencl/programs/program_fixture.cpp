/*
 * Wraps the OpenCL calls that take a program from source or binary to a launched kernel, for tests
 * that run in a directory of their own. A source goes through Program, Build and Kernel, and
 * BinaryOf turns a built program back into bytes for FromBinary. Built, Kernel and BinaryOf record
 * a failed call as a test failure, while Build, FromBinary and Enqueue leave the error to the
 * caller. The directory is made before the body of the fixture's constructor runs and removed
 * before the base fixture is destroyed.
 */
#include "tests/opencl/programs/program_fixture.h"

#include <fstream>

EmptyDirectory::EmptyDirectory()
{
    std::string directory = testing::TempDir() + "programs-XXXXXX";
    m_directory = mkdtemp(directory.data());
    std::filesystem::current_path(m_directory);
}

EmptyDirectory::~EmptyDirectory()
{
    std::error_code ignored;
    // The overload with an error code does not throw on a file-system error, which in a destructor
    // would end the process.
    std::filesystem::remove_all(m_directory, ignored);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ostringstream contents;
    // A file that cannot be opened gives an empty string, as an empty file does.
    contents << std::ifstream(path, std::ios::binary).rdbuf();
    return contents.str();
}

cl_program ProgramTest::Program(std::string source)
{
    const char* pszSource = source.c_str();
    return Own(clCreateProgramWithSource(Context(), 1, &pszSource, nullptr, nullptr));
}

cl_int ProgramTest::Build(cl_program hProgram, const char* pszOptions)
{
    return clBuildProgram(hProgram, 0, nullptr, pszOptions, nullptr, nullptr);
}

cl_program ProgramTest::Built(std::string source, const char* pszOptions)
{
    const cl_program hProgram = Program(source);
    EXPECT_CL(Build(hProgram, pszOptions)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    return hProgram;
}

cl_program ProgramTest::FromBinary(const std::string& binary, cl_int* piError, cl_int* piStatus, cl_context hContext)
{
    // An exact copy, so that a sanitizer sees any read beyond it.
    const std::vector<unsigned char> bytes(binary.begin(), binary.end());
    const unsigned char* pBytes = bytes.data();
    const size_t uSize = bytes.size();
    const cl_device_id hDevice = Device();
    return Own(
        clCreateProgramWithBinary(hContext ? hContext : Context(), 1, &hDevice, &uSize, &pBytes, piStatus, piError));
}

cl_kernel ProgramTest::Kernel(cl_program hProgram, const char* pszName)
{
    cl_int iError = CL_SUCCESS;
    const cl_kernel hKernel = Own(clCreateKernel(hProgram, pszName, &iError));
    EXPECT_CL(iError) << testing::PrintToString(sim::TakeMessages());
    return hKernel;
}

std::string ProgramTest::BinaryOf(cl_program hProgram)
{
    size_t uSize = 0;
    EXPECT_CL(clGetProgramInfo(hProgram, CL_PROGRAM_BINARY_SIZES, sizeof(uSize), &uSize, nullptr));
    std::string binary(uSize, '\0');
    char* pBinary = binary.data();
    // The query fills an array of pointers, one for each device, so it gets the address of pBinary
    // and the size of a single pointer.
    EXPECT_CL(clGetProgramInfo(hProgram, CL_PROGRAM_BINARIES, sizeof(pBinary), &pBinary, nullptr));
    return binary;
}

std::string ProgramTest::BuildText(cl_program hProgram, cl_program_build_info uName)
{
    std::string text(1 << 16, '\0');
    EXPECT_CL(clGetProgramBuildInfo(hProgram, Device(), uName, text.size(), text.data(), nullptr));
    // Going through c_str() drops the zeros that follow the text in the 64 KiB.
    return text.c_str();
}

cl_build_status ProgramTest::BuildStatus(cl_program hProgram)
{
    // No build status has the value 1, so a failed query cannot pass for one.
    cl_build_status iStatus = 1;
    clGetProgramBuildInfo(hProgram, Device(), CL_PROGRAM_BUILD_STATUS, sizeof(iStatus), &iStatus, nullptr);
    return iStatus;
}

cl_mem ProgramTest::Image(cl_image_format sFormat, cl_image_desc sDesc, const void* pvTexels, cl_mem_flags uFlags)
{
    return NewImage(sFormat, sDesc, uFlags | (pvTexels ? CL_MEM_COPY_HOST_PTR : 0), const_cast<void*>(pvTexels));
}

cl_int ProgramTest::Enqueue(cl_kernel hKernel, Sizes global, Sizes local)
{
    // An empty local leaves the work-group size to the driver.
    return clEnqueueNDRangeKernel(Queue(), hKernel, global.size(), nullptr, global.data(),
                                  local.empty() ? nullptr : local.data(), 0, nullptr, nullptr);
}
