#include "GuardedRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport
{
namespace
{
/** Longest report the child sends back; a pipe holds at least this much, so
    the child never blocks on a parent that only reads after it has ended. */
constexpr std::size_t longestReport = 4096;

/** How often the parent looks at the child while it waits. */
constexpr int pollIntervalMs = 10;

std::size_t currentAddressSpaceBytes()
{
    // First field of statm: the whole virtual size, in pages.
    std::ifstream statm ("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * (std::size_t)::sysconf (_SC_PAGESIZE);
}

void limitChild (const GuardLimits& limits)
{
    const rlimit cpu { (rlim_t) limits.cpuSeconds, (rlim_t) limits.cpuSeconds + 1 };
    ::setrlimit (RLIMIT_CPU, &cpu);

#if ! defined(__SANITIZE_THREAD__)
    // ThreadSanitizer maps its shadow memory as the child allocates, far
    // beyond any limit that would still catch a runaway allocation; under it
    // the CPU limit and the wall clock bound the child alone.
    const auto addressSpace = (rlim_t) (currentAddressSpaceBytes() + limits.extraAddressSpaceBytes);
    const rlimit memory { addressSpace, addressSpace };
    ::setrlimit (RLIMIT_AS, &memory);
#endif
}

[[noreturn]] void runChild (const std::function<std::string()>& body, const GuardLimits& limits, int reportPipe)
{
    limitChild (limits);

    std::string report;

    try
    {
        report = body();
    }
    catch (const std::exception& e)
    {
        report = std::string ("threw: ") + e.what();
    }
    catch (...)
    {
        report = "threw something that is not a std::exception";
    }

    const auto failed = ! report.empty();
    report.resize (std::min (report.size(), longestReport));

    for (std::size_t written = 0; written < report.size();)
    {
        const auto n = ::write (reportPipe, report.data() + written, report.size() - written);

        if (n <= 0)
            break;

        written += (std::size_t) n;
    }

    // No exit handlers: they belong to the parent's test run (gtest, JUCE's statics).
    ::_exit (failed ? 1 : 0);
}

void drain (int fd, std::string& into)
{
    char chunk[512];

    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));

        if (n <= 0)
            return;

        into.append (chunk, (std::size_t) n);
    }
}

GuardedResult classify (int status, std::string report)
{
    GuardedResult result;
    result.report = std::move (report);

    if (WIFEXITED (status))
    {
        result.ending = WEXITSTATUS (status) == 0 ? GuardedResult::Ending::passed
                                                  : GuardedResult::Ending::failedChecks;
        return result;
    }

    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    result.ending = result.signal == SIGXCPU ? GuardedResult::Ending::timedOut : GuardedResult::Ending::crashed;

    if (result.signal == SIGXCPU)
        result.report += " (CPU time limit reached)";

    return result;
}
} // namespace

std::ostream& operator<< (std::ostream& out, const GuardedResult& result)
{
    switch (result.ending)
    {
        case GuardedResult::Ending::passed: out << "passed"; break;
        case GuardedResult::Ending::failedChecks: out << "failed checks"; break;
        case GuardedResult::Ending::crashed:
            out << "crashed (signal " << result.signal << ", " << ::strsignal (result.signal) << ")";
            break;
        case GuardedResult::Ending::timedOut: out << "timed out"; break;
        case GuardedResult::Ending::notStarted: out << "not started"; break;
    }

    if (! result.report.empty())
        out << ": " << result.report;

    return out;
}

GuardedResult runGuarded (const std::function<std::string()>& body, const GuardLimits& limits)
{
    int fds[2];

    if (::pipe (fds) != 0)
        return { GuardedResult::Ending::notStarted, 0, std::strerror (errno) };

    // Whatever the parent's streams still buffer would otherwise be written twice.
    std::fflush (nullptr);

    const auto child = ::fork();

    if (child < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return { GuardedResult::Ending::notStarted, 0, std::strerror (errno) };
    }

    if (child == 0)
    {
        ::close (fds[0]);
        runChild (body, limits, fds[1]);
    }

    ::close (fds[1]);
    ::fcntl (fds[0], F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limits.timeLimitMs);
    std::string report;
    int status = 0;

    for (;;)
    {
        drain (fds[0], report);

        if (::waitpid (child, &status, WNOHANG) == child)
            break;

        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            ::close (fds[0]);
            return { GuardedResult::Ending::timedOut, 0,
                     "still running after " + std::to_string (limits.timeLimitMs) + " ms" };
        }

        pollfd waitFor { fds[0], POLLIN, 0 };
        ::poll (&waitFor, 1, pollIntervalMs);
    }

    drain (fds[0], report);
    ::close (fds[0]);
    return classify (status, std::move (report));
}
} // namespace TestSupport
