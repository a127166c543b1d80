#include "TamberAudioProcessorEditor.h"

#include <CabinetData.h>
#include <TamberConstants.h>
#include <TamberParameterIds.h>

namespace
{
// The editor's logical size; the interface scale is a transform on top.
constexpr int editorWidth = 1120;
constexpr int editorHeight = 620;

// The background picture has the proportions of 1120 x 700 logical pixels;
// drawing it from this far above the window shows its lower 620 rows.
constexpr int backgroundTopOffset = 80;

constexpr int tooltipDelayMs = 1000;

// Interface scale: index 0, 1, 2 in the tree property, cycled by the button.
const juce::Identifier interfaceScaleProperty { "interface_scale" };
constexpr int numScales = 3;
constexpr int openingScaleIndex = 1;
constexpr float smallScale = 0.75f;   // index 0
constexpr float normalScale = 1.0f;   // index 1, and any index out of range
constexpr float largeScale = 1.25f;   // index 2

// A bool parameter counts as on above this raw value.
constexpr float boolThreshold = 0.5f;

const juce::String cab1ActiveID { TamberParameterIds::slots[0].active };
const juce::String cab2ActiveID { TamberParameterIds::slots[1].active };

const juce::String rawTooltip { "Activate this to enable the raw capture of the cabinet. This works best when paired "
                                "together with ampsims.\n\nFor tube amps, this can be turned off." };

float scaleForIndex (int index)
{
    switch (index)
    {
        case 0: return smallScale;
        case 2: return largeScale;
        default: return normalScale;
    }
}

/** Shows a slot's list of impulse files when its choice is the user's file,
    else its speaker view; never both. */
void showChosenView (const juce::ComboBox& box, SpeakerView& speakerView, ImpulseSelectView& impulseView)
{
    // The last entry of the choice list selects the user's file, whatever
    // the list holds before it.
    const auto custom = box.getSelectedId() == impulseChoices.size();
    speakerView.setVisible (! custom);
    impulseView.setVisible (custom);
}
} // namespace

TamberAudioProcessorEditor::TamberAudioProcessorEditor (TamberAudioProcessor& processorToEdit,
                                                        juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (processorToEdit),
      backgroundImageData (CabinetData::background_png),
      backgroundImageSize (CabinetData::background_pngSize),
      audioProcessor (processorToEdit),
      valueTreeState (parameterTree),
      versionStatusScreen (processorToEdit.versionStatus),
      presetPanel (*processorToEdit.presetManager)
{
    setSize (editorWidth, editorHeight);
    tooltipWindow.setMillisecondsBeforeTipAppears (tooltipDelayMs);

    initialiseChildren();

    resizeButton.addListener (this);

    valueTreeState.addParameterListener (cab1ActiveID, this);
    valueTreeState.addParameterListener (cab2ActiveID, this);
    updateHandleLooks();

    // Every editor opens at scale 1.0 and says so in the tree, whatever a
    // restored state held.
    scaleValue.referTo (valueTreeState.state.getPropertyAsValue (interfaceScaleProperty, nullptr));
    scaleValue = openingScaleIndex;

    if (audioProcessor.wrapperType != juce::AudioProcessor::wrapperType_AAX)
        addAndMakeVisible (resizeButton);

    titleLabel.setText (juce::String ("Developed by Halvorn\nVersion: ") + VersionStatus::builtInVersion,
                        juce::dontSendNotification);
    addAndMakeVisible (titleLabel);
    titleLabel.setJustificationType (juce::Justification::right);
    titleLabel.setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (presetPanel);

    // The notice shows itself once the version check has something to say.
    addChildComponent (versionStatusScreen);
}

TamberAudioProcessorEditor::~TamberAudioProcessorEditor()
{
    valueTreeState.state.removeListener (this);
    valueTreeState.removeParameterListener (cab1ActiveID, this);
    valueTreeState.removeParameterListener (cab2ActiveID, this);

    // No host thread can ask for an update any more; drop one still queued.
    cancelPendingUpdate();

    resizeButton.removeListener (this);
    titleLabel.setLookAndFeel (nullptr);
    cab1Impulse.removeListener (this);
    cab2Impulse.removeListener (this);
    cab1Impulse.setLookAndFeel (nullptr);
    cab2Impulse.setLookAndFeel (nullptr);
    speakerLabel1.setLookAndFeel (nullptr);
    speakerLabel2.setLookAndFeel (nullptr);
}

//==============================================================================
void TamberAudioProcessorEditor::initialiseChildren()
{
    cab1Gain.setSuffix (" dB");
    cab2Gain.setSuffix (" dB");
    cab1Gain.setCaption ("Gain");
    cab2Gain.setCaption ("Gain");
    cab1Pan.setCaption ("Pan");
    cab2Pan.setCaption ("Pan");
    cab1Lpf.setCaption ("LPF");
    cab2Lpf.setCaption ("LPF");
    cab1Hpf.setCaption ("HPF");
    cab2Hpf.setCaption ("HPF");

    for (auto* filterKnob : { &cab1Lpf, &cab1Hpf, &cab2Lpf, &cab2Hpf })
        filterKnob->setSuffix (" Hz");

    configureImpulseBox (cab1Impulse);
    configureImpulseBox (cab2Impulse);

    createAttachments();

    for (auto* knob : { &cab1Gain, &cab2Gain, &cab1Pan, &cab2Pan })
        addAndMakeVisible (knob);

    cab1Active.setTooltip ("Activates/Deactivates mic 1");
    addAndMakeVisible (cab1Active);
    cab2Active.setTooltip ("Activates/Deactivates mic 2");
    addAndMakeVisible (cab2Active);
    cab1Phase.setTooltip ("Toggle the phase of mic 1");
    addAndMakeVisible (cab1Phase);
    cab2Phase.setTooltip ("Toggle the phase of mic 2");
    addAndMakeVisible (cab2Phase);
    cab1Raw.setTooltip (rawTooltip);
    addAndMakeVisible (cab1Raw);
    cab2Raw.setTooltip (rawTooltip);
    addAndMakeVisible (cab2Raw);

    for (auto* knob : { &cab1Lpf, &cab1Hpf, &cab2Lpf, &cab2Hpf })
        addAndMakeVisible (knob);

    addChildComponent (speakerView1);
    addChildComponent (speakerView2);
    addChildComponent (impulseSelectView1);
    addChildComponent (impulseSelectView2);
    updateSlotViews();

    bindStateValues();
    valueTreeState.state.addListener (this);

    configureSpeakerLabel (speakerLabel1, "Speaker 1");
    configureSpeakerLabel (speakerLabel2, "Speaker 2");
    speakerLabel2.setJustificationType (juce::Justification::right);
}

void TamberAudioProcessorEditor::configureImpulseBox (juce::ComboBox& box)
{
    box.addListener (this);
    box.setLookAndFeel (&lookAndFeel);

    // Entry i gets the ID i; the last entry, the user's file, stands apart
    // below a separator.
    const auto numChoices = impulseChoices.size();

    for (int i = 1; i < numChoices; ++i)
        if (impulseChoices[i - 1].isNotEmpty())
            box.addItem (impulseChoices[i - 1], i);

    box.addSeparator();

    if (impulseChoices[numChoices - 1].isNotEmpty())
        box.addItem (impulseChoices[numChoices - 1], numChoices);

    // On the shared look and feel, so every child using it follows.
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colour (HalvornPalette::black));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (HalvornPalette::black));

    box.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (box);
}

void TamberAudioProcessorEditor::configureSpeakerLabel (juce::Label& label, const juce::String& text)
{
    addAndMakeVisible (label);
    label.setText (text, juce::dontSendNotification);
    label.setLookAndFeel (&lookAndFeel);
}

void TamberAudioProcessorEditor::createAttachments()
{
    // Each attachment takes the parameter's value at once. The impulse boxes
    // already report to comboBoxChanged, so their attachments switch the slot
    // views; the microphone attachments place the handles.
    auto& s = valueTreeState;

    cab1GainAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[0].gain, cab1Gain);
    cab1PanAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[0].pan, cab1Pan);
    cab2GainAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[1].gain, cab2Gain);
    cab2PanAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[1].pan, cab2Pan);
    cab1LpfAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[0].lpf, cab1Lpf);
    cab1HpfAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[0].hpf, cab1Hpf);
    cab2LpfAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[1].lpf, cab2Lpf);
    cab2HpfAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[1].hpf, cab2Hpf);
    cab1ImpulseAttachment = std::make_unique<ComboBoxAttachment> (s, TamberParameterIds::slots[0].impulse, cab1Impulse);
    cab2ImpulseAttachment = std::make_unique<ComboBoxAttachment> (s, TamberParameterIds::slots[1].impulse, cab2Impulse);
    cab1ActiveAttachment = std::make_unique<ButtonAttachment> (s, cab1ActiveID, cab1Active);
    cab2ActiveAttachment = std::make_unique<ButtonAttachment> (s, cab2ActiveID, cab2Active);
    cab1RawAttachment = std::make_unique<ButtonAttachment> (s, TamberParameterIds::slots[0].raw, cab1Raw);
    cab2RawAttachment = std::make_unique<ButtonAttachment> (s, TamberParameterIds::slots[1].raw, cab2Raw);
    cab1PhaseAttachment = std::make_unique<ButtonAttachment> (s, TamberParameterIds::slots[0].phase, cab1Phase);
    cab2PhaseAttachment = std::make_unique<ButtonAttachment> (s, TamberParameterIds::slots[1].phase, cab2Phase);
    mic1DistanceAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[0].micDistance, speakerView1.distanceSlider);
    mic1PositionAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[0].micPosition, speakerView1.positionSlider);
    mic2DistanceAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[1].micDistance, speakerView2.distanceSlider);
    mic2PositionAttachment = std::make_unique<SliderAttachment> (s, TamberParameterIds::slots[1].micPosition, speakerView2.positionSlider);
}

//==============================================================================
void TamberAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Decoded once per process and shared by every editor; an undecodable
    // picture gives an empty image and nothing is drawn.
    const auto background = juce::ImageCache::getFromMemory (backgroundImageData, backgroundImageSize);
    g.drawImageWithin (background, 0, -backgroundTopOffset, getWidth(), getHeight() + backgroundTopOffset,
                       juce::RectanglePlacement::centred, false);
}

void TamberAudioProcessorEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    versionStatusScreen.setBounds (0, 0, w, h);
    titleLabel.setBounds (w / 2, 5, w / 2 - 60, 50);
    presetPanel.setBounds (20, 5, w / 3, 45);
    resizeButton.setBounds (w - 50, h - 40, 30, 30);

    // The slot views lie over the upper half of the cabinet's grille; the
    // impulse lists overlap the inner knob column and lie above it.
    speakerView1.setBounds (378, 75, 157, 250);
    impulseSelectView1.setBounds (170, 75, 350, 245);
    speakerView2.setBounds (596, 75, 157, 250);
    impulseSelectView2.setBounds (600, 75, 350, 245);

    // Slot 2 mirrors slot 1: gain and pan on the outer column, filters inside.
    cab1Gain.setBounds (20, 135, 120, 120);
    cab1Pan.setBounds (20, 255, 120, 120);
    cab1Lpf.setBounds (160, 135, 120, 120);
    cab1Hpf.setBounds (160, 255, 120, 120);
    cab2Gain.setBounds (980, 135, 120, 120);
    cab2Pan.setBounds (980, 255, 120, 120);
    cab2Lpf.setBounds (840, 135, 120, 120);
    cab2Hpf.setBounds (840, 255, 120, 120);

    speakerLabel1.setBounds (20, 390, 200, 30);
    speakerLabel2.setBounds (900, 390, 200, 30);
    cab1Impulse.setBounds (20, 420, 260, 30);
    cab2Impulse.setBounds (840, 420, 260, 30);

    // The toggles keep the order on/off, polarity, raw in both slots.
    cab1Active.setBounds (35, 70, 50, 58);
    cab1Phase.setBounds (125, 70, 50, 58);
    cab1Raw.setBounds (215, 70, 50, 58);
    cab2Active.setBounds (855, 70, 50, 58);
    cab2Phase.setBounds (945, 70, 50, 58);
    cab2Raw.setBounds (1035, 70, 50, 58);
}

//==============================================================================
void TamberAudioProcessorEditor::updateSlotViews()
{
    showChosenView (cab1Impulse, speakerView1, impulseSelectView1);
    showChosenView (cab2Impulse, speakerView2, impulseSelectView2);
}

void TamberAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &cab1Impulse)
        showChosenView (cab1Impulse, speakerView1, impulseSelectView1);

    if (box == &cab2Impulse)
        showChosenView (cab2Impulse, speakerView2, impulseSelectView2);
}

void TamberAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID != cab1ActiveID && parameterID != cab2ActiveID)
        return;

    // Host automation may call from its own thread, even the audio thread:
    // then the message thread catches up from the parameters' current values.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        triggerAsyncUpdate();
        return;
    }

    auto& handle = parameterID == cab1ActiveID ? speakerView1.handle : speakerView2.handle;
    handle.active = newValue >= boolThreshold;
    repaint();
}

void TamberAudioProcessorEditor::valueTreeRedirected (juce::ValueTree&)
{
    // Values and the impulse views belong to the message thread; a restore on
    // a host thread is followed there.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        bindStateValues();
    }
    else
    {
        rebindPending = true;
        triggerAsyncUpdate();
    }
}

void TamberAudioProcessorEditor::handleAsyncUpdate()
{
    if (rebindPending.exchange (false))
        bindStateValues();

    updateHandleLooks();
    repaint();
}

void TamberAudioProcessorEditor::updateHandleLooks()
{
    if (auto* active = valueTreeState.getRawParameterValue (cab1ActiveID))
        speakerView1.handle.active = active->load() > boolThreshold;

    if (auto* active = valueTreeState.getRawParameterValue (cab2ActiveID))
        speakerView2.handle.active = active->load() > boolThreshold;
}

void TamberAudioProcessorEditor::bindStateValues()
{
    // The scale is neither written nor applied here: the window keeps its
    // scale, and the next click goes on from the index the new tree holds.
    auto state = valueTreeState.state;

    scaleValue.referTo (state.getPropertyAsValue (interfaceScaleProperty, nullptr));
    impulseSelectView1.setFolderValue (state.getPropertyAsValue (cabinet1FolderProperty, nullptr));
    impulseSelectView1.setFileValue (state.getPropertyAsValue (cabinet1FileProperty, nullptr));
    impulseSelectView2.setFolderValue (state.getPropertyAsValue (cabinet2FolderProperty, nullptr));
    impulseSelectView2.setFileValue (state.getPropertyAsValue (cabinet2FileProperty, nullptr));
}

//==============================================================================
void TamberAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &resizeButton)
        cycleInterfaceScale();
}

void TamberAudioProcessorEditor::cycleInterfaceScale()
{
    // A missing or non-numeric property reads as 0. The remainder keeps the
    // sign of a negative stored index, which then maps to the normal scale.
    auto index = (int) scaleValue.getValue();
    index = (index + 1) % numScales;
    scaleValue = index;

    setScaleFactor (scaleForIndex (index));
    setSize (editorWidth, editorHeight);
}
