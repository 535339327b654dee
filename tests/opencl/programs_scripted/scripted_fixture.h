#pragma once

#include "tests/opencl/programs/program_fixture.h"
#include "tests/support/scripted_front_end/script.h"

using namespace testing;
using scripted::OpaqueArg;
using scripted::PointerArg;
using scripted::ValueArg;

class ScriptedTest : public ProgramTest {
protected:
    ScriptedTest() { script = {}; }

    scripted::Kernel& Described() { return script.kernels.front(); }

    // The described kernel, with its first argument set.
    cl_kernel NewKernel(cl_program hProgram = nullptr)
    {
        const cl_kernel hKernel = Kernel(hProgram ? hProgram : Built("source"));
        SetArgs(hKernel, Out());
        return hKernel;
    }

    cl_mem Out() { return m_hOut ? m_hOut : m_hOut = NewBuffer(std::vector<uint32_t>(64)); }

    // The values of the described constants in a launch.
    std::vector<uint32_t> Constants(cl_kernel hKernel, Sizes global = {1}, Sizes local = {})
    {
        EXPECT_CL(Enqueue(hKernel, global, local));
        const std::vector<uint32_t> words = Read<uint32_t>(Out());
        return {&words[1], &words[1] + Described().constants.size()};
    }

    // The number of the recompile whose code a launch runs; 0 for the ordinary kernel.
    uint32_t VariantOfLaunch(cl_kernel hKernel, Sizes global = {1}, Sizes local = {})
    {
        EXPECT_CL(Enqueue(hKernel, global, local));
        return Read<uint32_t>(Out()).front();
    }

    scripted::Script& script = scripted::TheScript();

private:
    cl_mem m_hOut = nullptr;
};

inline uint64_t Address(uint32_t uHigh, uint32_t uLow)
{
    return uint64_t{uHigh} << 32 | uLow;
}
