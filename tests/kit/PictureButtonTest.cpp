// Picture buttons, checked on what they draw and how they answer the mouse.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <kit/gui/SimpleImageButton.h>

#include "KitTestSupport.h"

namespace
{
using KitTest::snapshot;

constexpr juce::uint8 opaque = 0xff;

/** A button whose picture is a fully opaque square (or any given picture), so
    the drawn area can be read straight off the alpha channel. */
struct PlainPictureButton final : SimpleImageButton
{
    explicit PlainPictureButton (juce::Image picture) { image = std::move (picture); }

    static juce::Image solidSquare()
    {
        juce::Image square (juce::Image::ARGB, 96, 96, false);
        square.clear (square.getBounds(), juce::Colour (0xfff9f5ee));
        return square;
    }
};

/** The smallest rectangle holding every pixel at least half opaque. */
juce::Rectangle<int> drawnArea (const juce::Image& image)
{
    juce::Rectangle<int> area;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= opaque / 2)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

    return area;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

struct AreaCase
{
    int width, height;
    juce::Rectangle<int> idle, underMouse;
};

// A square picture is fitted and centred: one pixel in from every side while
// idle, the full height under the mouse.
const AreaCase areaCases[] = {
    { 30, 30, { 1, 1, 28, 28 }, { 0, 0, 30, 30 } },
    { 60, 30, { 16, 1, 28, 28 }, { 15, 0, 30, 30 } },
};

TEST (PictureButton, IdlePictureIsInsetByOnePixelAndFitsCentred)
{
    for (const auto& c : areaCases)
    {
        PlainPictureButton button (PlainPictureButton::solidSquare());
        button.setSize (c.width, c.height);

        const auto image = snapshot (button);
        EXPECT_EQ (drawnArea (image), c.idle) << c.width << " x " << c.height;

        // Inside the area the picture is drawn at full strength.
        EXPECT_EQ (image.getPixelAt (c.idle.getX(), c.idle.getY()).getAlpha(), opaque);
        EXPECT_EQ (image.getPixelAt (c.idle.getRight() - 1, c.idle.getBottom() - 1).getAlpha(), opaque);
    }
}

TEST (PictureButton, PictureGrowsByOnePixelUnderTheMouse)
{
    if (! KitTest::hasDisplay())
        GTEST_SKIP() << "hovering needs a window on a display";

    for (const auto& c : areaCases)
    {
        juce::Component window;
        window.setBounds (100, 100, c.width + 40, c.height + 40);

        PlainPictureButton button (PlainPictureButton::solidSquare());
        button.setBounds (20, 20, c.width, c.height);
        window.addAndMakeVisible (button);

        KitTest::OnScreen onScreen (window);
        onScreen.moveMouseTo (button, { c.width / 2, c.height / 2 });
        EXPECT_EQ (drawnArea (snapshot (button)), c.underMouse) << c.width << " x " << c.height;

        onScreen.moveMouseTo (window, { 2, 2 });
        EXPECT_EQ (drawnArea (snapshot (button)), c.idle) << c.width << " x " << c.height << " after leaving";
    }
}

TEST (PictureButton, PressedToggledOrDisabledLooksLikeIdle)
{
    PlainPictureButton reference (PlainPictureButton::solidSquare());
    reference.setSize (30, 30);
    const auto idle = snapshot (reference);

    const std::pair<const char*, std::function<void (juce::Button&)>> changes[] = {
        { "pressed", [] (juce::Button& b) { b.setState (juce::Button::buttonDown); } },
        { "toggled", [] (juce::Button& b) { b.setToggleState (true, juce::dontSendNotification); } },
        { "disabled", [] (juce::Button& b) { b.setEnabled (false); } },
    };

    for (const auto& [what, change] : changes)
    {
        PlainPictureButton button (PlainPictureButton::solidSquare());
        button.setSize (30, 30);
        change (button);
        EXPECT_TRUE (KitTest::samePixels (snapshot (button), idle)) << what;
    }
}

TEST (PictureButton, UndecodablePictureDrawsNothingButStillClicks)
{
    // Bytes no decoder claims. (Bytes that carry a PNG signature go on to
    // libpng, whose error path in this JUCE build does not return safely.)
    const char notAPicture[] = "not a picture at all";
    PlainPictureButton button (juce::ImageFileFormat::loadFrom (notAPicture, sizeof (notAPicture)));
    button.setSize (30, 30);

    EXPECT_TRUE (isBlank (snapshot (button)));

    // With no picture to test against, the whole rectangle still takes clicks.
    juce::Component& asComponent = button;
    EXPECT_TRUE (asComponent.hitTest (0, 0));
    EXPECT_TRUE (asComponent.hitTest (29, 29));

    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.triggerClick();
    EXPECT_TRUE (KitTest::runMessagesUntil ([&] { return clicks == 1; }, 2000));
}

//==============================================================================
struct Kind
{
    const char* name;
    std::function<std::unique_ptr<SimpleImageButton>()> make;
};

template <typename ButtonType>
Kind kind (const char* name)
{
    return { name, [] { return std::make_unique<ButtonType>(); } };
}

std::vector<Kind> allKinds()
{
    return {
        kind<ResizeButton> ("ResizeButton"),
        kind<SettingsButton> ("SettingsButton"),
        kind<DeleteButton> ("DeleteButton"),
        kind<FolderButton> ("FolderButton"),
        kind<SaveButton> ("SaveButton"),
        kind<PreviousButton> ("PreviousButton"),
        kind<NextButton> ("NextButton"),
    };
}

TEST (PictureButton, EveryButtonShowsItsPictureUnderAPointingHand)
{
    for (const auto& k : allKinds())
    {
        auto button = k.make();
        button->setSize (30, 30);

        EXPECT_TRUE (button->getMouseCursor() == juce::MouseCursor::PointingHandCursor) << k.name;
        EXPECT_FALSE (isBlank (snapshot (*button))) << k.name << " draws its embedded picture";
    }
}

TEST (PictureButton, SettingsButtonStaysAboveSiblingsAddedLater)
{
    juce::Component window;
    SettingsButton settings;
    juce::Component editor, dialog;

    window.addAndMakeVisible (settings);
    window.addAndMakeVisible (editor);
    window.addAndMakeVisible (dialog);
    editor.toFront (false);

    EXPECT_EQ (window.getIndexOfChildComponent (&settings), window.getNumChildComponents() - 1);
}
} // namespace
