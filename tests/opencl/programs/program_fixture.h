// Building and launching through the API, in an empty working directory.
#pragma once

#include "tests/support/cl/cl_fixture.h"

#include <filesystem>

// A new directory, which becomes the working directory and is removed with its contents.
class EmptyDirectory {
public:
    EmptyDirectory();
    EmptyDirectory(const EmptyDirectory&) = delete;
    ~EmptyDirectory();

private:
    std::filesystem::path m_directory;
};

std::string ReadFile(const std::filesystem::path& path);

struct LocalBytes {
    size_t uSize;
};

class ProgramTest : public CLTest {
protected:
    using Sizes = std::vector<size_t>;

    // Each test reads only its own messages, also when earlier tests ran in the same process.
    ProgramTest()
    {
        sim::CaptureMessages();
        sim::TakeMessages();
    }

    cl_program Program(std::string source);
    cl_program Built(std::string source, const char* pszOptions = nullptr);
    // In the default context unless another is given.
    cl_program FromBinary(const std::string& binary, cl_int* piError = nullptr, cl_int* piStatus = nullptr,
                          cl_context hContext = nullptr);
    cl_kernel Kernel(cl_program hProgram, const char* pszName = "k");
    static cl_int Build(cl_program hProgram, const char* pszOptions = nullptr);
    static std::string BinaryOf(cl_program hProgram);
    std::string BuildText(cl_program hProgram, cl_program_build_info uName);
    cl_build_status BuildStatus(cl_program hProgram);

    cl_mem Image(cl_image_format sFormat, cl_image_desc sDesc, const void* pvTexels, cl_mem_flags uFlags = 0);

    static cl_int SetArg(cl_kernel hKernel, cl_uint uIndex, const auto& value)
    {
        return clSetKernelArg(hKernel, uIndex, sizeof(value), &value);
    }

    static cl_int SetArg(cl_kernel hKernel, cl_uint uIndex, LocalBytes sLocal)
    {
        return clSetKernelArg(hKernel, uIndex, sLocal.uSize, nullptr);
    }

    static void SetArgs(cl_kernel hKernel, const auto&... values)
    {
        cl_uint uIndex = 0;
        EXPECT_THAT(std::vector<cl_int>{SetArg(hKernel, uIndex++, values)...}, testing::Each(CL_SUCCESS));
    }

    cl_int Enqueue(cl_kernel hKernel, Sizes global = {1}, Sizes local = {});

private:
    EmptyDirectory m_directory;
};
