// An application may end without releasing anything, while the driver still compiles on its own threads.
#include "tests/opencl/programs/program_fixture.h"

#include <cstdlib>
#include <functional>

using namespace testing;

namespace {

class Exits : public ProgramTest {};

constexpr char kSource[] = "kernel void k(global int* out, int factor) { out[get_global_id(0)] = factor; }";

} // namespace

// Exit comes while the front end compiles in the background. The exit handlers must neither free what the compile
// still reads nor end the process with an error.
TEST_F(Exits, ReturnFromMainWhileTheDriverCompiles)
{
    for (const char* pszHint : {"EnableKernelBlobCache", "EnableRecompile"})
        sim::SetHint(pszHint, 1);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a variant that a launch asked for",
         [&] {
             const cl_kernel hKernel = Kernel(Built(kSource));
             SetArgs(hKernel, NewBuffer(1024 * sizeof(cl_int)), cl_int{3});
             EXPECT_CL(Enqueue(hKernel, {1024}));
             EXPECT_CL(clFlush(Queue()));
         }},
        {"a build with a callback",
         [&] {
             Built(kSource);
             const auto notify = [](cl_program, void*) {};
             EXPECT_CL(clBuildProgram(Program(std::string(kSource) + "\nkernel void other() {}"), 0, nullptr, nullptr,
                                      notify, nullptr));
         }},
    };
    for (const auto& [pszCase, startCompile] : cases) {
        // This process has not started the driver, so it can still fork.
        EXPECT_EXIT((startCompile(), std::exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS)),
                    ExitedWithCode(EXIT_SUCCESS), "")
            << pszCase;
    }
}
