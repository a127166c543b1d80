/*
 * Starts a program in a child process of its own process group, with a merged environment, stdout
 * and stderr appended to a log file and stdin read from /dev/null, then watches and reaps it. The
 * constructor builds every string and pointer array before fork, and the child only redirects
 * descriptors and execs. isRunning reaps without blocking and caches the status; waitForExit polls
 * it, and stop signals the whole group. The destructor calls stop, so the program's group ends
 * when the object goes out of scope.
 */
#include "ChildProgram.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// A terminated program gets this long to end on its own before it is killed.
constexpr int terminationGraceMs = 3000;
constexpr int pollIntervalMs = 10;

// Descriptor number an inherited descriptor is given in the child.
constexpr int inheritedDescriptorNumber = 3;

// Turns a raw wait status into a shell-style number: an exit code as it is, and a signal as 128
// plus its number (SIGKILL, 9, gives 137). Any other status gives -1.
int statusOf (int waitStatus)
{
    if (WIFEXITED (waitStatus))
        return WEXITSTATUS (waitStatus);

    if (WIFSIGNALED (waitStatus))
        return 128 + WTERMSIG (waitStatus);

    return -1;
}
} // namespace

ChildProgram::ChildProgram (const std::vector<std::string>& arguments,
                            const Environment& environmentChanges,
                            const std::string& logFile,
                            int inheritedDescriptor)
{
    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls are allowed.
    std::map<std::string, std::string> variables;

    // Entries without '=' are dropped, and a later entry with an existing name overwrites the
    // earlier one.
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');

        if (equals != std::string::npos)
            variables[text.substr (0, equals)] = text.substr (equals + 1);
    }

    // Changes are applied after the inherited variables, so a change replaces an inherited value
    // of the same name. Because variables is a std::map, envp comes out sorted by name.
    for (const auto& [name, value] : environmentChanges)
        variables[name] = value;

    std::vector<std::string> environmentTexts;

    for (const auto& [name, value] : variables)
        environmentTexts.push_back (name + "=" + value);

    // The pointers point into arguments and environmentTexts. The child gets its own copy of those
    // strings at fork, and they stay valid until execvpe.
    std::vector<char*> argv, envp;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    // execvpe needs both arrays to end with a null pointer.
    argv.push_back (nullptr);

    for (const auto& text : environmentTexts)
        envp.push_back (const_cast<char*> (text.c_str()));

    envp.push_back (nullptr);

    // Taken before fork so the child can compare it with getppid afterwards.
    const auto parent = getpid();
    pid = fork();

    if (pid == 0)
    {
        // Creates a group whose id is the child's pid, so kill (-pid, ...) reaches the child and
        // every descendant that stays in the group.
        setpgid (0, 0);
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        // If the parent died between fork and prctl, the death signal will never come; the child
        // has then been reparented and exits at once.
        if (getppid() != parent)
            _exit (127);

        // With O_CLOEXEC the originals close at exec, while the dup2 copies stay open. If the log
        // cannot be opened, the program keeps the parent's stdout and stderr.
        const auto log = open (logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const auto nothing = open ("/dev/null", O_RDONLY | O_CLOEXEC);

        if (log >= 0)
        {
            dup2 (log, STDOUT_FILENO);
            dup2 (log, STDERR_FILENO);
        }

        if (nothing >= 0)
            dup2 (nothing, STDIN_FILENO);

        // Only 0 to 2 survive, plus descriptor 3 when one is inherited. For example, with
        // inheritedDescriptor 7, descriptor 7 is duplicated onto 3 and closefrom (4) closes 7 and
        // everything else.
        auto firstToClose = inheritedDescriptorNumber;

        if (inheritedDescriptor >= 0)
        {
            dup2 (inheritedDescriptor, inheritedDescriptorNumber);
            firstToClose = inheritedDescriptorNumber + 1;
        }

        closefrom (firstToClose);
        // execvpe returns only on failure; 127 reports that the program could not be started.
        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    // Also set in the parent, so the group exists when the constructor returns, whichever process
    // runs first. If fork failed, pid stays negative and every method treats it as no program.
    if (pid > 0)
        setpgid (pid, pid);
}

ChildProgram::~ChildProgram()
{
    stop();
}

// Returns false when the program was never started or was already reaped. A reaped status is
// cached, so pid is never waited on a second time.
bool ChildProgram::isRunning()
{
    if (pid <= 0 || exitStatus.has_value())
        return false;

    int status = 0;

    if (waitpid (pid, &status, WNOHANG) == pid)
    {
        exitStatus = statusOf (status);
        return false;
    }

    return true;
}

// Polls every pollIntervalMs. An ended program is reported even with a zero timeout, because
// isRunning is checked before the deadline.
std::optional<int> ChildProgram::waitForExit (int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (isRunning())
    {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    return exitStatus;
}

void ChildProgram::stop()
{
    if (pid <= 0)
        return;

    if (isRunning())
    {
        // A negative pid sends the signal to the whole group.
        kill (-pid, SIGTERM);

        if (! waitForExit (terminationGraceMs).has_value())
        {
            kill (-pid, SIGKILL);
            int status = 0;
            // The blocking wait follows SIGKILL, so the child is always reaped before stop
            // returns.
            waitpid (pid, &status, 0);
            exitStatus = statusOf (status);
        }
    }

    // Anything the program left behind in its group goes too.
    kill (-pid, SIGKILL);
}

int ChildProgram::run (const std::vector<std::string>& arguments,
                       const Environment& environmentChanges,
                       const std::string& logFile,
                       int timeoutMs)
{
    // program is a local, so on a timeout its destructor stops the group before -1 is returned.
    ChildProgram program (arguments, environmentChanges, logFile);
    const auto status = program.waitForExit (timeoutMs);
    return status.has_value() ? *status : -1;
}
