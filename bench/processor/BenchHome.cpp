// Benchmarks build real processors, which create the per-user data folder,
// write the default impulse file and start a version check. This runs before
// any other static initialiser (the folder constants read HOME when the
// program starts), so a benchmark never writes into the developer's home or
// asks the network.
#include <cstdlib>

#ifndef HALVORN_BENCH_HOME
#error "HALVORN_BENCH_HOME must be set by the build"
#endif

namespace
{
/** Runs before the default-priority static initialisers (65535). */
constexpr int earliestUserPriority = 101;

/** Discard port on the loopback address: nothing listens, the request fails fast. */
constexpr const char* unreachableServiceRoot = "http://127.0.0.1:9";

__attribute__ ((constructor (earliestUserPriority))) void redirectHome()
{
    setenv ("HOME", HALVORN_BENCH_HOME, 1);
    setenv ("XDG_CONFIG_HOME", HALVORN_BENCH_HOME "/.config", 1);
    setenv ("HALVORN_SERVICE_ROOT", unreachableServiceRoot, 1);
}
} // namespace
