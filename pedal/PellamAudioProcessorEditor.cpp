#include "PellamAudioProcessorEditor.h"

#include <PedalData.h>

#include "PellamParameterIds.h"
#include <kit/core/VersionStatus.h>

namespace
{
// The window is a picture of the pedal drawn at half its pixel size, so it
// stays sharp on double-density screens; the layout below is fixed to it.
constexpr int editorWidth = 297;
constexpr int editorHeight = 540;

// Oversampling heading and box, centred above the pedal's face (px).
constexpr int oversamplingLabelTop = 5;
constexpr int oversamplingLabelHeight = 20;
constexpr int oversamplingBoxTop = 30;
constexpr int oversamplingBoxWidth = 60;
constexpr int oversamplingBoxHeight = 20;

// The knob and footswitch sit over their places on the pedal picture: the
// knob's 300 x 280 frames and the switch's 130 x 140 pictures at half size.
constexpr int gainKnobX = 75, gainKnobY = 126, gainKnobWidth = 150, gainKnobHeight = 140;
constexpr int footswitchX = 115, footswitchY = 370, footswitchWidth = 65, footswitchHeight = 70;

// The caption sits 5 px above the bottom edge, two lines in 50 px.
constexpr int versionLabelBottomGap = 55;
constexpr int versionLabelHeight = 50;

const juce::String oversamplingText ("Oversampling");

// The choices of "oversampling", in parameter order: item ID = choice index + 1
// (ID 0 means "nothing selected" to a combo box).
const juce::StringArray oversamplingChoices { "x1", "x2", "x4", "x8" };

// Written into the state tree on every opening: the window always opens at
// 1.0, the middle of the 0.75 / 1.0 / 1.5 steps (no control changes it).
constexpr int defaultScaleIndex = 1;
const juce::Identifier interfaceScaleProperty ("interface_scale");

juce::Image loadPicture (const void* data, int size)
{
    // Shared through JUCE's image cache, so reopening the window does not
    // decode the two 3000 x 2800 knob strips again; nothing draws into them.
    // An undecodable picture comes back as a null image and draws nothing.
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

//==============================================================================
PellamAudioProcessorEditor::PellamAudioProcessorEditor (PellamAudioProcessor& p,
                                                        juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (p),
      gainKnob (loadPicture (PedalData::gain_active_jpg, PedalData::gain_active_jpgSize),
                loadPicture (PedalData::gain_bypass_jpg, PedalData::gain_bypass_jpgSize)),
      footswitch (loadPicture (PedalData::bypass_switch_active_png, PedalData::bypass_switch_active_pngSize),
                  loadPicture (PedalData::bypass_switch_bypassed_png, PedalData::bypass_switch_bypassed_pngSize),
                  loadPicture (PedalData::bypass_switch_active_png, PedalData::bypass_switch_active_pngSize),
                  loadPicture (PedalData::bypass_switch_bypassed_png, PedalData::bypass_switch_bypassed_pngSize)),
      versionStatusScreen (p.versionStatus),
      valueTreeState (state),
      audioProcessor (p)
{
    setSize (editorWidth, editorHeight);

    pedalOnImage = loadPicture (PedalData::pellam_background_active_png, PedalData::pellam_background_active_pngSize);
    pedalOffImage = loadPicture (PedalData::pellam_background_bypass_png, PedalData::pellam_background_bypass_pngSize);

    // The attachment sets the switch from the parameter; the knob's strip is
    // then put in step with it, and kept there by buttonStateChanged.
    addAndMakeVisible (footswitch);
    footswitchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        valueTreeState, PellamParameterIds::pedalActive, footswitch);
    footswitch.addListener (this);
    gainKnob.useFirstStrip = footswitch.getToggleState();

    // The attachment also gives the knob the parameter's range, its value and
    // a double-click back to the default.
    addAndMakeVisible (gainKnob);
    gainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        valueTreeState, PellamParameterIds::pellamGain, gainKnob);

    versionLabel.setText ("Developed by Halvorn\nVersion: " + juce::String (VersionStatus::builtInVersion),
                          juce::dontSendNotification);
    addAndMakeVisible (versionLabel);
    versionLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setLookAndFeel (&lookAndFeel);

    oversamplingLabel.setText (oversamplingText, juce::dontSendNotification);
    addAndMakeVisible (oversamplingLabel);
    oversamplingLabel.setJustificationType (juce::Justification::centred);
    oversamplingLabel.setLookAndFeel (&lookAndFeel);

    setupOversamplingBox();

    // A reply that came in before the window opened has already been
    // announced to no one, so the notice shows at once; otherwise it waits
    // hidden and shows itself when a reply arrives.
    versionStatusScreen.setVisible (! p.versionStatus.isLatest);
    addChildComponent (versionStatusScreen);

    const juce::ScopedLock lock (p.getStateLock());
    valueTreeState.state.setProperty (interfaceScaleProperty, defaultScaleIndex, nullptr);
}

PellamAudioProcessorEditor::~PellamAudioProcessorEditor()
{
    // lookAndFeel is destroyed before the children that use it.
    versionLabel.setLookAndFeel (nullptr);
    oversamplingLabel.setLookAndFeel (nullptr);
    oversamplingBox.setLookAndFeel (nullptr);

    footswitch.removeListener (this);
}

void PellamAudioProcessorEditor::setupOversamplingBox()
{
    // The heading is not an item, so the attachment's k-th item is choice k.
    oversamplingBox.addSectionHeading (oversamplingText);

    for (int index = 0; index < oversamplingChoices.size(); ++index)
        oversamplingBox.addItem (oversamplingChoices[index], index + 1);

    oversamplingBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    oversamplingBox.setTooltip (oversamplingText);

    oversamplingBox.setLookAndFeel (&lookAndFeel);
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colour (HalvornPalette::darker));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (HalvornPalette::black));

    oversamplingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        valueTreeState, PellamParameterIds::oversampling, oversamplingBox);
    addAndMakeVisible (oversamplingBox);
}

//==============================================================================
void PellamAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    const auto& pedal = footswitch.getToggleState() ? pedalOnImage : pedalOffImage;
    g.drawImage (pedal, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

void PellamAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    versionStatusScreen.setBounds (0, 0, w, h);
    versionLabel.setBounds (0, h - versionLabelBottomGap, w, versionLabelHeight);
    oversamplingLabel.setBounds (0, oversamplingLabelTop, w, oversamplingLabelHeight);
    oversamplingBox.setBounds (w / 2 - oversamplingBoxWidth / 2, oversamplingBoxTop,
                               oversamplingBoxWidth, oversamplingBoxHeight);
    gainKnob.setBounds (gainKnobX, gainKnobY, gainKnobWidth, gainKnobHeight);
    footswitch.setBounds (footswitchX, footswitchY, footswitchWidth, footswitchHeight);

    repaint();
}

//==============================================================================
void PellamAudioProcessorEditor::buttonStateChanged (juce::Button* button)
{
    // Also reached for hover and press; a toggle the attachment makes for host
    // automation arrives here on the message thread too.
    if (button != &footswitch)
        return;

    gainKnob.useFirstStrip = footswitch.getToggleState();
    repaint(); // the pedal face and the knob follow the switch
}
