// For programs that test the cabinet's processor alone. The processor's vtable
// needs a createEditor, and the product's own (products/cabinet) would bring the
// whole editor and the kit's GUI with it. No such program opens an editor.
#include <engine/TamberAudioProcessor.h>

juce::AudioProcessorEditor* TamberAudioProcessor::createEditor()
{
    return nullptr;
}
