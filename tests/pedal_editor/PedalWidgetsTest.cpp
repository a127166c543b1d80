// The pedal's own widgets on their own: the film strip's frame grid, the knob
// choosing its frame and strip, and the footswitch drawn only as its picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include <pedal/AmplifierToggleButton.h>
#include <pedal/ImageRotary.h>

#include "PedalEditorTestSupport.h"

namespace
{
// Full-size strips: 10 x 10 frames of 300 x 280, shown at half size.
constexpr int frameWidth = 300;
constexpr int frameHeight = 280;
constexpr int knobWidth = frameWidth / 2;
constexpr int knobHeight = frameHeight / 2;

constexpr juce::uint8 onTag = 0x11;
constexpr juce::uint8 offTag = 0xee;

// Each frame is one flat colour: red = frame index, green = which strip. A
// drawn knob then tells which frame of which strip it shows.
juce::Image makeStrip (int width, int height, juce::uint8 stripTag)
{
    juce::Image strip (juce::Image::RGB, width, height, true);
    juce::Graphics g (strip);
    const auto w = width / FilmStrip::gridSize;
    const auto h = height / FilmStrip::gridSize;

    for (int k = 0; k < FilmStrip::numFrames; ++k)
    {
        g.setColour (juce::Colour::fromRGB ((juce::uint8) k, stripTag, 0x80));
        g.fillRect ((k % FilmStrip::gridSize) * w, (k / FilmStrip::gridSize) * h, w, h);
    }

    return strip;
}

int frameShownAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getRed();
}

bool near (juce::Colour actual, juce::Colour expected)
{
    constexpr int tolerance = 4;
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

juce::Image solidPicture (juce::Colour colour, int width = 130, int height = 140)
{
    juce::Image picture (juce::Image::ARGB, width, height, false);
    picture.clear (picture.getBounds(), colour);
    return picture;
}
} // namespace

//==============================================================================
TEST (FilmStrip, FramesRunRowByRowTenToARow)
{
    FilmStrip strip;
    const auto sheet = makeStrip (10 * frameWidth, 10 * frameHeight, onTag);
    strip.setImage (sheet);

    EXPECT_EQ (strip.getFrameWidth(), frameWidth);
    EXPECT_EQ (strip.getFrameHeight(), frameHeight);

    const struct
    {
        int index, column, row;
    } cases[] = {
        { 0, 0, 0 },
        { 9, 9, 0 },
        { 10, 0, 1 },
        { 25, 5, 2 },
        { 50, 0, 5 },
        { 99, 9, 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto frame = strip.getFrame (c.index);
        ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, frameWidth, frameHeight));

        // The frame's own corners belong to the right cell of the sheet.
        EXPECT_EQ (frameShownAt (frame, 0, 0), c.index);
        EXPECT_EQ (frameShownAt (frame, frameWidth - 1, frameHeight - 1), c.index);
        EXPECT_EQ (sheet.getPixelAt (c.column * frameWidth, c.row * frameHeight).getRed(), c.index);
    }

    // Frames are views into the sheet: a 33 MB strip is never copied per frame.
    auto frame = strip.getFrame (42);
    frame.setPixelAt (0, 0, juce::Colours::white);
    EXPECT_EQ (sheet.getPixelAt (2 * frameWidth, 4 * frameHeight), juce::Colours::white);
}

TEST (FilmStrip, OddAndEmptySheets)
{
    // Sizes that are not multiples of ten lose the remainder, in whole pixels.
    FilmStrip odd;
    odd.setImage (juce::Image (juce::Image::RGB, 1005, 999, true));
    EXPECT_EQ (odd.getFrameWidth(), 100);
    EXPECT_EQ (odd.getFrameHeight(), 99);
    EXPECT_EQ (odd.getFrame (99).getBounds(), juce::Rectangle<int> (0, 0, 100, 99));

    // A picture that failed to decode: zero-sized frames and nothing to draw.
    FilmStrip empty;
    empty.setImage ({});
    EXPECT_EQ (empty.getFrameWidth(), 0);
    EXPECT_EQ (empty.getFrameHeight(), 0);
    EXPECT_FALSE (empty.getFrame (50).isValid());

    // Indices outside the grid stay on the sheet.
    FilmStrip strip;
    strip.setImage (makeStrip (10 * frameWidth, 10 * frameHeight, onTag));
    EXPECT_EQ (frameShownAt (strip.getFrame (-1), 0, 0), 0);
    EXPECT_EQ (frameShownAt (strip.getFrame (100), 0, 0), 99);
}

//==============================================================================
TEST (ImageRotary, DrawsTheFrameOfItsValueFromTheChosenStrip)
{
    ImageRotary knob (makeStrip (10 * frameWidth, 10 * frameHeight, onTag),
                      makeStrip (10 * frameWidth, 10 * frameHeight, offTag));
    knob.setRange (0.0, 1.0); // the gain's range, as its attachment sets it
    knob.setSize (knobWidth, knobHeight);

    // frame = round (99 p), halves away from zero.
    const struct
    {
        double value;
        int frame;
    } cases[] = {
        { 0.0, 0 },
        { 0.005, 0 },
        { 0.0051, 1 },
        { 0.25, 25 },
        { 0.5, 50 },
        { 0.73, 72 },
        { 0.994, 98 },
        { 0.995, 99 },
        { 1.0, 99 },
    };

    for (const auto useFirstStrip : { true, false })
    {
        knob.useFirstStrip = useFirstStrip;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.value) + (useFirstStrip ? " on" : " off"));
            knob.setValue (c.value, juce::dontSendNotification);
            EXPECT_EQ (knob.getFrameIndex(), c.frame);

            // The frame fills the knob (same proportions), so every corner shows it.
            const auto image = PedalEditorTest::render (knob);
            for (auto p : { juce::Point<int> (1, 1), juce::Point<int> (knobWidth / 2, knobHeight / 2),
                            juce::Point<int> (knobWidth - 2, knobHeight - 2) })
            {
                EXPECT_EQ (frameShownAt (image, p.x, p.y), c.frame);
                EXPECT_EQ (image.getPixelAt (p.x, p.y).getGreen(), useFirstStrip ? onTag : offTag);
            }
        }
    }
}

TEST (ImageRotary, KeepsTheFrameProportionsInAnyBox)
{
    ImageRotary knob (makeStrip (10 * frameWidth, 10 * frameHeight, onTag), {});
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setSize (2 * knobWidth, knobHeight); // twice as wide as the frames allow

    // The frame stays 150 x 140, centred: the sides are left empty.
    const auto image = PedalEditorTest::render (knob);
    EXPECT_EQ (image.getPixelAt (knobWidth / 2 - 2, knobHeight / 2).getAlpha(), 0);
    EXPECT_EQ (frameShownAt (image, knobWidth, knobHeight / 2), 50);
    EXPECT_EQ (image.getPixelAt (knobWidth * 3 / 2 + 2, knobHeight / 2).getAlpha(), 0);

    // An undecodable "off" strip draws nothing rather than failing.
    knob.useFirstStrip = false;
    EXPECT_EQ (PedalEditorTest::render (knob).getPixelAt (knobWidth, knobHeight / 2).getAlpha(), 0);
}

TEST (ImageRotary, RotaryKnobWithoutTextBoxShowingTwoDecimals)
{
    ImageRotary knob ({}, {});
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (knob.isScrollWheelEnabled());
    EXPECT_EQ (knob.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE (knob.useFirstStrip);

    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        { 0.5, "0.50" },
        { 0.73, "0.73" },
        { 0.0, "0.00" },
        { 1.0, "1.00" },
        { 0.736, "0.74" },
        { 0.1, "0.10" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (knob.getTextFromValue (c.value), juce::String (c.text)) << c.value;
}

//==============================================================================
TEST (AmplifierToggleButton, DrawsOnlyTheFirstPairOfPictures)
{
    const auto on = juce::Colours::red, off = juce::Colours::green;
    AmplifierToggleButton button (solidPicture (on), solidPicture (off),
                                  solidPicture (juce::Colours::blue), solidPicture (juce::Colours::yellow));
    button.setButtonText ("Footswitch"); // a caption must not show
    button.setSize (65, 70);             // the pictures at half size

    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Every pixel is the picture: no text, no tick box, no pressed or hover look.
    // (The resampler softens the outermost column by a step or two of alpha.)
    const struct
    {
        bool toggled;
        juce::Button::ButtonState state;
        juce::Colour expected;
    } cases[] = {
        { true, juce::Button::buttonNormal, on },
        { true, juce::Button::buttonOver, on },
        { true, juce::Button::buttonDown, on },
        { false, juce::Button::buttonNormal, off },
        { false, juce::Button::buttonOver, off },
        { false, juce::Button::buttonDown, off },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.toggled ? "on, state " : "off, state ") + juce::String ((int) c.state));
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setState (c.state);

        const auto image = PedalEditorTest::render (button);
        int wrong = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                wrong += near (image.getPixelAt (x, y), c.expected) ? 0 : 1;
        EXPECT_EQ (wrong, 0);
    }
}

TEST (AmplifierToggleButton, ClickTogglesAndKeepsThePictureProportions)
{
    AmplifierToggleButton button (solidPicture (juce::Colours::red), solidPicture (juce::Colours::green),
                                  solidPicture (juce::Colours::red), solidPicture (juce::Colours::green));
    button.setSize (100, 70);

    button.triggerClick();
    PedalEditorTest::runMessagesUntil ([&] { return ! button.getToggleState(); });
    EXPECT_FALSE (button.getToggleState());

    // 65 x 70 centred in 100 x 70: the strips at either side stay empty.
    const auto image = PedalEditorTest::render (button);
    EXPECT_EQ (image.getPixelAt (50, 35), juce::Colours::green);
    EXPECT_EQ (image.getPixelAt (5, 35).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (94, 35).getAlpha(), 0);
}
