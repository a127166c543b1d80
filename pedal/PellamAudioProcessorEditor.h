#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AmplifierToggleButton.h"
#include <kit/gui/HalvornLookAndFeel.h>
#include "ImageRotary.h"
#include "PellamAudioProcessor.h"
#include <kit/gui/VersionStatusScreen.h>

/*  The gain pedal's window: a picture of the pedal at a fixed 297 x 540, with
    the film-strip gain knob, the footswitch, the oversampling choice above
    the pedal and the maker's caption below it, and the update notice on top.

    Every control is bound to its parameter through JUCE's attachments, so
    host automation and state restores reach the window on the message
    thread. The pedal face, the footswitch and the knob all show the state
    of "pedal_active": the "on" pictures while it is on, the bypass pictures
    while it is off.

    The window writes the tree property "interface_scale" once, when it opens,
    under the processor's state lock (the host's threads save and restore the
    tree at any moment); nothing in the product reads it, so the window keeps
    no binding to the tree that a restore would have to move.
*/
class PellamAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         public juce::Slider::Listener,
                                         public juce::Button::Listener
{
public:
    PellamAudioProcessorEditor (PellamAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~PellamAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override {}
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override;

private:
    void setupOversamplingBox();

    //==============================================================================
    ImageRotary gainKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment;
    AmplifierToggleButton footswitch;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> footswitchAttachment;
    juce::ComboBox oversamplingBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingAttachment;
    VersionStatusScreen versionStatusScreen;
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Label versionLabel;
    juce::Label oversamplingLabel;
    HalvornLookAndFeel lookAndFeel;
    juce::Image pedalOnImage;
    juce::Image pedalOffImage;
    PellamAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellamAudioProcessorEditor)
};
