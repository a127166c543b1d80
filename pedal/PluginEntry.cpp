#include "PellamAudioProcessor.h"

// The plug-in wrappers create one processor per instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PellamAudioProcessor();
}
