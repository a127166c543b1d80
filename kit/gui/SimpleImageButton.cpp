#include "SimpleImageButton.h"

#include <KitData.h>

#include "HalvornLookAndFeel.h"

namespace
{
// The idle picture sits this far inside the button on every side, so that
// hovering can grow it without the layout moving.
constexpr int idleInset = 1;
} // namespace

SimpleImageButton::SimpleImageButton()
    : juce::ImageButton (juce::String())
{
}

SimpleImageButton::~SimpleImageButton() = default;

void SimpleImageButton::showPicture (const char* pngData, int pngSize)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    image = juce::ImageFileFormat::loadFrom (pngData, (size_t) pngSize);
}

void SimpleImageButton::paint (juce::Graphics& g)
{
    // The picture brings its own colours; only the opacity of the current
    // colour takes part, so it must be fully opaque.
    g.setColour (juce::Colour (HalvornPalette::cream));

    const auto area = isMouseOver (false) ? getLocalBounds() : getLocalBounds().reduced (idleInset);
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                       juce::RectanglePlacement::centred, false);
}

//==============================================================================
ResizeButton::ResizeButton()
{
    showPicture (KitData::resize_icon_png, KitData::resize_icon_pngSize);
}

SettingsButton::SettingsButton()
{
    showPicture (KitData::settings_icon_png, KitData::settings_icon_pngSize);
    setAlwaysOnTop (true);
}

DeleteButton::DeleteButton()
{
    showPicture (KitData::delete_outline_png, KitData::delete_outline_pngSize);
}

FolderButton::FolderButton()
{
    showPicture (KitData::folder_open_png, KitData::folder_open_pngSize);
}

SaveButton::SaveButton()
{
    showPicture (KitData::save_png, KitData::save_pngSize);
}

PreviousButton::PreviousButton()
{
    showPicture (KitData::arrow_back_ios_png, KitData::arrow_back_ios_pngSize);
}

NextButton::NextButton()
{
    showPicture (KitData::arrow_forward_ios_png, KitData::arrow_forward_ios_pngSize);
}
