// The pedal product's plug-in entry point and its editor choice. This file is
// compiled into the product (and into the programs that test the editor), not
// into the processor's library, so the processor never depends on the editor.
#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamAudioProcessorEditor.h>

juce::AudioProcessorEditor* PellamAudioProcessor::createEditor()
{
    return new PellamAudioProcessorEditor (*this, parameters);
}

// The plug-in wrappers create one processor per instance through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PellamAudioProcessor();
}
