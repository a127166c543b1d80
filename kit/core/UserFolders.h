#pragma once

#include <juce_core/juce_core.h>

/*  The few per-user folders the products need, in one place so that both
    products and all their builds agree on where files live.

    On Windows these are the shell's profile and roaming application-data
    folders; here they map to JUCE's portable locations. Neither call creates
    the folder. Tests redirect both through HOME and XDG_CONFIG_HOME.
*/
namespace UserFolders
{
/** The user's profile (home) folder. */
inline juce::File getUserProfileFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** The per-user application-data folder (~/.config here). */
inline juce::File getUserApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace UserFolders
