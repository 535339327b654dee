// A program may end while one of its threads tears a context down, and with it the context's device queues and task
// threads. A thread of the stand-in that has ended by then must be nobody's to join: the thread sanitizer reports one
// that its owner had not yet joined as leaked when the process exits. Other threads destroy queues and task contexts
// here without end while the process exits; the program runs that in a few processes of its own, as each exit meets
// the threads at one moment only.
#include "platform/services/tasks.h"
#include "sim/services/device_queue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kProcesses = 20;
constexpr int kThreads = 8;
constexpr int kTeardownsBeforeExit = 200;
constexpr std::string_view kChildArgument = "--exit-during-teardown";

[[noreturn]] void ExitDuringTeardown()
{
    static std::atomic<int> s_iTeardowns = 0;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([bQueues = i % 2 == 0] {
            for (;;) {
                if (bQueues) {
                    sim::DeviceQueue queue;
                    if (queue.Post({}, [] {}) != ZOLSRV_OK)
                        std::abort();
                } else {
                    ZOLSRV_TASK_CONTEXT hContext = nullptr;
                    if (ZOLSRVCreateTaskContext(&hContext, nullptr) != ZOLSRV_OK ||
                        ZOLSRVReleaseTaskContext(hContext) != ZOLSRV_OK)
                        std::abort();
                }
                s_iTeardowns.fetch_add(1);
            }
        }).detach();
    }
    while (s_iTeardowns.load() < kTeardownsBeforeExit)
        std::this_thread::yield();
    std::exit(0);
}

// The exit status of one process that exits during the teardown, or -1. The command runs this program, through an
// emulator on a cross build, where the program itself is no executable of this machine.
int RunProcess(std::vector<char*> command)
{
    command.push_back(const_cast<char*>(kChildArgument.data()));
    command.push_back(nullptr);
    pid_t iChild = 0;
    int iStatus = 0;
    if (posix_spawnp(&iChild, command[0], nullptr, nullptr, command.data(), environ) != 0 ||
        waitpid(iChild, &iStatus, 0) != iChild || !WIFEXITED(iStatus))
        return -1;
    return WEXITSTATUS(iStatus);
}

} // namespace

int main(int iCount, char** ppszArguments)
{
    if (iCount == 2 && ppszArguments[1] == kChildArgument)
        ExitDuringTeardown();
    // The arguments, if any, are the command that runs this program; without them it runs itself.
    std::vector<char*> command(ppszArguments + 1, ppszArguments + iCount);
    if (command.empty())
        command.push_back(const_cast<char*>("/proc/self/exe"));
    int iFailed = 0;
    for (int i = 0; i < kProcesses; ++i) {
        if (const int iStatus = RunProcess(command); iStatus != 0) {
            std::fprintf(stderr, "process %d exited with %d\n", i, iStatus);
            ++iFailed;
        }
    }
    std::printf("%d of %d processes failed\n", iFailed, kProcesses);
    return iFailed == 0 ? 0 : 1;
}
