#include "TamberAudioProcessorEditor.h"

#include <CabinetData.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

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
constexpr float smallScale = 0.75f; // index 0
constexpr float normalScale = 1.0f; // index 1, and any index out of range
constexpr float largeScale = 1.25f; // index 2

// A bool parameter counts as on above this raw value.
constexpr float boolThreshold = 0.5f;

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

/** Where a slot's children lie. Slot 1 is the left half, slot 2 the right
    half with the knob columns mirrored: gain and pan on the outer column,
    filters inside. The toggles keep the order on/off, polarity, raw in both. */
struct SlotLayout
{
    // Over the upper half of the cabinet's grille; the impulse list overlaps
    // the inner knob column and lies above it.
    juce::Rectangle<int> speakerView, impulseSelectView;
    juce::Rectangle<int> gain, pan, lpf, hpf;
    juce::Rectangle<int> speakerLabel, impulse;
    juce::Rectangle<int> active, phase, raw;
};

const SlotLayout slotLayouts[] {
    { { 378, 75, 157, 250 }, { 170, 75, 350, 245 }, // views
      { 20, 135, 120, 120 },
      { 20, 255, 120, 120 },
      { 160, 135, 120, 120 },
      { 160, 255, 120, 120 }, // knobs
      { 20, 390, 200, 30 },
      { 20, 420, 260, 30 }, // caption, choice
      { 35, 70, 50, 58 },
      { 125, 70, 50, 58 },
      { 215, 70, 50, 58 } }, // toggles
    { { 596, 75, 157, 250 }, { 600, 75, 350, 245 }, { 980, 135, 120, 120 }, { 980, 255, 120, 120 }, { 840, 135, 120, 120 }, { 840, 255, 120, 120 }, { 900, 390, 200, 30 }, { 840, 420, 260, 30 }, { 855, 70, 50, 58 }, { 945, 70, 50, 58 }, { 1035, 70, 50, 58 } },
};
} // namespace

TamberAudioProcessorEditor::TamberAudioProcessorEditor (TamberAudioProcessor& processorToEdit,
                                                        juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (processorToEdit),
      backgroundImageData (CabinetData::background_png),
      backgroundImageSize (CabinetData::background_pngSize),
      audioProcessor (processorToEdit),
      valueTreeState (parameterTree),
      versionStatusScreen (processorToEdit.versionStatus),
      presetPanel (*processorToEdit.presetManager),
      slots { { { 0, TamberParameterIds::slots[0], cabinet1FolderProperty, cabinet1FileProperty, cab1Gain, cab1Pan,
                  cab1Lpf, cab1Hpf, cab1Active, cab1Phase, cab1Raw, cab1Impulse, speakerView1, speakerLabel1,
                  impulseSelectView1 },
                { 1, TamberParameterIds::slots[1], cabinet2FolderProperty, cabinet2FileProperty, cab2Gain, cab2Pan,
                  cab2Lpf, cab2Hpf, cab2Active, cab2Phase, cab2Raw, cab2Impulse, speakerView2, speakerLabel2,
                  impulseSelectView2 } } }
{
    setSize (editorWidth, editorHeight);
    tooltipWindow.setMillisecondsBeforeTipAppears (tooltipDelayMs);

    for (const auto& slot : slots)
        slot.impulseSelectView.setTreeLock (audioProcessor.getStateLock());

    initialiseChildren();

    resizeButton.addListener (this);

    for (const auto& slot : slots)
        valueTreeState.addParameterListener (slot.ids.active, this);

    updateHandleLooks();

    // Every editor opens at scale 1.0 and says so in the tree, whatever a
    // restored state held.
    {
        const juce::ScopedLock lock (audioProcessor.getStateLock());
        scaleValue.referTo (valueTreeState.state.getPropertyAsValue (interfaceScaleProperty, nullptr));
        scaleValue = openingScaleIndex;
    }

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
    {
        // The listener and the bound value are registered with the shared tree.
        const juce::ScopedLock lock (audioProcessor.getStateLock());
        valueTreeState.state.removeListener (this);
        scaleValue.referTo (juce::Value());
    }

    for (const auto& slot : slots)
        valueTreeState.removeParameterListener (slot.ids.active, this);

    // No host thread can ask for an update any more; drop one still queued.
    cancelPendingUpdate();

    resizeButton.removeListener (this);
    titleLabel.setLookAndFeel (nullptr);

    for (const auto& slot : slots)
    {
        slot.impulse.removeListener (this);
        slot.impulse.setLookAndFeel (nullptr);
        slot.speakerLabel.setLookAndFeel (nullptr);
    }
}

//==============================================================================
void TamberAudioProcessorEditor::initialiseChildren()
{
    for (const auto& slot : slots)
    {
        slot.gain.setSuffix (" dB");
        slot.gain.setCaption ("Gain");
        slot.pan.setCaption ("Pan");
        slot.lpf.setCaption ("LPF");
        slot.lpf.setSuffix (" Hz");
        slot.hpf.setCaption ("HPF");
        slot.hpf.setSuffix (" Hz");
    }

    for (const auto& slot : slots)
        configureImpulseBox (slot.impulse);

    createAttachments();

    // The order in which children are added is their stacking order.
    kindByKind ({
        [this] (const Slot& s) { addAndMakeVisible (s.gain); },
        [this] (const Slot& s) { addAndMakeVisible (s.pan); },
        [this] (const Slot& s) {
            s.active.setTooltip ("Activates/Deactivates mic " + juce::String (s.number()));
            addAndMakeVisible (s.active);
        },
        [this] (const Slot& s) {
            s.phase.setTooltip ("Toggle the phase of mic " + juce::String (s.number()));
            addAndMakeVisible (s.phase);
        },
        [this] (const Slot& s) {
            s.raw.setTooltip (rawTooltip);
            addAndMakeVisible (s.raw);
        },
        [this] (const Slot& s) {
            addAndMakeVisible (s.lpf);
            addAndMakeVisible (s.hpf);
        },
        [this] (const Slot& s) { addChildComponent (s.speakerView); },
        [this] (const Slot& s) { addChildComponent (s.impulseSelectView); },
    });

    updateSlotViews();

    {
        const juce::ScopedLock lock (audioProcessor.getStateLock());
        bindStateValues();
        valueTreeState.state.addListener (this);
    }

    for (const auto& slot : slots)
        configureSpeakerLabel (slot.speakerLabel, "Speaker " + juce::String (slot.number()));

    // The right slot's caption keeps to the window's right edge.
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

void TamberAudioProcessorEditor::attach (const char* parameterID, juce::Slider& control)
{
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (valueTreeState, parameterID, control));
}

void TamberAudioProcessorEditor::attach (const char* parameterID, juce::Button& control)
{
    buttonAttachments.push_back (std::make_unique<ButtonAttachment> (valueTreeState, parameterID, control));
}

void TamberAudioProcessorEditor::attach (const char* parameterID, juce::ComboBox& control)
{
    comboBoxAttachments.push_back (std::make_unique<ComboBoxAttachment> (valueTreeState, parameterID, control));
}

void TamberAudioProcessorEditor::createAttachments()
{
    // Each attachment takes the parameter's value at once. The impulse boxes
    // already report to comboBoxChanged, so their attachments switch the slot
    // views; the microphone attachments place the handles.
    //
    // A slot's parameters and the controls bound to them, kind by kind.
    kindByKind ({
        [this] (const Slot& s) {
            attach (s.ids.gain, s.gain);
            attach (s.ids.pan, s.pan);
        },
        [this] (const Slot& s) {
            attach (s.ids.lpf, s.lpf);
            attach (s.ids.hpf, s.hpf);
        },
        [this] (const Slot& s) { attach (s.ids.impulse, s.impulse); },
        [this] (const Slot& s) { attach (s.ids.active, s.active); },
        [this] (const Slot& s) { attach (s.ids.raw, s.raw); },
        [this] (const Slot& s) { attach (s.ids.phase, s.phase); },
        [this] (const Slot& s) {
            attach (s.ids.micDistance, s.speakerView.distanceSlider);
            attach (s.ids.micPosition, s.speakerView.positionSlider);
        },
    });
}

void TamberAudioProcessorEditor::kindByKind (std::initializer_list<std::function<void (const Slot&)>> steps) const
{
    for (const auto& step : steps)
        for (const auto& slot : slots)
            step (slot);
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

    for (const auto& slot : slots)
    {
        const auto& layout = slotLayouts[slot.index];
        slot.speakerView.setBounds (layout.speakerView);
        slot.impulseSelectView.setBounds (layout.impulseSelectView);
        slot.gain.setBounds (layout.gain);
        slot.pan.setBounds (layout.pan);
        slot.lpf.setBounds (layout.lpf);
        slot.hpf.setBounds (layout.hpf);
        slot.speakerLabel.setBounds (layout.speakerLabel);
        slot.impulse.setBounds (layout.impulse);
        slot.active.setBounds (layout.active);
        slot.phase.setBounds (layout.phase);
        slot.raw.setBounds (layout.raw);
    }
}

//==============================================================================
void TamberAudioProcessorEditor::showChosenView (const Slot& slot)
{
    // The last entry of the choice list selects the user's file, whatever
    // the list holds before it.
    const auto custom = slot.impulse.getSelectedId() == impulseChoices.size();
    slot.speakerView.setVisible (! custom);
    slot.impulseSelectView.setVisible (custom);
}

void TamberAudioProcessorEditor::updateSlotViews()
{
    for (const auto& slot : slots)
        showChosenView (slot);
}

void TamberAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    for (const auto& slot : slots)
        if (box == &slot.impulse)
            showChosenView (slot);
}

void TamberAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    for (const auto& slot : slots)
    {
        if (parameterID != slot.ids.active)
            continue;

        // Host automation may call from its own thread, even the audio
        // thread: then the message thread catches up from the parameters'
        // current values.
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            triggerAsyncUpdate();
            return;
        }

        slot.speakerView.handle.active = newValue >= boolThreshold;
        repaint();
    }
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
    for (const auto& slot : slots)
        if (auto* active = valueTreeState.getRawParameterValue (slot.ids.active))
            slot.speakerView.handle.active = active->load() > boolThreshold;
}

void TamberAudioProcessorEditor::bindStateValues()
{
    // The scale is neither written nor applied here: the window keeps its
    // scale, and the next click goes on from the index the new tree holds.
    const juce::ScopedLock lock (audioProcessor.getStateLock());
    auto state = valueTreeState.state;

    scaleValue.referTo (state.getPropertyAsValue (interfaceScaleProperty, nullptr));

    for (const auto& slot : slots)
    {
        slot.impulseSelectView.setFolderValue (state.getPropertyAsValue (slot.folderProperty, nullptr));
        slot.impulseSelectView.setFileValue (state.getPropertyAsValue (slot.fileProperty, nullptr));
    }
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
    int index = 0;

    {
        const juce::ScopedLock lock (audioProcessor.getStateLock());
        index = ((int) scaleValue.getValue() + 1) % numScales;
        scaleValue = index;
    }

    setScaleFactor (scaleForIndex (index));
    setSize (editorWidth, editorHeight);
}
