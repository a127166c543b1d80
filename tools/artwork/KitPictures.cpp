#include "Artwork.h"

namespace artwork
{
std::vector<Picture> drawKitPictures (const Typefaces&)
{
    std::vector<Picture> pictures;
    auto icon = [&pictures] (const char* name, int size)
    {
        auto image = makeImage (FileKind::pngRgba, size, size);
        juce::Graphics g (image);
        g.setColour (colour (palette::cream));
        g.drawEllipse (image.getBounds().toFloat().reduced ((float) size * 0.2f), (float) size * 0.08f);
        pictures.push_back ({ name, FileKind::pngRgba, image });
    };
    icon ("settings_icon.png", 96);
    icon ("delete_outline.png", 96);
    icon ("save.png", 96);
    icon ("arrow_back_ios.png", 96);
    icon ("arrow_forward_ios.png", 96);
    icon ("resize_icon.png", 96);
    icon ("folder_open.png", 512);
    icon ("logo.png", 256);
    return pictures;
}
} // namespace artwork
