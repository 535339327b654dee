#include "sim/cvxwriter/workspace.h"

#include "common/services/scope_guard.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace sim::cvx {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

std::optional<std::string> ReadFile(const std::string& path)
{
    FILE* psFile = std::fopen(path.c_str(), "rbe");
    if (!psFile)
        return std::nullopt;
    const ScopeGuard close([&] { std::fclose(psFile); });

    std::string contents;
    char acChunk[BUFSIZ];
    while (const size_t uRead = std::fread(acChunk, 1, sizeof(acChunk), psFile))
        contents.append(acChunk, uRead);
    return contents;
}

// Each step may take this long; NJ_SIM_COMPILE_SECONDS changes it.
constexpr unsigned kDefaultStepSeconds = 300;
// The wait for a step counts in milliseconds, in an int.
constexpr unsigned kLongestStepSeconds = INT_MAX / 1000;
// What a shell answers for a command that it could not run.
constexpr int kStepNotRun = 127;

unsigned StepSeconds()
{
    const char* pszValue = secure_getenv("NJ_SIM_COMPILE_SECONDS");
    char* pszEnd = nullptr;
    const unsigned long uSeconds = pszValue ? std::strtoul(pszValue, &pszEnd, 10) : 0;
    return uSeconds != 0 && uSeconds <= kLongestStepSeconds && *pszEnd == '\0' ? static_cast<unsigned>(uSeconds)
                                                                               : kDefaultStepSeconds;
}

// Runs in the child that vfork made, which shares the parent's memory until it calls exec, so it only makes system
// calls. It has a process group of its own, for a kill to reach whatever it starts, and dies with the thread that made
// it, also when that thread is gone already. It gets no environment, none of the application's descriptors, default
// signal handling and no blocked signals; a handler of the application must not run here, so the handlers go before the
// signals are unblocked. Writes the errno of a failure into iError.
[[noreturn]] void BecomeStep(char* const* ppszArgs, const char* pszInput, const char* pszLog, pid_t iParent,
                             volatile int& iError)
{
    const auto fail = [&] [[noreturn]] {
        iError = errno;
        _exit(kStepNotRun);
    };
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != iParent)
        _exit(kStepNotRun);

    for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
        struct sigaction sAction {};
        if (sigaction(iSignal, nullptr, &sAction) == 0 && (sAction.sa_handler != SIG_IGN || iSignal == SIGCHLD)) {
            sAction = {};
            sAction.sa_handler = SIG_DFL;
            sigaction(iSignal, &sAction, nullptr);
        }
    }

    const int iInput = open(pszInput, O_RDONLY | O_CLOEXEC);
    const int iLog = open(pszLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFile);
    if (iInput < 0 || iLog < 0 || dup2(iInput, STDIN_FILENO) < 0 || dup2(iLog, STDOUT_FILENO) < 0 ||
        dup2(iLog, STDERR_FILENO) < 0)
        fail();
    closefrom(STDERR_FILENO + 1);

    sigset_t sNone;
    sigemptyset(&sNone);
    sigprocmask(SIG_SETMASK, &sNone, nullptr);
    char* apszEnvironment[] = {nullptr};
    execve(ppszArgs[0], ppszArgs, apszEnvironment);
    fail();
}

// Answers an errno. No signal reaches this thread while the child shares its memory.
int Spawn(pid_t& iChild, const std::vector<std::string>& command, const std::string& input, const std::string& log)
{
    std::vector<char*> args;
    for (const std::string& arg : command)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t iParent = getpid();
    volatile int iError = 0;
    sigset_t sAll, sBefore;
    sigfillset(&sAll);
    pthread_sigmask(SIG_SETMASK, &sAll, &sBefore);
    iChild = vfork();
    if (iChild == 0)
        BecomeStep(args.data(), input.c_str(), log.c_str(), iParent, iError);
    if (iChild < 0)
        iError = errno;
    pthread_sigmask(SIG_SETMASK, &sBefore, nullptr);

    if (iChild > 0 && iError != 0) {
        while (waitpid(iChild, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return iError;
}

// Waits for the child's end for at most the step's time, after which it and all that it started are killed. The wait is
// on the child's descriptor, which also tells the end of a child that the application reaps itself.
bool OutlivesItsTime(pid_t iChild)
{
    const int iHandle =
        static_cast<int>(syscall(SYS_pidfd_open, iChild, 0)); // the C library declares it without C linkage
    if (iHandle < 0)
        return false; // already reaped, or a kernel without the call
    const ScopeGuard closeHandle([&] { close(iHandle); });

    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(StepSeconds());
    pollfd sEnded{iHandle, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const int iReady = poll(&sEnded, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (iReady > 0 || (iReady < 0 && errno != EINTR))
            return false;
        if (iReady == 0) {
            kill(-iChild, SIGKILL);
            return true;
        }
    }
}

// An application that ignores SIGCHLD, or reaps every child, hides the status; then only the result file tells.
bool MayHaveSucceeded(pid_t iChild)
{
    int iStatus = 0;
    while (waitpid(iChild, &iStatus, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

} // namespace

Workspace::~Workspace()
{
    constexpr int kOpenFolders = 8;
    const auto removeEntry = [](const char* pszPath, const struct stat*, int, FTW*) { return std::remove(pszPath); };
    if (!m_directory.empty())
        nftw(m_directory.c_str(), removeEntry, kOpenFolders, FTW_DEPTH | FTW_PHYS);
}

std::string Workspace::Path(std::string_view name)
{
    if (m_directory.empty()) {
        const char* pszParent = secure_getenv("TMPDIR");
        std::string directory =
            std::string(pszParent && *pszParent == '/' ? pszParent : P_tmpdir) + "/cvxwriter-XXXXXX";
        if (!mkdtemp(directory.data()))
            Fail("cannot create " + directory);
        m_directory = std::move(directory);
    }
    return m_directory + '/' + std::string(name);
}

std::string Workspace::Write(std::string_view name, std::string_view contents)
{
    for (size_t uSlash = name.find('/'); uSlash != name.npos; uSlash = name.find('/', uSlash + 1))
        mkdir(Path(name.substr(0, uSlash)).c_str(), kPrivateFolder);

    const std::string path = Path(name);
    FILE* psFile = std::fopen(path.c_str(), "wbe");
    const bool bWritten = psFile && (contents.empty() || std::fwrite(contents.data(), contents.size(), 1, psFile) == 1);
    if (!psFile || std::fclose(psFile) != 0 || !bWritten)
        Fail("cannot write " + path);
    return path;
}

std::string Workspace::Read(const std::string& path)
{
    std::optional<std::string> contents = ReadFile(path);
    if (!contents)
        Fail("cannot read " + path);
    return std::move(*contents);
}

bool Workspace::Await(pid_t iChild, const std::string& program)
{
    const bool bTimedOut = OutlivesItsTime(iChild);
    const bool bMayHaveSucceeded = MayHaveSucceeded(iChild);
    if (bTimedOut)
        Fail(program + " ran for longer than " + std::to_string(StepSeconds()) + " s and was stopped");
    return bMayHaveSucceeded;
}

pid_t Workspace::Start(const std::vector<std::string>& command, const std::string& inputPath,
                       const std::string& outputPath)
{
    pid_t iChild = 0;
    if (const int iError = Spawn(iChild, command, inputPath, outputPath))
        Fail("cannot run " + command.front() + ": " + strerrordesc_np(iError));
    return iChild;
}

std::string Workspace::Run(const std::vector<std::string>& command, const std::string& resultPath,
                           const std::string& inputPath)
{
    const std::string logPath = Path("log");
    const pid_t iChild = Start(command, inputPath, logPath);
    const bool bMayHaveSucceeded = Await(iChild, command.front());
    const std::string log = ReadFile(logPath).value_or("");
    m_log += log;
    std::optional<std::string> result = bMayHaveSucceeded ? ReadFile(resultPath) : std::nullopt;
    if (result)
        return std::move(*result);
    if (log.empty())
        Fail(command.front() + " failed");
    throw StepFailed{};
}

std::string Workspace::Print(const std::vector<std::string>& command)
{
    const std::string outputPath = Path("output");
    const pid_t iChild = Start(command, "/dev/null", outputPath);
    const bool bMayHaveSucceeded = Await(iChild, command.front());
    std::string output = ReadFile(outputPath).value_or("");
    if (!bMayHaveSucceeded) {
        m_log += output;
        throw StepFailed{};
    }
    return output;
}

void Workspace::Fail(const std::string& message)
{
    m_log += "error: " + message + '\n';
    throw StepFailed{};
}

} // namespace sim::cvx
