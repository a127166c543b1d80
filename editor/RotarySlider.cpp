#include "RotarySlider.h"

#include <KitData.h>

#include <kit/gui/HalvornLookAndFeel.h>

namespace
{
// Value text and caption share one size, in points.
constexpr float textPointHeight = 18.0f;

// Track and value arc: a circle of this radius (px) around the knob's centre,
// stroked this wide.
constexpr float arcRadius = 45.0f;
constexpr float arcThickness = 5.0f;

// The arcs are drawn on an ellipse turned a quarter turn (a hair short of
// pi/2), and run from 3pi/4 to 9pi/4 on it: 270 degrees from the lower left
// over the top to the lower right, leaving the bottom open for the caption.
constexpr float arcRotation = 1.570795f;
constexpr float arcStart = 2.3561945f;
constexpr float arcEnd = 7.0685835f;

// The value arc's end in degrees: 135 at the minimum, 270 more at the maximum.
constexpr double valueStartDegrees = 135.0;
constexpr double valueSweepDegrees = 270.0;
constexpr double radiansPerDegree = 0.017453292519943295;

// The thumb: a dot of this diameter (px) centred on the arc's radius.
constexpr float thumbDiameter = 20.0f;

// The caption sits in the track's open bottom: a strip this high, ending
// this far above the knob's bottom edge (px).
constexpr int captionHeight = 30;
constexpr int captionBottomOffset = 40;

// Above this magnitude the value is shown in thousands ("1.5 kHz").
constexpr double thousandsThreshold = 1000.0;
} // namespace

RotarySlider::RotarySlider()
    : juce::Slider (juce::String())
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Each knob makes its own typeface from the embedded font data; paint then
    // only derives a sized copy of this font.
    font = juce::Font (juce::Typeface::createSystemTypefaceFor (KitData::prime_regular_ttf,
                                                                (size_t) KitData::prime_regular_ttfSize));
}

RotarySlider::~RotarySlider() = default;

void RotarySlider::setSuffix (const juce::String& newSuffix)
{
    suffix = newSuffix;
}

void RotarySlider::setCaption (const juce::String& newCaption)
{
    caption = newCaption;
}

juce::String RotarySlider::formatValue (double value, double minimum, const juce::String& unitSuffix)
{
    // Only ranges that reach below zero (gain, pan) mark the positive side.
    const juce::String sign = (value >= 0.0 && minimum < 0.0) ? "+" : "";

    auto unit = unitSuffix;

    if (std::abs (value) > thousandsThreshold)
    {
        value /= thousandsThreshold;
        unit = " k" + unitSuffix.trim();
    }

    return sign + juce::String (value, 1) + unit;
}

void RotarySlider::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.setFont (font.withPointHeight (textPointHeight));

    const auto cx = (float) (width / 2);
    const auto cy = (float) (height / 2);
    const auto proportion = valueToProportionOfLength (getValue());

    const juce::PathStrokeType stroke (arcThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, arcRotation, arcStart, arcEnd, true);
    g.setColour (juce::Colour (HalvornPalette::trackGrey));
    g.strokePath (track, stroke);

    const auto angle = (float) ((proportion * valueSweepDegrees + valueStartDegrees) * radiansPerDegree);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, arcRotation, arcStart, angle, true);
    g.setColour (juce::Colour (HalvornPalette::cream));
    g.strokePath (valueArc, stroke);

    // The dot is built straight below the origin at the arc's radius, turned
    // back by the arcs' quarter turn and then to the value's angle.
    juce::Path thumb;
    thumb.startNewSubPath (cx, cy);
    thumb.addEllipse (-thumbDiameter / 2.0f, arcRadius - thumbDiameter / 2.0f, thumbDiameter, thumbDiameter);
    g.fillPath (thumb, juce::AffineTransform::rotation (-arcRotation).rotated (angle).translated (cx, cy));

    g.drawText (formatValue (getValue(), getMinimum(), suffix), 0, 0, width, height,
                juce::Justification::centred, true);
    g.drawText (caption, 0, height - captionBottomOffset, width, captionHeight,
                juce::Justification::centred, true);
}
