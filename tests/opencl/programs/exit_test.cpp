// An application may end without releasing anything, while the driver still compiles or runs commands on its own
// threads.
#include "tests/opencl/programs/program_fixture.h"

#include <cstdlib>
#include <functional>

using namespace testing;

namespace {

class Exits : public ProgramTest {};

constexpr char kSource[] = "kernel void k(global int* out, int factor) { out[get_global_id(0)] = factor; }";

// An exit with live objects leaves their work behind on purpose, and with it the records of the watchdogs that still
// waited for the GPU, which nothing points at any more. The leak check that follows the exit is off where that is so.
bool g_bLeavesWorkBehind = false;

} // namespace

// The leak checker looks this up in the program.
extern "C" __attribute__((visibility("default"))) int
__lsan_is_turned_off() // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
{
    return g_bLeavesWorkBehind ? 1 : 0;
}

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

// The exit flushes the queue and releases the driver's own task contexts while the queue's worker is still kicking the
// launches one by one, each with a watchdog of its own. No watchdog may be queued on a task context that is going away.
TEST_F(Exits, ReturnFromMainWhileAQueueWorkerKicks)
{
    constexpr uint32_t kLaunches = 3000;
    sim::SetHint("OCL_EnqueuesBeforeFlush", kLaunches + 1);
    sim::SetHint("MultipleCommandsPerKick", 0u);
    const auto enqueueAndExit = [&] {
        g_bLeavesWorkBehind = true;
        const cl_kernel hKernel = Kernel(Built(kSource));
        SetArgs(hKernel, NewBuffer(64 * sizeof(cl_int)), cl_int{3});
        for (uint32_t i = 0; i < kLaunches; ++i)
            EXPECT_CL(Enqueue(hKernel, {64}));
        std::exit(HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    };
    EXPECT_EXIT(enqueueAndExit(), ExitedWithCode(EXIT_SUCCESS), "");
}
