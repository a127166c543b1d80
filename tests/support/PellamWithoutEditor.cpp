// For programs that test the pedal's processor alone. The processor's vtable
// needs a createEditor, and the product's own (products/pedal) would bring the
// whole editor and the kit's GUI with it. No such program opens an editor.
#include <pedal/PellamAudioProcessor.h>

juce::AudioProcessorEditor* PellamAudioProcessor::createEditor()
{
    return nullptr;
}
