#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

/*  A program the test starts and always ends: it runs in a process group of
    its own with its output in a log file, dies with the test process if the
    test is killed (a ctest timeout, say), and is terminated (then killed)
    when this object goes.
*/
class ChildProgram
{
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    /** Starts the program (searched on PATH) with the test's environment plus
        the given changes. A descriptor passed as inheritedDescriptor is
        handed to the program as descriptor 3; every other one above 2 is closed. */
    ChildProgram (const std::vector<std::string>& arguments,
                  const Environment& environmentChanges,
                  const std::string& logFile,
                  int inheritedDescriptor = -1);

    ~ChildProgram();

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    int getPid() const noexcept { return pid; }
    bool isRunning();

    /** The exit status (128 + signal number for a signal) once the program has
        ended, or nothing if it is still running when the time is up. */
    std::optional<int> waitForExit (int timeoutMs);

    /** Terminates the whole process group, killing it after a grace period. */
    void stop();

    /** Runs a short program to its end and returns its exit status; one that
        is still running after the time is up is stopped and reported as -1. */
    static int run (const std::vector<std::string>& arguments,
                    const Environment& environmentChanges,
                    const std::string& logFile,
                    int timeoutMs);

private:
    int pid = -1;
    std::optional<int> exitStatus;
};
