#include "Artwork.h"

namespace artwork
{
std::vector<Picture> drawCabinetPictures (const Typefaces&)
{
    std::vector<Picture> pictures;
    {
        auto image = makeImage (FileKind::pngRgb, 2240, 1400);
        juce::Graphics g (image);
        g.fillAll (colour (palette::dark));
        g.setColour (juce::Colour (0xff202020));
        g.fillRect (640, 260, 960, 1080);
        g.setColour (juce::Colour (0xff3a342e));
        g.fillRect (700, 340, 850, 910);
        pictures.push_back ({ "background.png", FileKind::pngRgb, image });
    }
    for (auto name : { "active.png", "phase.png", "raw.png" })
    {
        auto image = makeImage (FileKind::pngRgba, 200, 232);
        juce::Graphics g (image);
        g.setColour (colour (palette::cream));
        g.drawEllipse (10.0f, 26.0f, 180.0f, 180.0f, 12.0f);
        pictures.push_back ({ name, FileKind::pngRgba, image });
    }
    {
        auto image = makeImage (FileKind::pngRgba, 44, 202);
        juce::Graphics g (image);
        g.setColour (colour (palette::cream));
        g.fillRoundedRectangle (4.0f, 0.0f, 36.0f, 60.0f, 16.0f);
        g.fillRect (14, 60, 16, 142);
        pictures.push_back ({ "mic_handle.png", FileKind::pngRgba, image });
    }
    return pictures;
}
} // namespace artwork
