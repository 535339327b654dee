#include "sim/cvxwriter/workspace.h"

#include "common/services/scope_guard.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// The child gets no environment, none of the application's descriptors, and default signal handling. Answers an errno.
int Spawn(pid_t& iChild, const std::vector<std::string>& command, const std::string& input, const std::string& log)
{
    std::vector<char*> args;
    for (const std::string& arg : command)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t sActions;
    posix_spawn_file_actions_init(&sActions);
    posix_spawn_file_actions_addopen(&sActions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&sActions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kPrivateFile);
    posix_spawn_file_actions_adddup2(&sActions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&sActions, STDERR_FILENO + 1);

    sigset_t sSignals;
    sigemptyset(&sSignals);
    posix_spawnattr_t sAttributes;
    posix_spawnattr_init(&sAttributes);
    posix_spawnattr_setsigmask(&sAttributes, &sSignals);
    sigaddset(&sSignals, SIGCHLD);
    posix_spawnattr_setsigdefault(&sAttributes, &sSignals);
    posix_spawnattr_setflags(&sAttributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char* apszEnvironment[] = {nullptr};
    const int iError = posix_spawn(&iChild, args[0], &sActions, &sAttributes, args.data(), apszEnvironment);
    posix_spawnattr_destroy(&sAttributes);
    posix_spawn_file_actions_destroy(&sActions);
    return iError;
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

std::string Workspace::Run(const std::vector<std::string>& command, const std::string& resultPath,
                           const std::string& inputPath)
{
    const std::string logPath = Path("log");
    pid_t iChild = 0;
    if (const int iError = Spawn(iChild, command, inputPath, logPath))
        Fail("cannot run " + command.front() + ": " + strerrordesc_np(iError));

    const bool bMayHaveSucceeded = MayHaveSucceeded(iChild);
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
    pid_t iChild = 0;
    if (const int iError = Spawn(iChild, command, "/dev/null", outputPath))
        Fail("cannot run " + command.front() + ": " + strerrordesc_np(iError));
    const bool bMayHaveSucceeded = MayHaveSucceeded(iChild);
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
