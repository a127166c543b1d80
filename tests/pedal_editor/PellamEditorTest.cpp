// The pedal's window against a real processor, opened the way a host opens
// it: layout and captions, the controls bound to their parameters (from the
// window, from the message thread and from a host thread), state restores,
// the update notice, the interface-scale property, and many openings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include <PedalData.h>

#include <pedal/AmplifierToggleButton.h>
#include <pedal/ImageRotary.h>
#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamAudioProcessorEditor.h>
#include <pedal/PellamParameterIds.h>
#include <kit/gui/VersionStatusScreen.h>

#include "LoopbackHttpServer.h"
#include "PedalEditorTestSupport.h"

using namespace PedalEditorTest;

namespace
{
constexpr int editorWidth = 297;
constexpr int editorHeight = 540;

// Keeps every processor's version check on this machine: nothing listens here.
constexpr const char* offlineServiceRoot = "http://127.0.0.1:9";
constexpr const char* serviceRootVariable = "HALVORN_SERVICE_ROOT";

juce::Image decode (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

/** The editor as a host holds it, with its children found by type. */
struct Window
{
    explicit Window (PellamAudioProcessor& p)
        : processor (p), editor (p.createEditorIfNeeded())
    {
        for (auto* child : editor->getChildren())
        {
            if (auto* s = dynamic_cast<AmplifierToggleButton*> (child))
                footswitch = s;
            if (auto* k = dynamic_cast<ImageRotary*> (child))
                knob = k;
            if (auto* b = dynamic_cast<juce::ComboBox*> (child))
                oversamplingBox = b;
            if (auto* n = dynamic_cast<VersionStatusScreen*> (child))
                notice = n;
            if (auto* l = dynamic_cast<juce::Label*> (child))
                (versionLabel == nullptr ? versionLabel : oversamplingLabel) = l;
        }
    }

    ~Window()
    {
        // A host tells the processor before it deletes the window.
        processor.editorBeingDeleted (editor.get());
    }

    /** The window's own drawing (the pedal picture), without its children. */
    juce::Image background() const
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }

    PellamAudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AmplifierToggleButton* footswitch = nullptr;
    ImageRotary* knob = nullptr;
    juce::ComboBox* oversamplingBox = nullptr;
    VersionStatusScreen* notice = nullptr;
    juce::Label* versionLabel = nullptr;
    juce::Label* oversamplingLabel = nullptr;
};

class PellamEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv (serviceRootVariable, offlineServiceRoot, 1);
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float raw (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    void setOnMessageThread (const char* id, float plainValue)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    // Automation as a host sends it: from a thread of its own.
    void setFromHostThread (const char* id, float plainValue)
    {
        auto& p = parameter (id);
        std::thread ([&p, plainValue] { p.setValueNotifyingHost (p.convertTo0to1 (plainValue)); }).join();
    }

    struct Shown
    {
        bool pedalOn, knobOn, switchOn;
    };

    // The product's own pictures, decoded once for the whole program.
    struct Pictures
    {
        juce::Image pedalOn = decode (PedalData::pellam_background_active_png, PedalData::pellam_background_active_pngSize);
        juce::Image pedalOff = decode (PedalData::pellam_background_bypass_png, PedalData::pellam_background_bypass_pngSize);
        juce::Image switchOn = decode (PedalData::bypass_switch_active_png, PedalData::bypass_switch_active_pngSize);
        juce::Image switchOff = decode (PedalData::bypass_switch_bypassed_png, PedalData::bypass_switch_bypassed_pngSize);
        FilmStrip knobOn, knobOff;

        Pictures()
        {
            knobOn.setImage (decode (PedalData::gain_active_jpg, PedalData::gain_active_jpgSize));
            knobOff.setImage (decode (PedalData::gain_bypass_jpg, PedalData::gain_bypass_jpgSize));
        }
    };

    static const Pictures& pictures()
    {
        static const Pictures p;
        return p;
    }

    /** Which of the two pictures the pedal, the knob and the switch show: the
        one each drawing is closer to. */
    static Shown shown (Window& w)
    {
        const auto& p = pictures();
        const auto backgroundColour = w.editor->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        const auto background = w.background();
        const auto pedalOn = meanDifference (background, drawFitted (p.pedalOn, editorWidth, editorHeight, backgroundColour))
            < meanDifference (background, drawFitted (p.pedalOff, editorWidth, editorHeight, backgroundColour));

        const auto frame = w.knob->getFrameIndex();
        const auto knob = render (*w.knob);
        const auto kw = w.knob->getWidth(), kh = w.knob->getHeight();
        const auto knobOn = meanDifference (knob, drawFitted (p.knobOn.getFrame (frame), kw, kh, {}))
            < meanDifference (knob, drawFitted (p.knobOff.getFrame (frame), kw, kh, {}));

        const auto footswitch = render (*w.footswitch);
        const auto sw = w.footswitch->getWidth(), sh = w.footswitch->getHeight();
        const auto switchOn = meanDifference (footswitch, drawFitted (p.switchOn, sw, sh, {}))
            < meanDifference (footswitch, drawFitted (p.switchOff, sw, sh, {}));

        return { pedalOn, knobOn, switchOn };
    }

    void expectShowsPedal (Window& w, bool on)
    {
        const auto s = shown (w);
        EXPECT_EQ (w.footswitch->getToggleState(), on);
        EXPECT_EQ (w.knob->useFirstStrip, on);
        EXPECT_EQ (s.pedalOn, on) << "pedal picture";
        EXPECT_EQ (s.knobOn, on) << "knob strip";
        EXPECT_EQ (s.switchOn, on) << "footswitch picture";
    }

    std::unique_ptr<PellamAudioProcessor> processor = std::make_unique<PellamAudioProcessor>();
};
} // namespace

//==============================================================================
TEST_F (PellamEditorTest, FixedPedalWindowWithItsControlsInPlace)
{
    Window w (*processor);
    auto& editor = *w.editor;

    EXPECT_NE (dynamic_cast<PellamAudioProcessorEditor*> (&editor), nullptr);
    EXPECT_EQ (editor.getWidth(), editorWidth);
    EXPECT_EQ (editor.getHeight(), editorHeight);
    EXPECT_FALSE (editor.isResizable());

    // Back to front; the notice lies over everything.
    ASSERT_EQ (editor.getNumChildComponents(), 6);
    EXPECT_EQ (editor.getChildComponent (0), w.footswitch);
    EXPECT_EQ (editor.getChildComponent (1), w.knob);
    EXPECT_EQ (editor.getChildComponent (2), w.versionLabel);
    EXPECT_EQ (editor.getChildComponent (3), w.oversamplingLabel);
    EXPECT_EQ (editor.getChildComponent (4), w.oversamplingBox);
    EXPECT_EQ (editor.getChildComponent (5), w.notice);

    const struct
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    } layout[] = {
        { w.notice, { 0, 0, 297, 540 } },
        { w.versionLabel, { 0, 485, 297, 50 } },
        { w.oversamplingLabel, { 0, 5, 297, 20 } },
        { w.oversamplingBox, { 118, 30, 60, 20 } },
        { w.knob, { 75, 126, 150, 140 } },
        { w.footswitch, { 115, 370, 65, 70 } },
    };

    for (const auto& l : layout)
        EXPECT_EQ (l.child->getBounds(), l.bounds) << l.child->getName();

    EXPECT_EQ (w.versionLabel->getText(), juce::String ("Developed by Halvorn\nVersion: 1.0.0"));
    EXPECT_EQ (w.oversamplingLabel->getText(), juce::String ("Oversampling"));
    EXPECT_EQ (w.versionLabel->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (w.footswitch->isVisible());
    EXPECT_TRUE (w.knob->isVisible());
    EXPECT_TRUE (w.oversamplingBox->isVisible());
    EXPECT_FALSE (w.notice->isVisible());

    // Straight from the factory: pedal on, knob at noon.
    expectShowsPedal (w, true);
    EXPECT_EQ (w.knob->getFrameIndex(), 50);
}

TEST_F (PellamEditorTest, PedalPictureKnobStripAndSwitchFollowPedalActive)
{
    Window w (*processor);
    expectShowsPedal (w, true);

    // From the window: a click on the footswitch turns the pedal off.
    w.footswitch->triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return raw (PellamParameterIds::pedalActive) < 0.5f; }));
    expectShowsPedal (w, false);

    // From the host's automation thread: the window follows on the message thread.
    setFromHostThread (PellamParameterIds::pedalActive, 1.0f);
    ASSERT_TRUE (runMessagesUntil ([&] { return w.footswitch->getToggleState(); }));
    expectShowsPedal (w, true);

    setFromHostThread (PellamParameterIds::pedalActive, 0.0f);
    ASSERT_TRUE (runMessagesUntil ([&] { return ! w.footswitch->getToggleState(); }));
    expectShowsPedal (w, false);

    // Hover and press reach the same callback and must not flip anything.
    w.footswitch->setState (juce::Button::buttonOver);
    w.footswitch->setState (juce::Button::buttonDown);
    w.footswitch->setState (juce::Button::buttonNormal);
    expectShowsPedal (w, false);

    // On the message thread the change is immediate.
    setOnMessageThread (PellamParameterIds::pedalActive, 1.0f);
    expectShowsPedal (w, true);
}

TEST_F (PellamEditorTest, OpenedWhileBypassedShowsEveryBypassPicture)
{
    setOnMessageThread (PellamParameterIds::pedalActive, 0.0f);
    Window w (*processor);
    expectShowsPedal (w, false);
}

TEST_F (PellamEditorTest, KnobIsBoundToTheGainAndShowsTwoDecimals)
{
    Window w (*processor);
    auto& knob = *w.knob;

    EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (knob.getDoubleClickReturnValue(), 0.5);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), juce::String ("0.50"));

    // The attachment brings the parameter's own text function; the knob's
    // two decimals must still win, since the bubble shows this text.
    setFromHostThread (PellamParameterIds::pellamGain, 0.73f);
    ASSERT_TRUE (runMessagesUntil ([&] { return std::abs (knob.getValue() - 0.73) < 1e-6; }));
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), juce::String ("0.73"));
    EXPECT_EQ (knob.getFrameIndex(), 72);

    const struct
    {
        float gain;
        int frame;
    } frames[] = { { 0.0f, 0 }, { 0.25f, 25 }, { 0.5f, 50 }, { 1.0f, 99 } };
    for (const auto& f : frames)
    {
        setOnMessageThread (PellamParameterIds::pellamGain, f.gain);
        EXPECT_EQ (knob.getFrameIndex(), f.frame) << f.gain;
    }

    // Turning the knob writes the gain.
    knob.setValue (0.3, juce::sendNotificationSync);
    EXPECT_NEAR (raw (PellamParameterIds::pellamGain), 0.3f, 1e-6f);
}

TEST_F (PellamEditorTest, DraggingTheKnobShowsItsValueInABubble)
{
    if (! hasDisplay())
        GTEST_SKIP() << "the value bubble is a desktop window; no display here";

    Window w (*processor);
    auto& knob = *w.knob;
    w.editor->addToDesktop (0);
    w.editor->setVisible (true);

    const juce::Point<float> centre (75.0f, 70.0f);
    knob.mouseDown (mouseEvent (knob, centre, centre));
    knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, -40.0f), centre));

    auto* bubble = knob.getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    EXPECT_TRUE (bubble->isOnDesktop());                    // not clipped by the plug-in window
    EXPECT_GT (raw (PellamParameterIds::pellamGain), 0.5f); // dragging up turns the gain up
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), juce::String (knob.getValue(), 2));

    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, -40.0f), centre));
    w.editor->removeFromDesktop();
}

TEST_F (PellamEditorTest, OversamplingBoxOffersTheFourFactors)
{
    Window w (*processor);
    auto& box = *w.oversamplingBox;

    // A heading, then the four factors; the heading is not a choice.
    ASSERT_EQ (box.getNumItems(), 4);
    juce::PopupMenu::MenuItemIterator items (*box.getRootMenu());
    ASSERT_TRUE (items.next());
    EXPECT_TRUE (items.getItem().isSectionHeader);
    EXPECT_EQ (items.getItem().text, juce::String ("Oversampling"));

    EXPECT_EQ (box.getTooltip(), juce::String ("Oversampling"));
    EXPECT_EQ (box.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff0a0a0a));
    EXPECT_EQ (box.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff000000));

    // The default choice, x2, is shown at opening.
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), juce::String ("x2"));

    const char* const texts[] = { "x1", "x2", "x4", "x8" };

    for (int index = 0; index < 4; ++index)
    {
        SCOPED_TRACE (texts[index]);
        EXPECT_EQ (box.getItemText (index), juce::String (texts[index]));
        EXPECT_EQ (box.getItemId (index), index + 1);

        // Chosen in the box: the parameter takes that choice.
        box.setSelectedId (index + 1, juce::sendNotificationSync);
        EXPECT_EQ (raw (PellamParameterIds::oversampling), (float) index);
    }

    // Set by the host: the box follows.
    for (int index = 3; index >= 0; --index)
    {
        SCOPED_TRACE (texts[index]);
        setFromHostThread (PellamParameterIds::oversampling, (float) index);
        ASSERT_TRUE (runMessagesUntil ([&] { return box.getSelectedId() == index + 1; }));
        EXPECT_EQ (box.getText(), juce::String (texts[index]));
    }
}

TEST_F (PellamEditorTest, ChoosingX8RebuildsTheOversamplerInTheNextBlock)
{
    Window w (*processor);
    processor->prepareToPlay (48000.0, 64);

    w.oversamplingBox->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (raw (PellamParameterIds::oversampling), 3.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    EXPECT_EQ (processor->oversamplingOrder, 3);
    EXPECT_EQ (processor->oversampling->getOversamplingFactor(), 8u);
}

//==============================================================================
TEST_F (PellamEditorTest, EveryOpeningWritesInterfaceScaleOne)
{
    const juce::Identifier scale ("interface_scale");
    auto& state = processor->parameters.state;

    // Whatever a session left there, and also when there is nothing.
    const juce::var before[] = { juce::var(), 0, 2, 1, "Large" };

    // The declared parameter of the same name is a different thing and keeps its value.
    setOnMessageThread (PellamParameterIds::interfaceScale, 2.0f);

    for (const auto& value : before)
    {
        SCOPED_TRACE (value.toString());

        if (value.isVoid())
            state.removeProperty (scale, nullptr);
        else
            state.setProperty (scale, value, nullptr);

        Window w (*processor);
        EXPECT_TRUE (state.getProperty (scale).isInt());
        EXPECT_EQ ((int) state.getProperty (scale), 1);

        EXPECT_EQ (raw (PellamParameterIds::interfaceScale), 2.0f);
    }
}

TEST_F (PellamEditorTest, RestoredStateReachesTheWindowWithoutRewritingTheScale)
{
    // A session saved with the pedal bypassed, gain low, x8 and a large scale.
    juce::MemoryBlock saved;
    {
        PellamAudioProcessor other;
        auto set = [&] (const char* id, float v) { auto* p = other.parameters.getParameter (id); p->setValueNotifyingHost (p->convertTo0to1 (v)); };
        set (PellamParameterIds::pedalActive, 0.0f);
        set (PellamParameterIds::pellamGain, 0.25f);
        set (PellamParameterIds::oversampling, 3.0f);
        other.parameters.state.setProperty ("interface_scale", 2, nullptr);
        other.getStateInformation (saved);
    }

    Window w (*processor);
    expectShowsPedal (w, true);

    // Hosts restore from their own thread.
    std::thread ([&] { processor->setStateInformation (saved.getData(), (int) saved.getSize()); }).join();

    ASSERT_TRUE (runMessagesUntil ([&] { return ! w.footswitch->getToggleState() && w.oversamplingBox->getSelectedId() == 4; }));
    expectShowsPedal (w, false);
    EXPECT_NEAR (w.knob->getValue(), 0.25, 1e-6);
    EXPECT_EQ (w.knob->getFrameIndex(), 25);
    EXPECT_EQ (w.oversamplingBox->getText(), juce::String ("x8"));

    // The open window follows the restored tree and leaves its scale alone.
    runMessagesFor (50);
    EXPECT_EQ ((int) processor->parameters.state.getProperty ("interface_scale"), 2);

    // The window is still bound after the tree was replaced.
    w.footswitch->triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return raw (PellamParameterIds::pedalActive) > 0.5f; }));
    expectShowsPedal (w, true);
}

TEST_F (PellamEditorTest, OpensAndClosesManyTimesAgainstOneProcessor)
{
    constexpr int openings = 30;

    for (int i = 0; i < openings; ++i)
    {
        SCOPED_TRACE (i);
        {
            Window w (*processor);
            ASSERT_NE (w.footswitch, nullptr);
            EXPECT_EQ (processor->getActiveEditor(), w.editor.get());

            // Only this window's notice listens to the version check.
            EXPECT_EQ (processor->versionStatus.listeners.size(), 1u);

            // Each window starts in step with what the previous one left.
            const auto wasOn = (i % 2) == 0;
            EXPECT_EQ (w.footswitch->getToggleState(), wasOn);
            EXPECT_EQ (w.knob->useFirstStrip, wasOn);
            w.footswitch->triggerClick();
            ASSERT_TRUE (runMessagesUntil ([&] { return (raw (PellamParameterIds::pedalActive) > 0.5f) != wasOn; }));

            // Automation sent just before the window goes is still pending
            // when it closes; it must not reach the deleted controls.
            setFromHostThread (PellamParameterIds::pellamGain, (float) i / openings);
        }

        EXPECT_EQ (processor->getActiveEditor(), nullptr);
        EXPECT_TRUE (processor->versionStatus.listeners.empty());
        runMessagesFor (5);
    }

    // With no window open, host changes and restores touch nothing of one.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    std::thread ([&] {
        parameter (PellamParameterIds::pedalActive).setValueNotifyingHost (1.0f);
        processor->setStateInformation (saved.getData(), (int) saved.getSize());
    }).join();
    runMessagesFor (50);

    Window last (*processor);
    EXPECT_EQ ((int) processor->parameters.state.getProperty ("interface_scale"), 1);
}

//==============================================================================
class PellamEditorNoticeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ::setenv ("no_proxy", "127.0.0.1,localhost", 1); }

    // The processor asks this test's server; the address is taken when the
    // processor is built, so the variable can go back at once.
    std::unique_ptr<PellamAudioProcessor> makeProcessor()
    {
        ::setenv (serviceRootVariable, server.getRoot().c_str(), 1);
        auto p = std::make_unique<PellamAudioProcessor>();
        ::setenv (serviceRootVariable, offlineServiceRoot, 1);
        return p;
    }

    static bool answered (PellamAudioProcessor& p) { return p.versionStatus.latestVersion.isNotEmpty(); }

    LoopbackHttpServer server;
};

TEST_F (PellamEditorNoticeTest, ShownAtOpeningOnlyAfterADifferingReply)
{
    const struct
    {
        const char* reply;
        bool shown;
    } cases[] = {
        { R"({"version_string":"1.0.1"})", true },
        { R"({"version_string":"1.0.0"})", false },
        { "<html>Service unavailable</html>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        server.setReply (LoopbackHttpServer::reply (200, c.reply));

        auto processor = makeProcessor();
        ASSERT_TRUE (runMessagesUntil ([&] { return answered (*processor); }, 5000));

        // Opened after the reply: no timer tick or message needed.
        Window w (*processor);
        EXPECT_EQ (w.notice->isVisible(), c.shown);
        EXPECT_EQ (w.editor->getChildComponent (w.editor->getNumChildComponents() - 1), w.notice);
        EXPECT_EQ (w.notice->getBounds(), w.editor->getLocalBounds());

        runMessagesFor (50);
        EXPECT_EQ (w.notice->isVisible(), c.shown);
    }
}

TEST_F (PellamEditorNoticeTest, OpenedBeforeTheReplyWaitsHiddenThenShows)
{
    server.setReply (LoopbackHttpServer::reply (200, R"({"version_string":"1.0.1"})"));
    server.holdReplies();

    auto processor = makeProcessor();
    ASSERT_TRUE (server.waitForRequest (5000));

    Window w (*processor);
    runMessagesFor (50);
    EXPECT_FALSE (w.notice->isVisible());

    server.releaseReplies();
    EXPECT_TRUE (runMessagesUntil ([&] { return w.notice->isVisible(); }, 5000));
    EXPECT_EQ (processor->versionStatus.latestVersion, juce::String ("1.0.1"));
}
