#include "Artwork.h"

namespace artwork
{
std::vector<Picture> drawPedalPictures (const Typefaces&)
{
    std::vector<Picture> pictures;
    for (bool active : { true, false })
    {
        auto image = makeImage (FileKind::pngRgb, 595, 1080);
        juce::Graphics g (image);
        g.fillAll (colour (palette::dark));
        g.setColour (juce::Colour (0xff284a40));
        g.fillRoundedRectangle (40.0f, 120.0f, 515.0f, 830.0f, 30.0f);
        g.setColour (active ? juce::Colours::red : juce::Colour (0xff401010));
        g.fillEllipse (285.0f, 680.0f, 30.0f, 30.0f);
        pictures.push_back ({ active ? "pellam_background_active.png" : "pellam_background_bypass.png", FileKind::pngRgb, image });
    }
    for (bool active : { true, false })
    {
        auto image = makeImage (FileKind::jpeg, 3000, 2800);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff284a40));
        for (int k = 0; k < 100; ++k)
        {
            const auto centre = juce::Point<float> ((float) (k % 10) * 300.0f + 150.0f, (float) (k / 10) * 280.0f + 140.0f);
            g.setColour (juce::Colour (0xff111111));
            g.fillEllipse (juce::Rectangle<float> (180.0f, 180.0f).withCentre (centre));
            const auto angle = juce::degreesToRadians (-150.0f + 300.0f * (float) k / 99.0f);
            g.setColour (active ? colour (palette::cream) : colour (palette::dimCream));
            g.drawLine (juce::Line<float> (centre, centre.getPointOnCircumference (80.0f, angle)), 8.0f);
        }
        pictures.push_back ({ active ? "gain_active.jpg" : "gain_bypass.jpg", FileKind::jpeg, image });
    }
    for (bool active : { true, false })
    {
        auto image = makeImage (FileKind::pngRgb, 130, 140);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff284a40));
        g.setColour (active ? juce::Colour (0xffd0d0d0) : juce::Colour (0xffa0a0a0));
        g.fillEllipse (20.0f, 25.0f, 90.0f, 90.0f);
        pictures.push_back ({ active ? "bypass_switch_active.png" : "bypass_switch_bypassed.png", FileKind::pngRgb, image });
    }
    return pictures;
}
} // namespace artwork
