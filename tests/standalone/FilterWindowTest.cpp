// The standalone main window and its settings dialog, on the test run's
// virtual display: placement, the muting notice, the settings button and
// dialog, the editor's scale, and the size limits of a resizable editor.
#include "StandaloneTestSupport.h"

#include <standalone/MyStandaloneFilterWindow.h>

#include <gtest/gtest.h>

using juce::MyStandaloneFilterWindow;
using juce::MyStandalonePluginHolder;
using MainContent = MyStandaloneFilterWindow::MainContentComponent;

namespace
{
// Both strings must match the dialog title and notice label exactly.
constexpr const char* settingsDialogTitle = "Audio/MIDI Settings";
constexpr const char* noticeText = "Audio input is muted to avoid feedback loop";

const juce::Array<MyStandalonePluginHolder::PluginInOuts> programChannels {
    MyStandalonePluginHolder::PluginInOuts { 1, 2 },
    MyStandalonePluginHolder::PluginInOuts { 1, 1 },
    MyStandalonePluginHolder::PluginInOuts { 2, 2 }
};

// Each test gets a fresh, empty PropertySet, so the saved position and mute switch are unset
// unless a test writes them. Every test is skipped without a display.
class FilterWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! StandaloneTest::hasDisplay())
            GTEST_SKIP() << "needs a display";
    }

    // Loops because more than one dialog may be left; findDialog returning nullptr ends the loop.
    void TearDown() override
    {
        // A dialog left open by a failed test must not leak into the next one.
        while (auto* dialog = StandaloneTest::findDialog (settingsDialogTitle))
            delete dialog;
    }

    std::unique_ptr<MyStandaloneFilterWindow> openWindow()
    {
        // Windows use the fixture's settings, so a window closed earlier in a test leaves its
        // saved position and mute switch for the next one.
        auto window = std::make_unique<MyStandaloneFilterWindow> ("Tamber Stack 88 - Core",
                                                                  juce::Colours::black,
                                                                  &settings, false,
                                                                  juce::String(), nullptr,
                                                                  programChannels);
        window->setVisible (true);

        // The mute switch read from the settings reaches its listeners asynchronously.
        StandaloneTest::runMessagesFor (100);
        return window;
    }

    // Uses EXPECT rather than ASSERT, because ASSERT only works in functions that return void.
    static MainContent& contentOf (MyStandaloneFilterWindow& window)
    {
        auto* content = window.getMainContentComponent();
        EXPECT_NE (content, nullptr);
        return *content;
    }

    // userArea is the part of the primary display that windows may use.
    static juce::Rectangle<int> primaryUserArea()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    /** Whether a window of that size can sit at a margin from the screen's
        top-left corner without being pushed back onto the screen. */
    static bool windowFitsWithMargin (int width, int height)
    {
        // The margin covers the (40, 20) offset of the "inside" position used below.
        constexpr int margin = 40;
        const auto area = primaryUserArea();
        return width + margin <= area.getWidth() && height + margin <= area.getHeight();
    }

    /** Presses the left mouse button over the component, through the window's
        native peer, the way the user's click arrives. */
    static void pressMouseOn (juce::Component& component, juce::ComponentPeer& peer)
    {
        // handleMouseEvent takes positions relative to the peer's top-level component, so the
        // component's centre is converted into those coordinates.
        const auto centre = peer.getComponent().getLocalPoint (&component, component.getLocalBounds().getCentre());
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre.toFloat(),
                               juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    juce::PropertySet settings;
};

// Looks only at direct children and returns the first one of that type, or nullptr.
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            return typed;

    return nullptr;
}

/** Checks everything the muting notice changes: the notice itself, the
    editor below it, the settings button beside it and the content's height. */
void expectNoticeShown (MyStandaloneFilterWindow& window, bool shown)
{
    auto& content = *window.getMainContentComponent();
    const auto& notice = content.getNotificationArea();
    const auto editorArea = content.getEditorArea();
    // The notice takes the top rows, so the editor starts at y 30 when it is shown and at 0 when
    // it is not. The content is the editor's height plus that amount.
    const auto noticeHeight = shown ? MainContent::notificationHeight : 0;

    EXPECT_EQ (content.isShowingNotification(), shown);
    EXPECT_EQ (notice.isVisible(), shown);
    EXPECT_EQ (editorArea.getY(), noticeHeight);
    EXPECT_EQ (content.getHeight(), editorArea.getHeight() + noticeHeight);
    EXPECT_EQ (content.getWidth(), editorArea.getWidth());

    if (shown)
    {
        EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (0, 0, content.getWidth(), 30));
        EXPECT_EQ (notice.getNotificationLabel().getText(), noticeText);
    }

    // The settings button is 30 by 30, 35 from the right edge. Its top is at 35 under the notice
    // and at 5 without it.
    EXPECT_EQ (window.getSettingsButton().getBounds(),
               juce::Rectangle<int> (window.getWidth() - 35, shown ? 35 : 5, 30, 30));
}
} // namespace

//==============================================================================
TEST_F (FilterWindowTest, OpensWhereItWasLastClosedKeptOnTheDisplayOrCentred)
{
    // The window's size does not depend on its position; measure it once.
    int width = 0, height = 0;
    {
        // The window is destroyed at the end of this block, which also saves its position into
        // settings.
        auto window = openWindow();
        width = window->getWidth();
        height = window->getHeight();
    }

    const auto area = primaryUserArea();

    if (! windowFitsWithMargin (width, height))
        GTEST_SKIP() << "needs a screen larger than the window (the test script's is 1280 x 800)";

    // jmax keeps a window that is wider than the area at its left edge. For example, with the area
    // at x 0 and 1280 wide and a window 600 wide, rightmost is 680.
    const juce::Point<int> centred { area.getCentreX() - width / 2, area.getCentreY() - height / 2 };
    const auto rightmost = juce::jmax (area.getX(), area.getRight() - width);
    const auto lowest = juce::jmax (area.getY(), area.getBottom() - height);
    const juce::Point<int> inside { area.getX() + 40, area.getY() + 20 };

    struct Case
    {
        const char* what;
        juce::var x, y;
        juce::Point<int> expected;
    };

    // -100 in either coordinate counts as unset and gives a centred window. A right edge 100 past
    // the display is pulled back to rightmost with y kept, and (5000, 5000) is clamped on both
    // axes.
    const Case cases[] = {
        { "never saved", {}, {}, centred },
        { "x holds the unset value", -100, area.getY() + 10, centred },
        { "y holds the unset value", area.getX() + 10, -100, centred },
        { "saved inside the display", inside.x, inside.y, inside },
        { "right edge beyond the display", area.getRight() - width + 100, inside.y, { rightmost, inside.y } },
        { "far below and right of every display", 5000, 5000, { rightmost, lowest } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears the position the previous case's window saved when it closed.
        settings.clear();

        // A void x means neither key is written.
        if (! c.x.isVoid())
        {
            settings.setValue ("windowX", c.x);
            settings.setValue ("windowY", c.y);
        }

        auto window = openWindow();
        EXPECT_EQ (window->getPosition(), c.expected);
    }
}

TEST_F (FilterWindowTest, PositionIsSavedWhenTheWindowCloses)
{
    const auto area = primaryUserArea();
    // Odd offsets that none of the computed default positions produce.
    const juce::Point<int> moved { area.getX() + 31, area.getY() + 17 };

    {
        auto window = openWindow();

        if (! windowFitsWithMargin (window->getWidth(), window->getHeight()))
            GTEST_SKIP() << "needs a screen larger than the window (the test script's is 1280 x 800)";

        window->setTopLeftPosition (moved);
    }

    EXPECT_EQ (settings.getIntValue ("windowX"), moved.x);
    EXPECT_EQ (settings.getIntValue ("windowY"), moved.y);
    // The temporary window is destroyed at the end of the statement.
    EXPECT_EQ (openWindow()->getPosition(), moved);
}

TEST_F (FilterWindowTest, MutingNoticeSitsAboveTheEditorAndFollowsTheSwitch)
{
    // Runs from both starting states, so the notice is seen both appearing and disappearing.
    for (const auto startsMuted : { true, false })
    {
        SCOPED_TRACE (startsMuted ? "starts muted" : "starts unmuted");
        settings.clear();
        settings.setValue ("shouldMuteInput", startsMuted);

        auto window = openWindow();
        expectNoticeShown (*window, startsMuted);
        const auto heightAtStart = window->getHeight();

        // Listeners of the value are notified asynchronously, hence the message loop below.
        window->getPluginHolder()->shouldMuteInput = ! startsMuted;
        ASSERT_TRUE (StandaloneTest::runMessagesUntil ([&] { return contentOf (*window).isShowingNotification() != startsMuted; }));

        expectNoticeShown (*window, ! startsMuted);
        // The window grows or shrinks by exactly the notice's 30 pixels.
        EXPECT_EQ (window->getHeight() - heightAtStart, startsMuted ? -30 : 30);
    }
}

TEST_F (FilterWindowTest, WindowFollowsTheEditorsScale)
{
    auto window = openWindow();
    auto& content = contentOf (*window);
    auto* editor = content.getEditor();
    ASSERT_NE (editor, nullptr);

    // The editor keeps its logical size while the content scales it. The empty settings start
    // muted, so the notice stays shown at every scale.
    const auto logicalWidth = editor->getWidth();
    const auto logicalHeight = editor->getHeight();

    // Ends at 1.0, so the editor is left unscaled.
    for (const auto scale : { 1.25f, 0.75f, 1.0f })
    {
        SCOPED_TRACE (scale);
        editor->setScaleFactor (scale);

        EXPECT_EQ (editor->getWidth(), logicalWidth);
        EXPECT_NEAR (content.getWidth(), logicalWidth * scale, 1.0);
        EXPECT_NEAR (content.getHeight(), logicalHeight * scale + MainContent::notificationHeight, 1.0);
        EXPECT_EQ (window->getWidth(), content.getWidth());
        expectNoticeShown (*window, true);
    }
}

TEST_F (FilterWindowTest, ResizableEditorKeepsItsLimitsAndTheUndraggedEdgesStay)
{
    auto window = openWindow();
    auto* editor = contentOf (*window).getEditor();
    ASSERT_NE (editor, nullptr);

    // Limits of the editor itself; the window adds the muting notice above it.
    constexpr int minW = 200, minH = 150, maxW = 600, maxH = 500;
    constexpr int notice = MainContent::notificationHeight;
    editor->setResizeLimits (minW, minH, maxW, maxH);

    // An editor of 400 by 300 at (100, 100), with the notice above it.
    const juce::Rectangle<int> previous (100, 100, 400, 300 + notice);
    const juce::Rectangle<int> screen (0, 0, 5000, 5000);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> requested;
        bool top, left, bottom, right;
        juce::Rectangle<int> expected;
    };

    // Right edge out: left stays at 100 and the width is capped at 600. Left edge in: the right
    // edge stays at 500, and the width of 200 puts x at 300. Top edge down: the bottom stays at
    // 430 and the height is 180, so y is 250. Bottom edge down: the height is capped at 530.
    const Case cases[] = {
        { "right edge far out", { 100, 100, 2000, 330 }, false, false, false, true, { 100, 100, maxW, 300 + notice } },
        { "left edge far in", { 480, 100, 20, 330 }, false, true, false, false, { 500 - minW, 100, minW, 300 + notice } },
        { "top edge far down", { 100, 420, 400, 10 }, true, false, false, false, { 100, 430 - minH - notice, 400, minH + notice } },
        { "bottom edge far down", { 100, 100, 400, 3000 }, false, false, true, false, { 100, 100, 400, maxH + notice } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bounds = c.requested;
        // checkBounds changes bounds in place; the flags say which edges are being dragged.
        window->getConstrainer()->checkBounds (bounds, previous, screen, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ (bounds, c.expected);
    }
}

TEST_F (FilterWindowTest, SettingsButtonOpensTheDialogOnMouseDown)
{
    auto window = openWindow();
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);

    // Sends only the press; the dialog must already be open before any release.
    pressMouseOn (window->getSettingsButton(), *peer);

    // Open while the button is still held down: no release, no menu.
    auto* dialog = StandaloneTest::findDialog (settingsDialogTitle);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());

    // Releases the button, so the mouse source is not left pressed.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, {}, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

TEST_F (FilterWindowTest, SettingsDialogShowsAndSetsTheMuteSwitchAndClosesOnEscape)
{
    auto window = openWindow();
    auto& holder = *window->getPluginHolder();

    // The empty settings start muted, so the first opening shows a ticked switch and unticks it.
    // The second opening checks that the switch now shows unmuted.
    for (const auto expectMuted : { true, false })
    {
        SCOPED_TRACE (expectMuted ? "first opening" : "second opening");
        holder.showAudioSettingsDialog();

        auto* dialog = StandaloneTest::findDialog (settingsDialogTitle);
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_FALSE (dialog->isResizable());

        auto* content = dynamic_cast<MyStandalonePluginHolder::SettingsComponent*> (dialog->getContentComponent());
        ASSERT_NE (content, nullptr);
        auto* selector = findChild<juce::AudioDeviceSelectorComponent> (*content);
        auto* toggle = findChild<juce::ToggleButton> (*content);
        ASSERT_NE (selector, nullptr);
        ASSERT_NE (toggle, nullptr);

        // 500 wide; as tall as the selector plus one and a half rows for the switch.
        const auto item = selector->getItemHeight();
        EXPECT_EQ (content->getWidth(), 500);
        EXPECT_EQ (content->getHeight(), selector->getHeight() + item + item / 2);
        EXPECT_EQ (selector->getY(), item + item / 2);
        EXPECT_EQ (toggle->getButtonText(), "Mute audio input");
        EXPECT_EQ (toggle->getBounds(), juce::Rectangle<int> (175, item / 2, 300, item));

        auto* label = findChild<juce::Label> (*content);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), "Feedback Loop:");
        EXPECT_EQ (label->getAttachedComponent(), toggle);

        // The switch shows the holder's state each time the dialog opens.
        EXPECT_EQ (toggle->getToggleState(), expectMuted);

        if (expectMuted)
        {
            // Unticking lifts the muting, and the notice goes while the dialog is open.
            toggle->triggerClick();
            ASSERT_TRUE (StandaloneTest::runMessagesUntil ([&] { return ! contentOf (*window).isShowingNotification(); }));
            EXPECT_FALSE ((bool) holder.shouldMuteInput.getValue());
            EXPECT_NE (StandaloneTest::findDialog (settingsDialogTitle), nullptr);
        }

        // The key press goes through the dialog's peer, like a user's key. The dialog closes
        // asynchronously, so the test waits for it.
        dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (StandaloneTest::runMessagesUntil ([] { return StandaloneTest::findDialog (settingsDialogTitle) == nullptr; }));

        // Closing keeps what was changed.
        EXPECT_FALSE ((bool) holder.shouldMuteInput.getValue());
    }
}

TEST_F (FilterWindowTest, ClosingTheWindowClosesAnOpenSettingsDialogFirst)
{
    auto window = openWindow();
    window->getPluginHolder()->showAudioSettingsDialog();
    ASSERT_NE (StandaloneTest::findDialog (settingsDialogTitle), nullptr);

    // The dialog works on the holder's device manager; it must not outlive it.
    window = nullptr;
    EXPECT_EQ (StandaloneTest::findDialog (settingsDialogTitle), nullptr);
    // No modal component may remain, since the dialog was modal.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
