// An application may end without releasing anything, while the driver still compiles on its own threads.
#include "tests/opencl/programs/program_fixture.h"

#include <cstdlib>

using namespace testing;

namespace {

class Exits : public ProgramTest {};

} // namespace

// The launch asks for a variant in the background, and exit comes while the front end builds it. The exit handlers
// must neither free what the compile still reads nor end the process with an error.
TEST_F(Exits, ReturnFromMainWhileAVariantCompiles)
{
    for (const char* pszHint : {"EnableKernelBlobCache", "EnableRecompile"})
        sim::SetHint(pszHint, 1);
    const auto launchAndReturn = [&] {
        const cl_kernel hKernel =
            Kernel(Built("kernel void k(global int* out, int factor) { out[get_global_id(0)] = factor; }"));
        SetArgs(hKernel, NewBuffer(1024 * sizeof(cl_int)), cl_int{3});
        EXPECT_CL(Enqueue(hKernel, {1024}));
        EXPECT_CL(clFlush(Queue()));
        std::exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    };
    // This process has not started the driver, so it can still fork.
    EXPECT_EXIT(launchAndReturn(), ExitedWithCode(EXIT_SUCCESS), "");
}
