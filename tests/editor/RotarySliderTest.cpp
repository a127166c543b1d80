#include <gtest/gtest.h>

#include <editor/RotarySlider.h>

#include "EditorTestSupport.h"

namespace
{
struct ValueTextCase
{
    double value;
    double minimum;
    const char* suffix;
    const char* expected;
};

class RotarySliderValueText : public ::testing::TestWithParam<ValueTextCase>
{
};

TEST_P (RotarySliderValueText, FormatsLikeTheKnobShowsIt)
{
    const auto& c = GetParam();
    EXPECT_EQ (RotarySlider::formatValue (c.value, c.minimum, c.suffix), juce::String (c.expected));
}

INSTANTIATE_TEST_SUITE_P (Knobs, RotarySliderValueText,
                          ::testing::Values (
                              // gain: a range below zero marks zero and above with a plus
                              ValueTextCase { 0.0, -48.0, " dB", "+0.0 dB" },
                              ValueTextCase { 6.25, -48.0, " dB", "+6.2 dB" },
                              ValueTextCase { -12.5, -48.0, " dB", "-12.5 dB" },
                              // filters: exactly 1000 stays in Hz, above goes to kHz
                              ValueTextCase { 1000.0, 10.0, " Hz", "1000.0 Hz" },
                              ValueTextCase { 1500.0, 10.0, " Hz", "1.5 kHz" },
                              ValueTextCase { 20000.0, 10.0, " Hz", "20.0 kHz" },
                              ValueTextCase { 20.0, 10.0, " Hz", "20.0 Hz" },
                              // pan: no suffix
                              ValueTextCase { 0.0, -1.0, "", "+0.0" },
                              ValueTextCase { 0.5, -1.0, "", "+0.5" },
                              ValueTextCase { -1.0, -1.0, "", "-1.0" },
                              // a range starting at zero never shows a plus
                              ValueTextCase { 0.0, 0.0, "", "0.0" }));

// Points on the track of a 120 x 120 knob (radius 45 around the centre),
// clockwise from the lower-left end: the lower-left end, nine o'clock,
// twelve o'clock, three o'clock and the lower-right end.
const juce::Point<int> lowerLeftEnd { 28, 91 };
const juce::Point<int> nineOClock { 15, 60 };
const juce::Point<int> twelveOClock { 60, 15 };
const juce::Point<int> threeOClock { 105, 60 };
const juce::Point<int> lowerRightEnd { 91, 91 };

bool isCream (juce::Colour c)
{
    return c.getAlpha() == 0xff && c.getRed() > 0xf0 && c.getGreen() > 0xe8 && c.getBlue() > 0xe0;
}

bool isTrackGrey (juce::Colour c)
{
    return c.getAlpha() == 0xff && c.getRed() == 0x2a && c.getGreen() == 0x2a && c.getBlue() == 0x2a;
}

struct KnobPixels
{
    double value;
    std::vector<juce::Point<int>> cream;
    std::vector<juce::Point<int>> trackGrey;
};

TEST (RotarySlider, ThumbAndValueArcFollowTheValueClockwiseFromTheLowerLeft)
{
    RotarySlider knob;
    knob.setRange (-1.0, 1.0);
    knob.setBounds (0, 0, 120, 120);

    const KnobPixels cases[] = {
        // minimum: empty arc, thumb at the lower-left end
        { -1.0, { lowerLeftEnd }, { nineOClock, twelveOClock, threeOClock } },
        // half way: arc up to twelve o'clock, where the thumb sits
        { 0.0, { nineOClock, twelveOClock }, { threeOClock } },
        // maximum: arc over the whole track, thumb at the lower-right end
        { 1.0, { nineOClock, twelveOClock, threeOClock, lowerRightEnd }, {} },
    };

    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        const auto image = EditorTest::render (knob);

        for (auto p : c.cream)
            EXPECT_TRUE (isCream (image.getPixelAt (p.x, p.y))) << "value " << c.value << " at " << p.toString();

        for (auto p : c.trackGrey)
            EXPECT_TRUE (isTrackGrey (image.getPixelAt (p.x, p.y))) << "value " << c.value << " at " << p.toString();
    }
}
} // namespace
