/*
 * Typed tests run the same checks on each of the three cabinet toggle button types, rendering
 * every button off-screen with EditorTest::render and reading the result back by alpha and by
 * pixel. They check that a button starts on and is drawn fully opaque only while on, that hovering
 * and pressing leave its drawing unchanged, and that a wider area keeps the picture centred with
 * empty side margins.
 */
#include <gtest/gtest.h>

#include <editor/CabinetToggleButtons.h>

#include "EditorTestSupport.h"

namespace
{
// The three toggles share their behaviour; every test runs on each of them.
template <typename Button>
class CabinetToggle : public ::testing::Test
{
};

using ToggleTypes = ::testing::Types<CabinetActiveButton, CabinetPhaseButton, CabinetRawButton>;
TYPED_TEST_SUITE (CabinetToggle, ToggleTypes);

constexpr int opaque = 0xff;
constexpr int dimmed = 0xaa; // the off state's opacity
// The dimmed check passes for a maximum alpha within 2 either side of the dimmed value, which
// allows for rounding when the picture is drawn at reduced opacity.
constexpr int alphaTolerance = 2;

TYPED_TEST (CabinetToggle, StartsOnAndDrawsItsPictureOpaqueOnlyWhileOn)
{
    TypeParam button;
    button.setBounds (0, 0, 50, 58);

    ASSERT_TRUE (button.getToggleState());
    EXPECT_EQ (EditorTest::maxAlpha (EditorTest::render (button)), opaque);

    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_NEAR (EditorTest::maxAlpha (EditorTest::render (button)), dimmed, alphaTolerance);

    // A click flips it, as any toggle button.
    button.triggerClick();
    // JUCE's triggerClick posts the click as a message, so the state only flips once the message
    // queue is pumped.
    EditorTest::runMessagesUntil ([&] { return button.getToggleState(); });
    EXPECT_TRUE (button.getToggleState());
}

TYPED_TEST (CabinetToggle, HoverAndPressLookTheSameAsRest)
{
    TypeParam button;
    button.setBounds (0, 0, 50, 58);

    for (const auto on : { true, false })
    {
        button.setToggleState (on, juce::dontSendNotification);
        button.setState (juce::Button::buttonNormal);
        const auto resting = EditorTest::render (button);

        for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
        {
            button.setState (state);
            const auto other = EditorTest::render (button);

            // Every pixel is compared, and ASSERT stops at the first mismatch, reporting the
            // toggle state and the button state that differ from rest.
            for (int y = 0; y < resting.getHeight(); ++y)
                for (int x = 0; x < resting.getWidth(); ++x)
                    ASSERT_EQ (resting.getPixelAt (x, y), other.getPixelAt (x, y)) << "on " << on << " state " << state;
        }
    }
}

TYPED_TEST (CabinetToggle, FitsItsPictureCentredInAreasOfOtherProportions)
{
    // A wide area: the picture keeps its proportions, leaving empty margins at
    // the left and right.
    TypeParam button;
    // The height matches the 50-by-58 area the other tests use, but the width is four times as
    // large, so a proportional picture cannot reach either edge column.
    button.setBounds (0, 0, 200, 58);
    const auto image = EditorTest::render (button);

    const auto columnIsEmpty = [&image] (int x) {
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
        return true;
    };

    EXPECT_TRUE (columnIsEmpty (0));
    EXPECT_TRUE (columnIsEmpty (199));
    // Without this, a render that drew nothing would pass both margin checks.
    EXPECT_GT (EditorTest::maxAlpha (image), 0);
}
} // namespace
