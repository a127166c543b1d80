/*
 * Tests the plugin editor against one processor per fixture, opening and closing editors the way a
 * host does. openEditor builds the editor and then a Children index that finds each child by type,
 * so tests reach controls by field rather than by searching. The tests check the editor's layout
 * and stacking, its captions, that each control writes its own parameter, the impulse views, the
 * scale cycle, rebinding after a state restore, handle opacity, drags and audio playback. Updates
 * that start from a parameter or a restore reach the components only on the message thread, so
 * many checks pump messages with EditorTest::runMessagesFor or runMessagesUntil before they
 * assert.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include <editor/TamberAudioProcessorEditor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include "EditorTestSupport.h"

namespace
{
// The state-tree property that holds the interface scale index; the tests read and write it
// directly on processor.parameters.state to drive and observe the resize button.
const juce::Identifier interfaceScale { "interface_scale" };

/** The editor's children found by type, in stacking order (bottom to top). */
struct Children
{
    // Only when every count below matches exactly are the pointers filled and complete set;
    // otherwise every pointer stays null, so tests must assert complete before dereferencing any
    // field.
    explicit Children (juce::Component& editor)
    {
        // Assignment by index relies on childrenOfType returning children bottom to top:
        // knobs[0..7] are cab1 gain, cab2 gain, cab1 pan, cab2 pan, cab1 LPF, cab1 HPF, cab2 LPF,
        // cab2 HPF, matching the stacking table in the layout test.
        auto knobs = EditorTest::childrenOfType<RotarySlider> (editor);
        auto boxes = EditorTest::childrenOfType<juce::ComboBox> (editor);
        auto actives = EditorTest::childrenOfType<CabinetActiveButton> (editor);
        auto phases = EditorTest::childrenOfType<CabinetPhaseButton> (editor);
        auto raws = EditorTest::childrenOfType<CabinetRawButton> (editor);
        auto speakers = EditorTest::childrenOfType<SpeakerView> (editor);
        auto impulses = EditorTest::childrenOfType<ImpulseSelectView> (editor);
        auto labels = EditorTest::childrenOfType<juce::Label> (editor);

        if (knobs.size() != 8 || boxes.size() != 2 || actives.size() != 2 || phases.size() != 2 || raws.size() != 2
            || speakers.size() != 2 || impulses.size() != 2 || labels.size() != 3)
            return;

        cab1Gain = knobs[0], cab2Gain = knobs[1], cab1Pan = knobs[2], cab2Pan = knobs[3];
        cab1Lpf = knobs[4], cab1Hpf = knobs[5], cab2Lpf = knobs[6], cab2Hpf = knobs[7];
        cab1Impulse = boxes[0], cab2Impulse = boxes[1];
        cab1Active = actives[0], cab2Active = actives[1];
        cab1Phase = phases[0], cab2Phase = phases[1];
        cab1Raw = raws[0], cab2Raw = raws[1];
        speakerView1 = speakers[0], speakerView2 = speakers[1];
        impulseSelectView1 = impulses[0], impulseSelectView2 = impulses[1];
        speakerLabel1 = labels[0], speakerLabel2 = labels[1], titleLabel = labels[2];

        // The resize button may be absent, in which case the field is left null; the preset panel
        // and version screen are taken as the first match found.
        auto resize = EditorTest::childrenOfType<ResizeButton> (editor);
        resizeButton = resize.empty() ? nullptr : resize.front();
        presetPanel = EditorTest::childrenOfType<PresetPanel> (editor).front();
        versionStatusScreen = EditorTest::childrenOfType<VersionStatusScreen> (editor).front();
        complete = true;
    }

    bool complete = false;
    RotarySlider *cab1Gain {}, *cab2Gain {}, *cab1Pan {}, *cab2Pan {}, *cab1Lpf {}, *cab1Hpf {}, *cab2Lpf {}, *cab2Hpf {};
    juce::ComboBox *cab1Impulse {}, *cab2Impulse {};
    CabinetActiveButton *cab1Active {}, *cab2Active {};
    CabinetPhaseButton *cab1Phase {}, *cab2Phase {};
    CabinetRawButton *cab1Raw {}, *cab2Raw {};
    SpeakerView *speakerView1 {}, *speakerView2 {};
    ImpulseSelectView *impulseSelectView1 {}, *impulseSelectView2 {};
    juce::Label *speakerLabel1 {}, *speakerLabel2 {}, *titleLabel {};
    ResizeButton* resizeButton {};
    PresetPanel* presetPanel {};
    VersionStatusScreen* versionStatusScreen {};
};

/** One processor per test; editors are opened and closed against it the way
    a host does. */
class TamberEditor : public ::testing::Test
{
protected:
    // Closing here makes sure the processor is told about the editor before the fixture destroys
    // it, even when a test fails early.
    void TearDown() override { closeEditor(); }

    // Any open editor is closed first, so at most one editor exists per processor. The editor is
    // built directly rather than through createEditorIfNeeded, and Children is rebuilt so its
    // pointers refer to the new editor.
    TamberAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor = std::make_unique<TamberAudioProcessorEditor> (processor, processor.parameters);
        children = std::make_unique<Children> (*editor);
        return *editor;
    }

    // Order matters: the processor is told while the editor is still alive, the Children pointers
    // into it are dropped next, and the editor is destroyed last.
    void closeEditor()
    {
        if (editor == nullptr)
            return;

        processor.editorBeingDeleted (editor.get());
        children.reset();
        editor.reset();
    }

    // The plain value is mapped to 0..1 through the parameter's own range, and
    // setValueNotifyingHost lets the editor's attachments and listeners hear the change as host
    // automation would.
    void setParameter (const juce::String& id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Reads the parameter's raw atomic value, in plain units, so it can be compared with what
    // setParameter wrote.
    float parameter (const juce::String& id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    // mat00 is the x scale of the editor's affine transform; the scale is applied as a transform
    // while the editor's own size stays 1120 by 620.
    float scale() const { return editor->getTransform().mat00; }

    // The property is captured before the click and messages are pumped until it differs, for up
    // to 500 ms; this only returns early when each click changes the stored value, which holds for
    // every sequence used below.
    void clickResize()
    {
        const auto before = processor.parameters.state[interfaceScale];
        children->resizeButton->triggerClick();
        EditorTest::runMessagesUntil ([&] { return ! (processor.parameters.state[interfaceScale] == before); }, 500);
    }

    TamberAudioProcessor processor;
    std::unique_ptr<TamberAudioProcessorEditor> editor;
    std::unique_ptr<Children> children;
};

// The processor's own factory must produce this editor type; the processor is notified before the
// unique_ptr deletes the editor at the end of the scope.
TEST_F (TamberEditor, IsTheEditorThePluginsOpen)
{
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<TamberAudioProcessorEditor*> (created.get()), nullptr);
    processor.editorBeingDeleted (created.get());
}

TEST_F (TamberEditor, StacksAndPlacesEveryChildOnTheFixedSurface)
{
    auto& e = openEditor();
    ASSERT_TRUE (children->complete);
    const auto& c = *children;

    // The editor has a fixed surface of 1120 by 620 regardless of the scale factor.
    EXPECT_EQ (e.getWidth(), 1120);
    EXPECT_EQ (e.getHeight(), 620);

    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layout {
        { c.cab1Impulse, { 20, 420, 260, 30 } },
        { c.cab2Impulse, { 840, 420, 260, 30 } },
        { c.cab1Gain, { 20, 135, 120, 120 } },
        { c.cab2Gain, { 980, 135, 120, 120 } },
        { c.cab1Pan, { 20, 255, 120, 120 } },
        { c.cab2Pan, { 980, 255, 120, 120 } },
        { c.cab1Active, { 35, 70, 50, 58 } },
        { c.cab2Active, { 855, 70, 50, 58 } },
        { c.cab1Phase, { 125, 70, 50, 58 } },
        { c.cab2Phase, { 945, 70, 50, 58 } },
        { c.cab1Raw, { 215, 70, 50, 58 } },
        { c.cab2Raw, { 1035, 70, 50, 58 } },
        { c.cab1Lpf, { 160, 135, 120, 120 } },
        { c.cab1Hpf, { 160, 255, 120, 120 } },
        { c.cab2Lpf, { 840, 135, 120, 120 } },
        { c.cab2Hpf, { 840, 255, 120, 120 } },
        { c.speakerView1, { 378, 75, 157, 250 } },
        { c.speakerView2, { 596, 75, 157, 250 } },
        { c.impulseSelectView1, { 170, 75, 350, 245 } },
        { c.impulseSelectView2, { 600, 75, 350, 245 } },
        { c.speakerLabel1, { 20, 390, 200, 30 } },
        { c.speakerLabel2, { 900, 390, 200, 30 } },
        { c.resizeButton, { 1070, 580, 30, 30 } },
        { c.titleLabel, { 560, 5, 500, 50 } },
        { c.presetPanel, { 20, 5, 373, 45 } },
        { c.versionStatusScreen, { 0, 0, 1120, 620 } },
    };

    // The table lists the children bottom to top: that is the stacking order.
    ASSERT_EQ (e.getNumChildComponents(), (int) layout.size());

    // Each index checks two things: that the child at stacking position i is the expected one, and
    // that it sits at the expected bounds.
    for (size_t i = 0; i < layout.size(); ++i)
    {
        EXPECT_EQ (e.getChildComponent ((int) i), layout[i].first) << "child " << i;
        EXPECT_EQ (layout[i].first->getBounds(), layout[i].second) << "child " << i;
    }

    // The scale button is offered in every build but AAX; the notice waits
    // for the version check; the captions.
    EXPECT_TRUE (c.resizeButton->isVisible());
    // The version notice covers the whole surface, so it must start hidden until the version check
    // reveals it.
    EXPECT_FALSE (c.versionStatusScreen->isVisible());
    EXPECT_EQ (c.titleLabel->getText(), juce::String ("Developed by Halvorn\nVersion: 1.0.2"));
    EXPECT_EQ (c.titleLabel->getJustificationType(), juce::Justification (juce::Justification::right));
    EXPECT_EQ (c.speakerLabel1->getText(), juce::String ("Speaker 1"));
    EXPECT_EQ (c.speakerLabel2->getText(), juce::String ("Speaker 2"));
    EXPECT_EQ (c.speakerLabel2->getJustificationType(), juce::Justification (juce::Justification::right));

    // Both raw toggles share this tooltip text.
    const juce::String rawTip ("Activate this to enable the raw capture of the cabinet. This works best when paired "
                               "together with ampsims.\n\nFor tube amps, this can be turned off.");
    const std::pair<juce::Button*, juce::String> tooltips[] = {
        { c.cab1Active, "Activates/Deactivates mic 1" },
        { c.cab2Active, "Activates/Deactivates mic 2" },
        { c.cab1Phase, "Toggle the phase of mic 1" },
        { c.cab2Phase, "Toggle the phase of mic 2" },
        { c.cab1Raw, rawTip },
        { c.cab2Raw, rawTip },
    };

    for (const auto& [toggle, tip] : tooltips)
        EXPECT_EQ (toggle->getTooltip(), tip);
}

// The knob field is a pointer to a member of Children, so a case can name a knob before any editor
// exists; it is applied with ->* once Children is built.
struct KnobCase
{
    RotarySlider* Children::*knob;
    const char* parameterID;
    float value;
    const char* suffix;
    const char* caption;
};

TEST_F (TamberEditor, KnobsShowTheirParameterWithTheirUnitAndCaption)
{
    // Each parameter gets a distinct value, so a knob attached to the wrong parameter would render
    // a different angle or text than its reference.
    const KnobCase cases[] = {
        { &Children::cab1Gain, TamberParameterIds::slots[0].gain, -6.0f, " dB", "Gain" },
        { &Children::cab2Gain, TamberParameterIds::slots[1].gain, 0.0f, " dB", "Gain" },
        { &Children::cab1Pan, TamberParameterIds::slots[0].pan, -0.5f, "", "Pan" },
        { &Children::cab2Pan, TamberParameterIds::slots[1].pan, 0.25f, "", "Pan" },
        { &Children::cab1Lpf, TamberParameterIds::slots[0].lpf, 1500.0f, " Hz", "LPF" },
        { &Children::cab1Hpf, TamberParameterIds::slots[0].hpf, 80.0f, " Hz", "HPF" },
        { &Children::cab2Lpf, TamberParameterIds::slots[1].lpf, 20000.0f, " Hz", "LPF" },
        { &Children::cab2Hpf, TamberParameterIds::slots[1].hpf, 1000.0f, " Hz", "HPF" },
    };

    // Distinct values, so a knob bound to the wrong parameter draws differently.
    for (const auto& c : cases)
        setParameter (c.parameterID, c.value);

    openEditor();
    ASSERT_TRUE (children->complete);

    for (const auto& c : cases)
    {
        // A knob set up by hand the way this one should be must draw the same.
        RotarySlider expected;
        // The attachment gives the reference knob the parameter's range and current value, so only
        // suffix, caption and size remain to be set by hand.
        juce::AudioProcessorValueTreeState::SliderAttachment attachment (processor.parameters, c.parameterID, expected);
        expected.setSuffix (c.suffix);
        expected.setCaption (c.caption);
        expected.setSize (120, 120);

        const auto actual = EditorTest::render (*(children.get()->*c.knob));
        const auto reference = EditorTest::render (expected);
        auto same = true;

        // Both loops stop at the first differing pixel because same is part of their conditions.
        for (int y = 0; y < 120 && same; ++y)
            for (int x = 0; x < 120 && same; ++x)
                same = actual.getPixelAt (x, y) == reference.getPixelAt (x, y);

        EXPECT_TRUE (same) << c.parameterID;
    }
}

/** Moves a slider to the end of its range it is not at. */
void moveToOtherEnd (juce::Slider& slider)
{
    // Moves to the minimum when already at the maximum, otherwise to the maximum, so the value
    // always changes for a non-empty range. The synchronous notification lets the attachment write
    // the parameter before this returns.
    slider.setValue (slider.getValue() == slider.getMaximum() ? slider.getMinimum() : slider.getMaximum(),
                     juce::sendNotificationSync);
}

void flip (juce::Button& button)
{
    // Synchronous notification, so the attached parameter changes before the caller takes its next
    // snapshot.
    button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
}

void chooseOther (juce::ComboBox& box)
{
    // Index 0 goes to the last item and any other index goes to 0; with the two items each box
    // holds, the selection always changes.
    box.setSelectedItemIndex (box.getSelectedItemIndex() == 0 ? box.getNumItems() - 1 : 0, juce::sendNotificationSync);
}

struct BindingCase
{
    const char* parameterID;
    std::function<void (Children&)> change;
};

TEST_F (TamberEditor, EveryControlWritesItsOwnSlotsParameterAndNoOther)
{
    using TamberParameterIds::slots;
    const BindingCase cases[] = {
        { slots[0].gain, [] (Children& c) { moveToOtherEnd (*c.cab1Gain); } },
        { slots[0].pan, [] (Children& c) { moveToOtherEnd (*c.cab1Pan); } },
        { slots[0].lpf, [] (Children& c) { moveToOtherEnd (*c.cab1Lpf); } },
        { slots[0].hpf, [] (Children& c) { moveToOtherEnd (*c.cab1Hpf); } },
        { slots[0].impulse, [] (Children& c) { chooseOther (*c.cab1Impulse); } },
        { slots[0].active, [] (Children& c) { flip (*c.cab1Active); } },
        { slots[0].phase, [] (Children& c) { flip (*c.cab1Phase); } },
        { slots[0].raw, [] (Children& c) { flip (*c.cab1Raw); } },
        { slots[0].micPosition, [] (Children& c) { moveToOtherEnd (c.speakerView1->positionSlider); } },
        { slots[0].micDistance, [] (Children& c) { moveToOtherEnd (c.speakerView1->distanceSlider); } },
        { slots[1].gain, [] (Children& c) { moveToOtherEnd (*c.cab2Gain); } },
        { slots[1].pan, [] (Children& c) { moveToOtherEnd (*c.cab2Pan); } },
        { slots[1].lpf, [] (Children& c) { moveToOtherEnd (*c.cab2Lpf); } },
        { slots[1].hpf, [] (Children& c) { moveToOtherEnd (*c.cab2Hpf); } },
        { slots[1].impulse, [] (Children& c) { chooseOther (*c.cab2Impulse); } },
        { slots[1].active, [] (Children& c) { flip (*c.cab2Active); } },
        { slots[1].phase, [] (Children& c) { flip (*c.cab2Phase); } },
        { slots[1].raw, [] (Children& c) { flip (*c.cab2Raw); } },
        { slots[1].micPosition, [] (Children& c) { moveToOtherEnd (c.speakerView2->positionSlider); } },
        { slots[1].micDistance, [] (Children& c) { moveToOtherEnd (c.speakerView2->distanceSlider); } },
    };

    openEditor();
    ASSERT_TRUE (children->complete);

    // Reads every parameter listed in TamberParameterIds::all into a map, keyed by its ID.
    const auto snapshot = [this] {
        std::map<juce::String, float> values;

        for (const auto* id : TamberParameterIds::all)
            values[id] = parameter (id);

        return values;
    };

    // Cases run one after another on the same editor, so each starts from whatever the previous
    // case left behind. Only the changed ID's entry in expected is replaced, so any other
    // parameter that moved makes the two maps differ.
    for (const auto& c : cases)
    {
        auto expected = snapshot();
        c.change (*children);
        const auto after = snapshot();

        EXPECT_NE (after.at (c.parameterID), expected.at (c.parameterID)) << c.parameterID;
        expected[c.parameterID] = after.at (c.parameterID);
        EXPECT_EQ (after, expected) << "changing " << c.parameterID << " moved another parameter";
    }
}

struct ViewCase
{
    int choice1;
    int choice2;
};

TEST_F (TamberEditor, EachSlotShowsOnlyTheViewItsImpulseChoiceSelects)
{
    const int builtIn = 0;
    // The built-in response is the first choice and the custom file the last.
    const int custom = impulseChoices.size() - 1;

    // On open, for every combination of the two slots.
    for (const auto& c : { ViewCase { builtIn, builtIn }, ViewCase { builtIn, custom }, ViewCase { custom, builtIn },
                           ViewCase { custom, custom } })
    {
        // The choices are set before the editor opens, so this part of the test checks how the
        // editor reads them during construction.
        setParameter (TamberParameterIds::slots[0].impulse, (float) c.choice1);
        setParameter (TamberParameterIds::slots[1].impulse, (float) c.choice2);
        openEditor();

        // For each slot exactly one of the two views is visible: the speaker view for the built-in
        // response, the file list for a custom one.
        EXPECT_EQ (children->speakerView1->isVisible(), c.choice1 == builtIn);
        EXPECT_EQ (children->impulseSelectView1->isVisible(), c.choice1 == custom);
        EXPECT_EQ (children->speakerView2->isVisible(), c.choice2 == builtIn);
        EXPECT_EQ (children->impulseSelectView2->isVisible(), c.choice2 == custom);
        closeEditor();
    }

    // On change: picked in the box by the user, or set by the host.
    setParameter (TamberParameterIds::slots[0].impulse, (float) builtIn);
    setParameter (TamberParameterIds::slots[1].impulse, (float) builtIn);
    openEditor();

    // ComboBox IDs start at 1, so ID impulseChoices.size() is the last item, the custom choice;
    // with two items that is ID 2, index 1. The asynchronous notification is delivered by the
    // message pump on the next line.
    children->cab1Impulse->setSelectedId (impulseChoices.size(), juce::sendNotificationAsync);
    EditorTest::runMessagesFor (20);
    EXPECT_FALSE (children->speakerView1->isVisible());
    EXPECT_TRUE (children->impulseSelectView1->isVisible());
    EXPECT_FLOAT_EQ (parameter (TamberParameterIds::slots[0].impulse), (float) custom);
    EXPECT_TRUE (children->speakerView2->isVisible());

    // A value set from outside the box reaches the views through the parameter, so the visibility
    // switches back only after messages run.
    setParameter (TamberParameterIds::slots[0].impulse, (float) builtIn);
    EditorTest::runMessagesFor (20);
    EXPECT_TRUE (children->speakerView1->isVisible());
    EXPECT_FALSE (children->impulseSelectView1->isVisible());

    // The list offers the built-in response, a separator, then the user's file.
    ASSERT_EQ (children->cab2Impulse->getNumItems(), 2);
    // JUCE's getNumItems counts only items, so the separator before the custom entry is not among
    // the two items counted.
    EXPECT_EQ (children->cab2Impulse->getItemText (0), juce::String ("Tamber 88"));
    EXPECT_EQ (children->cab2Impulse->getItemId (1), 2);
    EXPECT_EQ (children->cab2Impulse->getItemText (1), juce::String ("Custom IR"));
}

TEST_F (TamberEditor, ResizeButtonCyclesTheScaleIndexAndAppliesItAsATransform)
{
    // Whatever the state held, a new editor writes 1 and shows at 1.0.
    processor.parameters.state.setProperty (interfaceScale, 2, nullptr);
    // The constructor overwrites any stored index with the integer 1, so a new editor always shows
    // at factor 1.0.
    openEditor();
    EXPECT_TRUE (processor.parameters.state[interfaceScale].isInt());
    EXPECT_EQ ((int) processor.parameters.state[interfaceScale], 1);
    EXPECT_FLOAT_EQ (scale(), 1.0f);

    // Each click stores (index + 1) % 3, and the indices 0, 1 and 2 map to the factors 0.75, 1.0
    // and 1.25; starting from 1 this gives 2, 0, 1, 2.
    const std::pair<int, float> clicks[] = { { 2, 1.25f }, { 0, 0.75f }, { 1, 1.0f }, { 2, 1.25f } };

    for (const auto& [stored, factor] : clicks)
    {
        clickResize();
        EXPECT_EQ ((int) processor.parameters.state[interfaceScale], stored);
        EXPECT_FLOAT_EQ (scale(), factor);
        // Only the transform changes with the scale, never the component's width and height.
        EXPECT_EQ (editor->getWidth(), 1120);
        EXPECT_EQ (editor->getHeight(), 620);
    }

    // A negative stored index keeps its sign through the remainder.
    processor.parameters.state.setProperty (interfaceScale, -2, nullptr);
    // In C++ the remainder keeps the dividend's sign: -2 + 1 = -1 and -1 % 3 = -1, which shows at
    // factor 1.0; the next click gives 0 and factor 0.75.
    clickResize();
    EXPECT_EQ ((int) processor.parameters.state[interfaceScale], -1);
    EXPECT_FLOAT_EQ (scale(), 1.0f);
    clickResize();
    EXPECT_EQ ((int) processor.parameters.state[interfaceScale], 0);
    EXPECT_FLOAT_EQ (scale(), 0.75f);

    // Non-numeric text reads as 0.
    processor.parameters.state.setProperty (interfaceScale, "large", nullptr);
    // Text that is not a number reads as 0, so the click stores 0 + 1 = 1 and shows at factor 1.0.
    clickResize();
    EXPECT_EQ ((int) processor.parameters.state[interfaceScale], 1);
    EXPECT_FLOAT_EQ (scale(), 1.0f);
}

/** A state block of the processor's current tree, changed by the given edit. */
juce::MemoryBlock stateWith (TamberAudioProcessor& processor, const std::function<void (juce::ValueTree&)>& edit)
{
    // copyState returns a separate tree, so the edit does not touch the live state;
    // copyXmlToBinary writes the format that setStateInformation reads back.
    auto tree = processor.parameters.copyState();
    edit (tree);
    juce::MemoryBlock block;
    processor.copyXmlToBinary (*tree.createXml(), block);
    return block;
}

TEST_F (TamberEditor, StateRestoreRebindsButNeverAppliesTheStoredScale)
{
    openEditor();

    // A stored 2 is not applied; the next click goes on from it.
    auto block = stateWith (processor, [] (juce::ValueTree& t) { t.setProperty (interfaceScale, 2, nullptr); });
    // The restore leaves the on-screen scale at 1.0, but the next click continues from the
    // restored 2: (2 + 1) % 3 = 0, which gives factor 0.75.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (scale(), 1.0f);
    clickResize();
    EXPECT_EQ ((int) processor.parameters.state[interfaceScale], 0);
    EXPECT_FLOAT_EQ (scale(), 0.75f);

    // Without the property the next click stores 1.
    block = stateWith (processor, [] (juce::ValueTree& t) { t.removeProperty (interfaceScale, nullptr); });
    // With the property removed it reads as 0, so the factor stays at 0.75 until the click stores
    // 1 and applies 1.0.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (scale(), 0.75f);
    clickResize();
    EXPECT_EQ ((int) processor.parameters.state[interfaceScale], 1);
    EXPECT_FLOAT_EQ (scale(), 1.0f);
}

TEST_F (TamberEditor, ImpulseViewsFollowARestoreOnTheMessageThreadOrAHostThread)
{
    auto folder = EditorTest::makeEmptyFolder ("restored");
    EditorTest::writeImpulseWav (folder.getChildFile ("one.wav"), 0, 16);
    EditorTest::writeImpulseWav (folder.getChildFile ("two.wav"), 0, 16);
    const auto file = folder.getChildFile ("two.wav").getFullPathName();

    for (const auto onHostThread : { false, true })
    {
        openEditor();
        auto& view = *children->impulseSelectView2;
        // The view must not already show two rows, otherwise the wait below would succeed before
        // the restore had any effect.
        ASSERT_NE (view.getNumRows(), 2);

        const auto block = stateWith (processor, [&] (juce::ValueTree& t) {
            t.setProperty (cabinet2FolderProperty, folder.getFullPathName(), nullptr);
            t.setProperty (cabinet2FileProperty, file, nullptr);
        });

        if (onHostThread)
        {
            // The host thread is joined before the check, so the restore has returned; the view
            // still shows the old rows because its update is posted to the message thread.
            std::thread host ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
            host.join();

            // Components belong to the message thread: nothing changes on
            // screen until it has run.
            EXPECT_NE (view.getNumRows(), 2);
        }
        else
        {
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }

        // Waits up to 1000 ms of message processing for the view to list the restored folder's two
        // files.
        EXPECT_TRUE (EditorTest::runMessagesUntil ([&] { return view.getNumRows() == 2; }, 1000)) << onHostThread;
        auto* listBox = EditorTest::childrenOfType<juce::ListBox> (view).front();
        EXPECT_EQ (view.getNameForRow (listBox->getSelectedRow()), juce::String ("two.wav"));

        // The views now write into the new tree.
        EditorTest::clickRow (*listBox, listBox->getSelectedRow() == 0 ? 1 : 0);
        // Clicking the row that is not selected makes one.wav the pick, and finding it in the live
        // state shows that the view writes into the tree installed by the restore.
        EXPECT_TRUE (processor.parameters.state[cabinet2FileProperty].toString().endsWith ("one.wav"));

        // Back to the default folder for the next round.
        auto fresh = stateWith (processor, [] (juce::ValueTree& t) {
            // Restores the default folder and file so the next round starts from the same view as
            // the first one.
            t.setProperty (cabinet2FolderProperty, impulseFolder.getFullPathName(), nullptr);
            t.setProperty (cabinet2FileProperty, defaultImpulseFile.getFullPathName(), nullptr);
        });
        processor.setStateInformation (fresh.getData(), (int) fresh.getSize());
        closeEditor();
    }
}

TEST_F (TamberEditor, HandleOpacityFollowsTheSlotSwitchFromAnyThread)
{
    openEditor();
    // The handles are taken by reference from the open editor, so they stay valid only until that
    // editor closes.
    auto& handle1 = children->speakerView1->handle;
    auto& handle2 = children->speakerView2->handle;
    ASSERT_TRUE (handle1.active);

    // The toggle (message thread).
    children->cab1Active->triggerClick();
    // The click writes the parameter synchronously, but the handle's active flag changes only
    // after messages have run.
    EditorTest::runMessagesFor (20);
    EXPECT_FLOAT_EQ (parameter (TamberParameterIds::slots[0].active), 0.0f);
    EXPECT_FALSE (handle1.active);
    EXPECT_TRUE (handle2.active);
    // 0xaa is 170 of 255, two thirds of full opacity; a tolerance of 2 allows for rounding in the
    // renderer.
    EXPECT_NEAR (EditorTest::maxAlpha (EditorTest::render (handle1)), 0xaa, 2);

    // Host automation on another thread.
    std::thread host ([&] { setParameter (TamberParameterIds::slots[0].active, 1.0f); setParameter (TamberParameterIds::slots[1].active, 0.0f); });
    // Both changes come from a joined host thread, and the handle stays unchanged until the
    // message thread runs its queued update.
    host.join();
    EXPECT_FALSE (handle1.active) << "changed off the message thread";
    EditorTest::runMessagesFor (20);
    EXPECT_TRUE (handle1.active);
    EXPECT_FALSE (handle2.active);
    EXPECT_EQ (EditorTest::maxAlpha (EditorTest::render (handle1)), 0xff);
    // The toggle follows the host's change as well as the handle.
    EXPECT_TRUE (children->cab1Active->getToggleState());

    // A new editor starts from the parameters.
    openEditor();
    // A new editor takes its initial handle states from the current parameters: slot 1 on, slot 2
    // off.
    EXPECT_TRUE (children->speakerView1->handle.active);
    EXPECT_FALSE (children->speakerView2->handle.active);
}

TEST_F (TamberEditor, DraggingAMicrophoneWritesItsSlotsParameters)
{
    openEditor();
    auto& view = *children->speakerView1;
    const auto before2 = std::pair { parameter (TamberParameterIds::slots[1].micPosition), parameter (TamberParameterIds::slots[1].micDistance) };
    const auto position1 = parameter (TamberParameterIds::slots[0].micPosition);
    const auto distance1 = parameter (TamberParameterIds::slots[0].micDistance);

    // Right and down: further out on the cone, and closer.
    EditorTest::drag (view.handle, view.handle.getLocalBounds().getCentre().toFloat(), { { 30.0f, 40.0f } });
    // The drag moves right and down, which raises the position and lowers the distance; the wait
    // ends once the distance parameter has moved.
    EditorTest::runMessagesUntil ([&] { return parameter (TamberParameterIds::slots[0].micDistance) != distance1; });

    EXPECT_GT (parameter (TamberParameterIds::slots[0].micPosition), position1);
    EXPECT_LT (parameter (TamberParameterIds::slots[0].micDistance), distance1);
    EXPECT_NEAR (parameter (TamberParameterIds::slots[0].micPosition), view.positionSlider.getValue(), 1e-6);
    EXPECT_NEAR (parameter (TamberParameterIds::slots[0].micDistance), view.distanceSlider.getValue(), 1e-6);
    // Slot 2's microphone parameters must stay exactly as they were before the drag.
    EXPECT_EQ (std::pair (parameter (TamberParameterIds::slots[1].micPosition), parameter (TamberParameterIds::slots[1].micDistance)), before2);

    // And the handle follows a parameter set by the host.
    setParameter (TamberParameterIds::slots[0].micDistance, 0.0f);
    // Distance 0 and position 1 in a 157 by 250 view give the closest, right-edge handle, the same
    // bounds the speaker view's own tests expect.
    setParameter (TamberParameterIds::slots[0].micPosition, 1.0f);
    EditorTest::runMessagesFor (20);
    EXPECT_EQ (view.handle.getBounds(), juce::Rectangle<int> (144, 125, 24, 113));
}

/** Plays a unit impulse through the processor and returns the output's peak
    position, after giving the convolutions' loader threads time. */
int impulsePeak (TamberAudioProcessor& processor)
{
    // The block is longer than every spike position used here (100 and 300), so the peak falls
    // inside the measured block.
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Silent blocks let a new response finish loading and fading in.
    for (int i = 0; i < 8; ++i)
    {
        // Eight silent blocks give a new response time to load and fade in before the impulse is
        // played.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    buffer.clear();
    // A unit impulse at sample 0 of the left channel; the output then reproduces the active
    // response, so the index of its largest absolute sample marks where that response peaks.
    buffer.setSample (0, 0, 1.0f);
    processor.processBlock (buffer, midi);

    const auto* samples = buffer.getReadPointer (0);
    return (int) (std::max_element (samples, samples + blockSize, [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - samples);
}

TEST_F (TamberEditor, ClickingAnImpulseRowMakesTheProcessorPlayThatFile)
{
    auto folder = EditorTest::makeEmptyFolder ("spikes");
    EditorTest::writeImpulseWav (folder.getChildFile ("spike100.wav"), 100, 400);
    EditorTest::writeImpulseWav (folder.getChildFile ("spike300.wav"), 300, 400);

    processor.parameters.state.setProperty (cabinet1FolderProperty, folder.getFullPathName(), nullptr);
    // Slot 1 is set to the custom choice so that its file list is the one shown and played.
    setParameter (TamberParameterIds::slots[0].impulse, (float) (impulseChoices.size() - 1));
    // Slot 2 is switched off so that its response cannot set the peak.
    setParameter (TamberParameterIds::slots[1].active, 0.0f);
    // The processor is prepared before impulsePeak calls processBlock.
    processor.prepareToPlay (48000.0, 512);

    openEditor();
    auto& view = *children->impulseSelectView1;
    ASSERT_TRUE (view.isVisible());
    auto* listBox = EditorTest::childrenOfType<juce::ListBox> (view).front();

    const std::pair<juce::String, int> choices[] = { { "spike300.wav", 300 }, { "spike100.wav", 100 } };

    for (const auto& [name, peak] : choices)
    {
        // The list's row order is not relied on, so the row is picked by its name.
        const auto row = view.getNameForRow (0) == name ? 0 : 1;
        EditorTest::clickRow (*listBox, row);
        // The click must write the file's full path into the slot's state property.
        EXPECT_EQ (processor.parameters.state[cabinet1FileProperty].toString(), folder.getChildFile (name).getFullPathName());

        // Polls for up to 5000 ms, running nine blocks per check, until the loader has switched to
        // the new response.
        const auto playing = EditorTest::runMessagesUntil ([&] { return impulsePeak (processor) == peak; }, 5000);
        EXPECT_TRUE (playing) << name;
    }

    processor.releaseResources();
}

TEST_F (TamberEditor, ASlotWhoseFileIsMissingOnRestoreSaysSoAndPlaysItOnceItIsBack)
{
    auto folder = EditorTest::makeEmptyFolder ("moved");
    const auto file = folder.getChildFile ("spike300.wav");
    const auto away = folder.getSiblingFile ("spike300-away.wav");
    EditorTest::writeImpulseWav (file, 300, 400);

    setParameter (TamberParameterIds::slots[0].impulse, (float) (impulseChoices.size() - 1));
    setParameter (TamberParameterIds::slots[1].active, 0.0f);
    processor.prepareToPlay (48000.0, 512);
    const auto playedBefore = impulsePeak (processor);
    // The starting response must not peak at 300, so a later peak at 300 can only come from the
    // restored file.
    ASSERT_NE (playedBefore, 300);

    const auto session = stateWith (processor, [&] (juce::ValueTree& t) {
        t.setProperty (cabinet1FolderProperty, folder.getFullPathName(), nullptr);
        t.setProperty (cabinet1FileProperty, file.getFullPathName(), nullptr);
    });

    // The session is opened while its file is moved away.
    ASSERT_TRUE (file.moveFileTo (away));
    // The restore runs while the file is away, so the slot cannot load it.
    processor.setStateInformation (session.getData(), (int) session.getSize());
    openEditor();
    auto* label = EditorTest::childrenOfType<juce::Label> (*children->impulseSelectView1).front();

    // The label shows the stored name with a missing marker, and the previous response keeps
    // playing.
    EXPECT_EQ (label->getText(), juce::String ("spike300.wav (missing)"));
    EXPECT_EQ (impulsePeak (processor), playedBefore);

    // The session keeps naming the file...
    juce::MemoryBlock saved;
    // Saving after the failed load must keep the stored path rather than drop it.
    processor.getStateInformation (saved);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getStringAttribute (cabinet1FileProperty), file.getFullPathName());

    // ...so once the file is back, the session opened again plays it.
    closeEditor();
    // The editor is closed before the file returns, so the next open reads the restored state
    // afresh.
    ASSERT_TRUE (away.moveFileTo (file));
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    openEditor();
    label = EditorTest::childrenOfType<juce::Label> (*children->impulseSelectView1).front();

    EXPECT_EQ (label->getText(), juce::String ("spike300.wav"));
    // Once the file is back, the same saved state makes the slot play it, with the peak at 300.
    EXPECT_TRUE (EditorTest::runMessagesUntil ([&] { return impulsePeak (processor) == 300; }, 5000));
    processor.releaseResources();
}

TEST_F (TamberEditor, OpensAndClosesManyTimesAgainstOneProcessor)
{
    constexpr int rounds = 25;

    // Without a primary display, as on a headless machine, the editor is never put on the desktop.
    const auto hasDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;

    for (int i = 0; i < rounds; ++i)
    {
        openEditor();
        EditorTest::render (*editor);

        // Every other round in a window of its own, as a host shows it.
        const auto onScreen = hasDisplay && i % 2 == 0;

        // Even rounds give the editor its own window and let it settle for 20 ms before the queued
        // work starts.
        if (onScreen)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            EditorTest::runMessagesFor (20);
        }

        // Work that leaves callbacks queued or registered behind the editor.
        std::thread host ([&] { setParameter (TamberParameterIds::slots[0].active, (float) (i % 2)); });
        // The host change, the click and the asynchronous slider set all leave callbacks queued
        // when the editor closes; the 5 ms pump after closeEditor runs them with the editor gone.
        host.join();
        children->resizeButton->triggerClick();
        children->speakerView2->positionSlider.setValue (0.5 + 0.01 * i, juce::sendNotificationAsync);

        if (onScreen)
            editor->removeFromDesktop();

        closeEditor();
        EditorTest::runMessagesFor (5);
    }

    // With no editor open, everything the editors listened to still works.
    setParameter (TamberParameterIds::slots[0].active, 1.0f);
    // After all rounds, parameter changes from both threads and a full restore run with no editor
    // open. At the end no editor is registered with the processor.
    setParameter (TamberParameterIds::slots[1].active, 0.0f);
    std::thread host ([&] { setParameter (TamberParameterIds::slots[1].active, 1.0f); });
    host.join();
    auto block = stateWith (processor, [] (juce::ValueTree&) {});
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EditorTest::runMessagesFor (50);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
} // namespace
