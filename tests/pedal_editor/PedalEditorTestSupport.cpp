/*
 * Draws components and pictures into off-screen ARGB images and scores how far two images differ,
 * so tests can tell which picture a control shows by which candidate scores lower.
 */
#include "PedalEditorTestSupport.h"

#include <cmath>

namespace PedalEditorTest
{
juce::Image render (juce::Component& component)
{
    // jmax keeps a zero-sized component from producing an invalid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image drawFitted (const juce::Image& picture, int width, int height, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    // Centred placement keeps the picture's proportions; uncovered margins keep the background
    // colour.
    g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), juce::RectanglePlacement::centred);
    return image;
}

double meanDifference (const juce::Image& a, const juce::Image& b)
{
    // Mismatched or empty images get the maximum score, so they never win a comparison.
    if (a.getBounds() != b.getBounds() || a.getWidth() == 0 || a.getHeight() == 0)
        return 255.0;

    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha());
        }
    }

    // Averages over four channels per pixel: a 2 x 1 pair differing only by 255 in one red value
    // scores 255 / 8 ≈ 31.9.
    return sum / (4.0 * a.getWidth() * a.getHeight());
}

} // namespace PedalEditorTest
