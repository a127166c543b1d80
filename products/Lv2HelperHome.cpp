// Linked into JUCE's LV2 manifest helper, the build tool that loads each LV2
// plug-in once to write its .ttl files. Loading a plug-in builds a processor:
// the cabinet's creates the per-user data folder, writes the default impulse
// file and starts a version check, the pedal's starts a version check. At
// build time none of that belongs in the builder's home or on the network, so
// the helper gets a home inside the build folder and a service root that
// refuses at once, before its main() runs.
#include <cstdlib>

#ifndef HALVORN_LV2_HELPER_HOME
#error "HALVORN_LV2_HELPER_HOME must be set by the build"
#endif

namespace
{
/** Discard port on the loopback address: nothing listens, the request fails fast. */
constexpr const char* unreachableServiceRoot = "http://127.0.0.1:9";

const bool environmentRedirected = [] {
    setenv ("HOME", HALVORN_LV2_HELPER_HOME, 1);
    setenv ("XDG_CONFIG_HOME", HALVORN_LV2_HELPER_HOME "/.config", 1);
    setenv ("HALVORN_SERVICE_ROOT", unreachableServiceRoot, 1);
    return true;
}();
} // namespace
