#include "CabinetToggleButtons.h"

#include <CabinetData.h>

#include <kit/gui/HalvornLookAndFeel.h>

namespace
{
// The three toggles differ only in their picture; construction and drawing
// are shared here.

juce::Image setUpToggle (juce::ToggleButton& button, const char* pngData, int pngSize)
{
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Each button decodes its own copy: three small pictures, decoded once per
    // editor, are not worth the image cache. Undecodable bytes give a null
    // image: the button then draws nothing but still toggles.
    auto image = juce::ImageFileFormat::loadFrom (pngData, (size_t) pngSize);

    // Nothing listens yet, so this only sets the state.
    button.setToggleState (true, juce::sendNotification);
    return image;
}

void paintToggle (juce::Graphics& g, const juce::ToggleButton& button, const juce::Image& image)
{
    // The picture keeps its own colours; the colour's alpha alone sets how
    // opaque it is drawn.
    g.setColour (juce::Colour (button.getToggleState() ? HalvornPalette::cream : HalvornPalette::dimCream));
    g.drawImageWithin (image, 0, 0, button.getWidth(), button.getHeight(), juce::RectanglePlacement::centred, false);
}
} // namespace

CabinetActiveButton::CabinetActiveButton()
{
    image = setUpToggle (*this, CabinetData::active_png, CabinetData::active_pngSize);
}

void CabinetActiveButton::paint (juce::Graphics& g)
{
    paintToggle (g, *this, image);
}

CabinetPhaseButton::CabinetPhaseButton()
{
    image = setUpToggle (*this, CabinetData::phase_png, CabinetData::phase_pngSize);
}

void CabinetPhaseButton::paint (juce::Graphics& g)
{
    paintToggle (g, *this, image);
}

CabinetRawButton::CabinetRawButton()
{
    image = setUpToggle (*this, CabinetData::raw_png, CabinetData::raw_pngSize);
}

void CabinetRawButton::paint (juce::Graphics& g)
{
    paintToggle (g, *this, image);
}
