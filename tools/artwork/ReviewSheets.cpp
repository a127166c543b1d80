#include "Artwork.h"

namespace artwork
{
juce::Image drawContactSheet (const std::vector<Picture>& pictures, const Typefaces& type)
{
    // Cells on a dark ground like the products' windows; transparent pictures
    // sit on a checkerboard so their alpha is visible.
    constexpr int cell = 300;
    constexpr int label = 28;
    constexpr int columns = 6;
    const int rows = ((int) pictures.size() + columns - 1) / columns;

    auto sheet = makeImage (FileKind::pngRgb, columns * cell, rows * (cell + label));
    juce::Graphics g (sheet);
    g.fillAll (colour (palette::darker));

    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const auto& picture = pictures[i];
        const auto area = juce::Rectangle<int> ((int) (i % columns) * cell, (int) (i / columns) * (cell + label), cell, cell + label);
        auto frame = area.withTrimmedBottom (label).reduced (8);

        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                .appliedTo (picture.image.getBounds().toFloat(), frame.toFloat())
                                .getSmallestIntegerContainer();

        if (picture.kind == FileKind::pngRgba)
        {
            constexpr int checker = 8;
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (placed);
            g.fillCheckerBoard (placed.toFloat(), (float) checker, (float) checker,
                                colour (palette::dark), juce::Colour (0xff262626));
        }

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture.image, placed.toFloat(), juce::RectanglePlacement::stretchToFit);

        g.setColour (colour (palette::cream));
        g.setFont (Typefaces::font (type.regular, 15.0f));
        g.drawText (picture.fileName + "  " + juce::String (picture.image.getWidth()) + " x " + juce::String (picture.image.getHeight()),
                    area.withTop (area.getBottom() - label), juce::Justification::centred);
    }
    return sheet;
}
} // namespace artwork
