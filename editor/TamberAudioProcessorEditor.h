#pragma once

#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <HalvornLookAndFeel.h>
#include <SimpleImageButton.h>
#include <TamberAudioProcessor.h>
#include <VersionStatusScreen.h>

#include "CabinetToggleButtons.h"
#include "ImpulseSelectView.h"
#include "PresetPanel.h"
#include "RotarySlider.h"
#include "SpeakerView.h"

/*  The cabinet product's window: a fixed 1120 x 620 surface over the cabinet
    picture. Each slot has its on/off, polarity and raw toggles, gain, pan and
    filter knobs, an impulse choice and, depending on that choice, either the
    speaker view with the draggable microphone or the list of the user's
    impulse files. Above them: the preset bar, the caption with the version,
    the interface-scale button and the update notice.

    Every control is bound to the processor's parameters through JUCE's
    attachments, so the editor holds no audio state and may be opened and
    closed any number of times. Its own logic is the layout, the view switch
    per slot, the microphone handles' on/off look, the interface scale and
    binding the impulse views to the state tree.

    The interface scale is the tree property "interface_scale" (0, 1, 2 for
    0.75, 1.0, 1.25), applied as a transform; every new editor writes 1 and
    opens at 1.0, so a stored value is never applied.

    Host threads: the on/off parameters may change on a host thread
    (automation) and the state tree may be replaced on one (state restore);
    what that changes on screen is carried over to the message thread.
*/
class TamberAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         private juce::Button::Listener,
                                         private juce::ValueTree::Listener,
                                         public juce::AudioProcessorValueTreeState::Listener,
                                         public juce::ComboBox::Listener,
                                         private juce::AsyncUpdater
{
public:
    TamberAudioProcessorEditor (TamberAudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterTree);
    ~TamberAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A slot's on/off parameter changed, on whichever thread changed it. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** A slot's impulse choice changed: show its speaker view or its impulse list. */
    void comboBoxChanged (juce::ComboBox*) override;

private:
    void buttonClicked (juce::Button*) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void handleAsyncUpdate() override;

    void initialiseChildren();
    void configureImpulseBox (juce::ComboBox& box);
    void configureSpeakerLabel (juce::Label& label, const juce::String& text);
    void createAttachments();

    void updateSlotViews();
    void updateHandleLooks();
    void bindStateValues();
    void cycleInterfaceScale();

    //==============================================================================
    juce::TooltipWindow tooltipWindow;
    juce::Value scaleValue;
    const char* backgroundImageData;
    int backgroundImageSize;
    TamberAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    VersionStatusScreen versionStatusScreen;
    HalvornLookAndFeel lookAndFeel;
    ResizeButton resizeButton;
    juce::Label titleLabel;
    PresetPanel presetPanel;

    RotarySlider cab1Gain, cab2Gain, cab1Pan, cab2Pan, cab1Lpf, cab1Hpf, cab2Lpf, cab2Hpf;
    CabinetPhaseButton cab1Phase, cab2Phase;
    CabinetActiveButton cab1Active, cab2Active;
    CabinetRawButton cab1Raw, cab2Raw;
    juce::ComboBox cab1Impulse, cab2Impulse;
    SpeakerView speakerView1, speakerView2;
    juce::Label speakerLabel1, speakerLabel2;
    ImpulseSelectView impulseSelectView1, impulseSelectView2;

    // Declared after every control, so each attachment goes before the control
    // it binds.
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<SliderAttachment> cab1GainAttachment, cab1PanAttachment, cab2GainAttachment, cab2PanAttachment;
    std::unique_ptr<SliderAttachment> cab1LpfAttachment, cab1HpfAttachment, cab2LpfAttachment, cab2HpfAttachment;
    std::unique_ptr<SliderAttachment> mic1DistanceAttachment, mic1PositionAttachment;
    std::unique_ptr<SliderAttachment> mic2DistanceAttachment, mic2PositionAttachment;
    std::unique_ptr<ButtonAttachment> cab1ActiveAttachment, cab2ActiveAttachment;
    std::unique_ptr<ButtonAttachment> cab1PhaseAttachment, cab2PhaseAttachment;
    std::unique_ptr<ButtonAttachment> cab1RawAttachment, cab2RawAttachment;
    std::unique_ptr<ComboBoxAttachment> cab1ImpulseAttachment, cab2ImpulseAttachment;

    // Set on a host thread by a state restore; the message thread then binds
    // the editor's values to the new tree.
    std::atomic<bool> rebindPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberAudioProcessorEditor)
};
