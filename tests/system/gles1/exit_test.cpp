// A program may end while other threads still draw through their current contexts. The exit handlers must leave
// whatever those threads can still reach, so that the process ends without a crash or a sanitizer's report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The fault that this guards against showed in about one run of three under a sanitizer.
#ifdef NJ_SLOW_TARGET
constexpr int kRuns = 8;
#else
constexpr int kRuns = 15;
#endif

// The raw status of waitpid, or -1 when the program did not start.
int RunToEnd(const char* pszEnding)
{
    std::istringstream command(NJ_DRAW_THEN_END);
    std::vector<std::string> words{std::istream_iterator<std::string>(command), {}};
    words.emplace_back(pszEnding);
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);

    pid_t iChild = 0;
    if (posix_spawnp(&iChild, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int iStatus = -1;
    return waitpid(iChild, &iStatus, 0) == iChild ? iStatus : -1;
}

} // namespace

TEST(Exits, ProgramThatEndsWhileThreadsDrawEndsCleanly)
{
    for (const char* pszEnding : {"exit", "return"}) {
        for (int iRun = 0; iRun < kRuns; ++iRun) {
            const int iStatus = RunToEnd(pszEnding);
            ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == EXIT_SUCCESS)
                << pszEnding << ", run " << iRun << ": "
                << (WIFSIGNALED(iStatus) ? "signal " + std::to_string(WTERMSIG(iStatus))
                                         : "status " + std::to_string(WEXITSTATUS(iStatus)));
        }
    }
}
