// The stand-in compiler runs its steps as programs of their own: a step that runs too long is stopped, and none
// outlives the application.
#include "common/services/scope_guard.h"
#include "tests/opencl/programs/program_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

using namespace testing;

namespace {

// A header that is a named pipe in the working directory. The compiler that includes it waits for the pipe's writer,
// and then for data, neither of which comes unless the test sends it.
class StallingHeader {
public:
    StallingHeader() { EXPECT_EQ(mkfifo(kName, 0600), 0); }

    static constexpr const char* kName = "stalls.h";
    static constexpr const char* kSource = "#include \"stalls.h\"\nkernel void k() {}\n";

    std::string Option() const { return "-I" + std::filesystem::current_path().string(); }

    // -1 with ENXIO while no one has the pipe open for reading.
    static int OpenForWriting() { return open(kName, O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
};

class CompilerSteps : public ProgramTest {};

TEST_F(CompilerSteps, AStepThatRunsTooLongIsStoppedAndFailsTheBuild)
{
    ASSERT_EQ(setenv("NJ_SIM_COMPILE_SECONDS", "1", 1), 0);
    const StallingHeader header;
    const cl_program hProgram = Program(StallingHeader::kSource);
    EXPECT_EQ(Build(hProgram, header.Option().c_str()), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_ERROR);
    EXPECT_THAT(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), HasSubstr("ran for longer than 1 s and was stopped"));

    EXPECT_EQ(StallingHeader::OpenForWriting(), -1) << "the compiler still reads the header";
    EXPECT_EQ(errno, ENXIO);
}

// The application is killed while the compiler waits inside a build; the compiler must end with it.
TEST_F(CompilerSteps, AStepEndsWithTheApplication)
{
    const StallingHeader header;
    const std::string option = header.Option();
    // This process has not started the driver, so it can still fork. The workspace goes into the test's directory.
    const pid_t iApplication = fork();
    if (iApplication == 0) {
        setenv("TMPDIR", std::filesystem::current_path().c_str(), 1);
        Build(Program(StallingHeader::kSource), option.c_str());
        _exit(EXIT_FAILURE);
    }
    ASSERT_GT(iApplication, 0);
    const int iApplicationHandle = static_cast<int>(syscall(SYS_pidfd_open, iApplication, 0));
    ASSERT_GE(iApplicationHandle, 0);
    const ScopeGuard closeHandle([&] { close(iApplicationHandle); });

    // Once the pipe has a reader, the compiler has opened the header, and it waits for data as long as the pipe has a
    // writer. Between tries the test waits for the application, whose end would mean that the build did not stall.
    int iPipe = -1;
    constexpr int kTryMilliseconds = 10;
    while ((iPipe = StallingHeader::OpenForWriting()) < 0) {
        ASSERT_EQ(errno, ENXIO);
        pollfd sEnd{iApplicationHandle, POLLIN, 0};
        ASSERT_EQ(poll(&sEnd, 1, kTryMilliseconds), 0) << "the build ended";
    }
    const ScopeGuard closePipe([&] { close(iPipe); });

    ASSERT_EQ(kill(iApplication, SIGKILL), 0);
    int iStatus = 0;
    ASSERT_EQ(waitpid(iApplication, &iStatus, 0), iApplication);
    EXPECT_TRUE(WIFSIGNALED(iStatus));

    // A pipe without a reader reports an error to its writer.
    constexpr int kGraceMilliseconds = 60'000;
    pollfd sReaderGone{iPipe, 0, 0};
    EXPECT_EQ(poll(&sReaderGone, 1, kGraceMilliseconds), 1) << "the compiler outlived the application";
    EXPECT_TRUE(sReaderGone.revents & POLLERR);
}

} // namespace
