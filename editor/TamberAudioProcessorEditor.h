#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <kit/gui/HalvornLookAndFeel.h>
#include <kit/gui/SimpleImageButton.h>
#include <engine/TamberAudioProcessor.h>
#include <engine/TamberParameterIds.h>
#include <kit/gui/VersionStatusScreen.h>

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
    what that changes on screen is carried over to the message thread. The
    host's threads also save the tree at any moment, so every use of it here
    (the bound values, their binding, the tree listener) holds the
    processor's state lock.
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

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    /** One cabinet slot: its children under their own names, with its
        parameter IDs and state properties, so that what is done for a slot is
        written once for both. */
    struct Slot
    {
        std::size_t index; // 0 for slot 1, 1 for slot 2
        const TamberParameterIds::Slot& ids;
        const juce::Identifier& folderProperty;
        const juce::Identifier& fileProperty;
        RotarySlider& gain;
        RotarySlider& pan;
        RotarySlider& lpf;
        RotarySlider& hpf;
        CabinetActiveButton& active;
        CabinetPhaseButton& phase;
        CabinetRawButton& raw;
        juce::ComboBox& impulse;
        SpeakerView& speakerView;
        juce::Label& speakerLabel;
        ImpulseSelectView& impulseSelectView;

        /** 1 or 2, as the captions and tooltips name the slot. */
        int number() const noexcept { return (int) index + 1; }
    };

    /** Runs each step for slot 1 and then for slot 2 before the next step:
        the order in which children are added and attachments made. */
    void kindByKind (std::initializer_list<std::function<void (const Slot&)>> steps) const;

    void attach (const char* parameterID, juce::Slider& control);
    void attach (const char* parameterID, juce::Button& control);
    void attach (const char* parameterID, juce::ComboBox& control);

    /** Shows a slot's list of impulse files when its choice is the user's
        file, else its speaker view; never both. */
    static void showChosenView (const Slot& slot);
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
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<ComboBoxAttachment>> comboBoxAttachments;

    const std::array<Slot, 2> slots;

    // Set on a host thread by a state restore; the message thread then binds
    // the editor's values to the new tree.
    std::atomic<bool> rebindPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberAudioProcessorEditor)
};
