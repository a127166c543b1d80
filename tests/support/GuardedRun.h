#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

/*  Runs a piece of a test in a child process of its own, for inputs that may
    crash, hang or eat memory: the test program survives and reports what the
    child did instead. The child is a fork of the test program, so it sees the
    same JUCE singletons and folders; fork while the test program runs no
    threads of its own (no processor alive), because a fork copies only the
    calling thread and whatever locks the others held stay locked.
*/
namespace TestSupport
{
struct GuardLimits
{
    /** Wall-clock time before the watchdog kills the child: catches waits that
        burn no CPU (a blocked open or read). */
    int timeLimitMs = 20000;

    /** CPU time (RLIMIT_CPU), all threads together. */
    int cpuSeconds = 20;

    /** Address space the child may add to what it has when it starts
        (RLIMIT_AS); beyond it allocations fail. */
    std::size_t extraAddressSpaceBytes = std::size_t { 1 } << 30;
};

struct GuardedResult
{
    enum class Ending
    {
        passed,       // the body returned and every check held
        failedChecks, // the body returned a description of what failed
        crashed,      // ended by a signal (uncaught exceptions end in SIGABRT)
        timedOut,     // killed by the watchdog, or stopped at the CPU limit
        notStarted,   // fork or pipe failed
    };

    Ending ending = Ending::notStarted;
    int signal = 0;     // for crashed
    std::string report; // the body's text, or what the guard saw

    bool passed() const { return ending == Ending::passed; }
};

std::ostream& operator<< (std::ostream&, const GuardedResult&);

/** Runs body in a forked child under the limits and waits for it. The body
    returns the empty text when every check held, or a description of the
    checks that failed; it must not use gtest assertions, which would be
    recorded in the child and lost. */
GuardedResult runGuarded (const std::function<std::string()>& body, const GuardLimits& limits = {});
} // namespace TestSupport
