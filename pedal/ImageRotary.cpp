#include "ImageRotary.h"

#include <cmath>

namespace
{
// Value shown in the bubble: the gain runs 0 to 1, so hundredths are as fine
// as a hand on the knob can set it.
constexpr int valueDecimalPlaces = 2;

// -1 keeps the hover bubble up until the mouse leaves the knob.
constexpr int hoverBubbleStaysUp = -1;

constexpr int lastFrame = FilmStrip::numFrames - 1;
} // namespace

//==============================================================================
void FilmStrip::setImage (const juce::Image& strip)
{
    columns = gridSize;
    rows = gridSize;
    image = strip;

    // A null image has zero width and height, so its frames are empty too.
    frameWidth = image.getWidth() / columns;
    frameHeight = image.getHeight() / rows;
}

juce::Image FilmStrip::getFrame (int index) const
{
    // Out-of-range indices would read past the sheet; hold them to its ends.
    const auto k = juce::jlimit (0, columns * rows - 1, index);
    const juce::Rectangle<int> area ((k % columns) * frameWidth, (k / columns) * frameHeight,
                                     frameWidth, frameHeight);

    if (area.isEmpty())
        return {};

    return image.getClippedImage (area);
}

//==============================================================================
ImageRotary::ImageRotary (const juce::Image& onStrip, const juce::Image& offStrip)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setNumDecimalPlacesToDisplay (valueDecimalPlaces);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    onFilmStrip.setImage (onStrip);
    offFilmStrip.setImage (offStrip);

    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // On the desktop rather than in the editor, so the bubble is never
    // clipped by the plug-in window's edge.
    setPopupDisplayEnabled (true, true, nullptr, hoverBubbleStaysUp);

    setScrollWheelEnabled (true);
    useFirstStrip = true;
}

int ImageRotary::getFrameIndex()
{
    // The proportion follows the range's skew, so the picture turns evenly
    // with the travel whatever the mapping. std::round takes halves away from
    // zero: 0.5 of the travel is frame 50.
    const auto proportion = valueToProportionOfLength (getValue());
    const auto frame = std::round ((double) lastFrame * proportion);

    if (! (frame >= 0.0)) // NaN from an empty range
        return 0;

    return juce::jmin (lastFrame, (int) frame);
}

void ImageRotary::paint (juce::Graphics& g)
{
    const auto& strip = useFirstStrip ? onFilmStrip : offFilmStrip;
    const auto frame = strip.getFrame (getFrameIndex());

    if (frame.isValid())
        g.drawImage (frame, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

juce::String ImageRotary::getTextFromValue (double value)
{
    return juce::String (value, valueDecimalPlaces);
}
