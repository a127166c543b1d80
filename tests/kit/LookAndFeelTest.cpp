// The maker's look, checked on rendered pixels: what a user would see, not
// which override returned what.
#include <gtest/gtest.h>

#include <kit/gui/HalvornLookAndFeel.h>

#include "KitTestSupport.h"

namespace
{
using KitTest::nearColour;
using KitTest::over;
using KitTest::samePixels;
using KitTest::snapshot;

/** JUCE's own look with one text-button font forced, as a reference drawing. */
struct FixedButtonFontLook final : juce::LookAndFeel_V4
{
    // Forces one font on text buttons and draws everything else the way LookAndFeel_V4 does.
    explicit FixedButtonFontLook (juce::Font f) : font (f) {}
    juce::Font getTextButtonFont (juce::TextButton&, int) override { return font; }
    juce::Font font;
};

// The look is attached only for the snapshot and detached before returning, so no component still
// points at it afterwards.
juce::Image renderTextButton (juce::LookAndFeel& look, int height)
{
    juce::TextButton button ("Skip this version");
    button.setLookAndFeel (&look);
    button.setSize (200, height);
    auto image = snapshot (button);
    button.setLookAndFeel (nullptr);
    return image;
}

struct ButtonFontCase
{
    int buttonHeight;
    float expectedFontHeight;
    float nearMissHeight; // what a slightly wrong rule would give
};

// Half the height in whole pixels: 40 -> 20, and 25 -> 12 (not 12.5).
const ButtonFontCase buttonFontCases[] = { { 40, 20.0f, 21.0f }, { 25, 12.0f, 12.5f } };

// The house look's button must match, pixel for pixel, JUCE's look with the house face at the
// expected height.
TEST (LookAndFeel, TextButtonLabelIsHouseFaceAtHalfTheHeightInWholePixels)
{
    HalvornLookAndFeel look;

    for (const auto& c : buttonFontCases)
    {
        SCOPED_TRACE (c.buttonHeight);
        const auto drawn = renderTextButton (look, c.buttonHeight);

        // The house face at the expected height, and at the nearly right height, given to
        // otherwise plain JUCE drawing.
        FixedButtonFontLook expected (getDefaultFont().withHeight (c.expectedFontHeight));
        FixedButtonFontLook nearMiss (getDefaultFont().withHeight (c.nearMissHeight));

        EXPECT_TRUE (samePixels (drawn, renderTextButton (expected, c.buttonHeight)));
        // The comparison must be able to tell the sizes apart to mean anything.
        EXPECT_FALSE (samePixels (drawn, renderTextButton (nearMiss, c.buttonHeight)));
    }
}

// A label on the house look must look like a plain label in the house face at default height,
// whatever font the label itself was given.
TEST (LookAndFeel, LabelDrawsInHouseFaceAtDefaultHeightWhateverItsOwnFont)
{
    const auto render = [] (juce::LookAndFeel& look, juce::Font labelFont) {
        juce::Label label ({}, "Cabinet 1");
        label.setFont (labelFont);
        label.setLookAndFeel (&look);
        label.setSize (200, 30);
        auto image = snapshot (label);
        label.setLookAndFeel (nullptr);
        return image;
    };

    HalvornLookAndFeel house;
    juce::LookAndFeel_V4 plain;

    const auto drawn = render (house, juce::Font (60.0f, juce::Font::bold));
    EXPECT_TRUE (samePixels (drawn, render (plain, getDefaultFont())));
    // A 60-point bold label has to look different, which proves the label's own font was really
    // overridden.
    EXPECT_FALSE (samePixels (drawn, render (plain, juce::Font (60.0f, juce::Font::bold))));
}

//==============================================================================
/** A combo box the size of the editor's impulse choice (260 x 30) on the house look. */
struct ComboFixture
{
    // Item ids start at 1, so "Tamber 88" is id 1 and "Custom IR" is id 2; id 0 means nothing is
    // selected.
    explicit ComboFixture (int height = 30)
    {
        box.setLookAndFeel (&look);
        box.addItemList ({ "Tamber 88", "Custom IR" }, 1);
        box.setSize (260, height);
    }

    // The look is detached from the box while both still exist.
    ~ComboFixture() { box.setLookAndFeel (nullptr); }

    HalvornLookAndFeel look;
    juce::ComboBox box;
};

bool isBoxBackground (juce::Colour c)
{
    // Tolerance 0: only the exact background colour counts.
    return nearColour (c, juce::Colour (HalvornPalette::darker), 0);
}

bool isCream (juce::Colour c)
{
    return nearColour (c, juce::Colour (HalvornPalette::cream), 3);
}

bool isPartlyCream (juce::Colour c)
{
    // Any colour that is neither the background nor cream counts, so this accepts the antialiased
    // pixels at the arrow's edges.
    return ! isBoxBackground (c) && ! isCream (c);
}

TEST (LookAndFeel, ComboBoxArrowSpansThirdToTwoThirdsOfHeightTenPixelsFromRightEdge)
{
    ComboFixture f; // nothing selected, no placeholder: only the field and the arrow
    const auto image = snapshot (f.box);
    const int w = f.box.getWidth();

    // With H = 30 the arrow runs from y 9.9 to 20.1 and from x W-22 to W-10,
    // its tip at x W-16: rows 9 and 19 and columns W-22 and W-11 are only
    // partly covered, their neighbours outside not at all.
    struct Probe
    {
        int x, y;
        bool (*expect) (juce::Colour);
        const char* what;
    };
    // The probes walk down the arrow's centre column at W-16 and then across row 10.
    const Probe probes[] = {
        { w - 16, 8, isBoxBackground, "above the arrow" },
        { w - 16, 9, isPartlyCream, "top edge at y 9.9" },
        { w - 16, 10, isCream, "inside, top row" },
        { w - 16, 17, isCream, "inside, near the tip" },
        { w - 16, 19, isPartlyCream, "tip, ending at y 20.1" },
        { w - 16, 21, isBoxBackground, "below the tip" },
        { w - 23, 10, isBoxBackground, "left of the left corner" },
        { w - 22, 10, isPartlyCream, "left corner at x W-22" },
        { w - 21, 10, isCream, "just inside the left corner" },
        { w - 12, 10, isCream, "just inside the right corner" },
        { w - 11, 10, isPartlyCream, "right corner at x W-10" },
        { w - 10, 10, isBoxBackground, "right of the right corner" },
    };

    for (const auto& p : probes)
        EXPECT_TRUE (p.expect (image.getPixelAt (p.x, p.y))) << p.what << " at (" << p.x << ", " << p.y << ")";
}

// The expected image is an empty box of the same height with the text drawn onto it by the test:
// cream, centred, in the house face at half the box height in points.
TEST (LookAndFeel, ComboBoxShowsItsTextCentredInCreamAtHalfItsHeightInPoints)
{
    struct Case
    {
        int height;
        int selectedId;
        juce::String placeholder;
        juce::String expectedText;
    };
    const Case cases[] = {
        { 30, 1, {}, "Tamber 88" },
        { 30, 2, {}, "Custom IR" },
        { 30, 0, "Choose an impulse", "Choose an impulse" },
        { 40, 1, {}, "Tamber 88" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedText + " at height " + juce::String (c.height));

        // No selection and no placeholder, so only the field and the arrow are drawn, ready to
        // have the text added.
        ComboFixture empty (c.height);
        auto expected = snapshot (empty.box);
        {
            juce::Graphics g (expected);
            g.setColour (juce::Colour (HalvornPalette::cream));
            // A 30-pixel box gives 15 points and a 40-pixel box gives 20.
            g.setFont (getDefaultFont().withPointHeight ((float) c.height * 0.5f));
            g.drawText (c.expectedText, expected.getBounds(), juce::Justification::centred, true);
        }

        // The box being checked gets its placeholder and selection without sending a change
        // notification.
        ComboFixture f (c.height);
        f.box.setTextWhenNothingSelected (c.placeholder);
        f.box.setSelectedId (c.selectedId, juce::dontSendNotification);

        EXPECT_TRUE (samePixels (snapshot (f.box), expected));
    }
}

//==============================================================================
TEST (LookAndFeel, TextEditorIsDarkerFieldWithDimOutlineWithoutFocus)
{
    // Without focus, pixels 1 and 198 at mid height lie on the outline, which must be dim cream
    // over the darker field; the centre is the exact field colour.
    HalvornLookAndFeel look;
    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setSize (200, 30);

    const auto image = snapshot (editor);
    editor.setLookAndFeel (nullptr);

    EXPECT_TRUE (nearColour (image.getPixelAt (1, 15), over (HalvornPalette::darker, HalvornPalette::dimCream)));
    EXPECT_TRUE (nearColour (image.getPixelAt (198, 15), over (HalvornPalette::darker, HalvornPalette::dimCream)));
    EXPECT_TRUE (nearColour (image.getPixelAt (100, 15), juce::Colour (HalvornPalette::darker), 0));
}

TEST (LookAndFeel, TextEditorOutlineTurnsCreamWhileItHasFocus)
{
    if (! KitTest::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a window on a display";

    HalvornLookAndFeel look;
    // A parent window is needed because keyboard focus requires a component on a peer.
    juce::Component window;
    window.setBounds (100, 100, 240, 60);

    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setBounds (20, 15, 200, 30);
    window.addAndMakeVisible (editor);

    KitTest::OnScreen onScreen (window);
    editor.grabKeyboardFocus();
    // Focus arrives through the message loop, so this pumps messages until the editor has focus or
    // the limit passes.
    KitTest::runMessagesUntil ([&] { return editor.hasKeyboardFocus (true); }, 2000);
    ASSERT_TRUE (editor.hasKeyboardFocus (true)) << "the window system gave the window no focus";

    const auto image = snapshot (editor);
    editor.setLookAndFeel (nullptr);

    // The outline pixels turn cream while the middle of the field stays exactly the darker colour.
    EXPECT_TRUE (nearColour (image.getPixelAt (1, 15), juce::Colour (HalvornPalette::cream)));
    EXPECT_TRUE (nearColour (image.getPixelAt (198, 15), juce::Colour (HalvornPalette::cream)));
    EXPECT_TRUE (nearColour (image.getPixelAt (150, 15), juce::Colour (HalvornPalette::darker), 0));
}

TEST (LookAndFeel, ComboBoxLightensUnderTheMouse)
{
    if (! KitTest::hasDisplay())
        GTEST_SKIP() << "hovering needs a window on a display";

    juce::Component window;
    window.setBounds (100, 100, 300, 60);
    ComboFixture f;
    f.box.setTopLeftPosition (20, 15);
    window.addAndMakeVisible (f.box);

    KitTest::OnScreen onScreen (window);
    // Before any hover, the field pixel at (40, 15) is the exact darker colour.
    EXPECT_TRUE (nearColour (snapshot (f.box).getPixelAt (40, 15), juce::Colour (HalvornPalette::darker), 0));

    // isMouseOver(false) ignores children, so the box itself must be under the pointer.
    onScreen.moveMouseTo (f.box, { 40, 15 });
    ASSERT_TRUE (f.box.isMouseOver (false));
    EXPECT_TRUE (nearColour (snapshot (f.box).getPixelAt (40, 15), juce::Colour (HalvornPalette::dark), 0));

    // The box covers x 20 to 280 and y 15 to 45 in the window, so (5, 5) is outside it.
    onScreen.moveMouseTo (window, { 5, 5 });
    EXPECT_TRUE (nearColour (snapshot (f.box).getPixelAt (40, 15), juce::Colour (HalvornPalette::darker), 0));
}

//==============================================================================
/** A tall, thin slider at the left of a wide parent: JUCE's own look would put
    its value bubble to the right, where there is most room. */
struct SliderPopupFixture
{
    // The slider is 20 by 100 pixels at (20, 150) in a 400 by 400 parent and has no text box; the
    // arguments on the popup line below put the value bubble into the parent, showing it on drag
    // but not on hover.
    SliderPopupFixture()
    {
        parent.setSize (400, 400);
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setPopupDisplayEnabled (true, false, &parent);
        slider.setLookAndFeel (&look);
        slider.setBounds (20, 150, 20, 100);
        parent.addAndMakeVisible (slider);
    }

    ~SliderPopupFixture() { slider.setLookAndFeel (nullptr); }

    /** Presses the mouse on the slider, which opens its value bubble. */
    juce::Component* press()
    {
        // The middle of the slider, in the slider's own coordinates.
        const juce::Point<float> at (10.0f, 50.0f);
        const auto now = juce::Time::getCurrentTime();
        // A left-button event built by hand, so mouseDown can be called directly without a window
        // on screen.
        const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &slider, &slider, now, at, now, 1, false);
        slider.mouseDown (down);

        // The bubble is added to the parent, so it is found as the parent's only BubbleComponent
        // child; null means no bubble opened.
        for (auto* child : parent.getChildren())
            if (dynamic_cast<juce::BubbleComponent*> (child) != nullptr)
                return child;

        return nullptr;
    }

    HalvornLookAndFeel look;
    juce::Component parent;
    juce::Slider slider;
};

// Counts the pixels within the tolerance of a colour, with alpha included.
int countNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += nearColour (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return count;
}

TEST (LookAndFeel, SliderValueBubblePlacementAndColours)
{
    SliderPopupFixture f;
    auto* bubble = f.press();
    ASSERT_NE (bubble, nullptr);

    // Both centres are in the parent's coordinates, because the bubble is the parent's child.
    const auto centre = bubble->getBounds().getCentre();
    const auto slider = f.slider.getBounds();
    const auto image = snapshot (*bubble);

    // Body and outline, not the value text (which is JUCE's text colour).
    const auto bodyPixels = countNear (image, juce::Colour (HalvornPalette::dark), 0);
    const auto outlinePixels = countNear (image, juce::Colour (HalvornPalette::cream), 3);

#if HALVORN_PRODUCT_PEDAL
    // The pedal leaves slider bubbles entirely to JUCE: beside the slider,
    // in JUCE's colours.
    EXPECT_GT (centre.x, slider.getRight());
    // Tolerance 1 allows for rounding when the centre is halved.
    EXPECT_NEAR (centre.y, slider.getCentreY(), 1);
    EXPECT_EQ (bodyPixels, 0);
    EXPECT_EQ (outlinePixels, 0);
#else
    // Here the house look places the bubble centred above or below the slider, not beside it.
    EXPECT_NEAR (centre.x, slider.getCentreX(), 1);
    EXPECT_TRUE (centre.y < slider.getY() || centre.y > slider.getBottom())
        << "bubble at " << bubble->getBounds().toString() << ", slider at " << slider.toString();

    // Thresholds relative to the bubble's width: the body colour must fill more than five rows'
    // worth of pixels, and the outline more than one row.
    EXPECT_GT (bodyPixels, image.getWidth() * 5); // most of the body, around the text
    EXPECT_GT (outlinePixels, image.getWidth());
#endif
}
} // namespace
