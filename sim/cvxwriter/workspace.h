// A private directory in which the compiler's programs run, and the log that they write. Each call of the front end
// has its own, and a program that crashes takes nothing else with it. A program that runs too long is stopped, and none
// outlives the thread that started it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim::cvx {

// Ends a call of the front end; the workspace's log says why.
struct StepFailed {};

class Workspace {
public:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();

    std::string Path(std::string_view name);

    // Answers the file's path. Folders in the name are created.
    std::string Write(std::string_view name, std::string_view contents);

    // Runs a program to its end, and answers the contents of the file that it has to leave behind.
    std::string Run(const std::vector<std::string>& command, const std::string& resultPath,
                    const std::string& inputPath = "/dev/null");

    // Runs a program that only prints, and answers what it printed.
    std::string Print(const std::vector<std::string>& command);

    std::string Read(const std::string& path);

    [[noreturn]] void Fail(const std::string& message);
    void AddToLog(std::string_view text) { m_log += text; }
    const std::string& Log() const { return m_log; }

private:
    pid_t Start(const std::vector<std::string>& command, const std::string& inputPath, const std::string& outputPath);
    // Answers whether the program may have succeeded; fails when it ran too long.
    bool Await(pid_t iChild, const std::string& program);

    std::string m_directory; // made on first use
    std::string m_log;
};

} // namespace sim::cvx
