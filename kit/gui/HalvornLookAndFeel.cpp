#include "HalvornLookAndFeel.h"

#include <HalvornProduct.h>
#include <KitData.h>

namespace
{
// Rounded fields (text editors, combo boxes) share one corner, in pixels.
constexpr float fieldCornerRadius = 5.0f;

// The text editor's outline is drawn inset by 1 px so its 2 px stroke stays
// inside the component; the combo box uses a hairline on the same inset.
constexpr float fieldInset = 1.0f;
constexpr float textEditorOutlineThickness = 2.0f;
constexpr float comboBoxOutlineThickness = 1.0f;

// The pop-up list is read at arm's length, so it is larger than the labels.
constexpr float popupMenuFontHeight = 20.0f;
constexpr float comboBoxFontPoints = 24.0f;

// The combo box's text scales with the box: half its height, in points.
constexpr double comboBoxTextPointsPerPixel = 0.5;

// The down arrow scales with the box height H: 0.4 H wide, from 0.33 H to
// 0.67 H, its right corner a fixed distance from the box's right edge (px).
constexpr double arrowWidthPerHeight = 0.4;
constexpr double arrowTopPerHeight = 0.33;
constexpr double arrowBottomPerHeight = 0.67;
constexpr double arrowRightMargin = 10.0;

// A text button's label takes half the button's height (whole pixels).
constexpr int textButtonHeightDivisor = 2;

juce::Typeface::Ptr getSharedTypeface()
{
    // A function-local static is created once, thread-safely; it lives until
    // the process ends, so every font handed out stays valid.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (KitData::prime_regular_ttf,
                                                 (size_t) KitData::prime_regular_ttfSize);
    return typeface;
}
} // namespace

juce::Font getDefaultFont()
{
    return juce::Font (getSharedTypeface());
}

//==============================================================================
HalvornLookAndFeel::HalvornLookAndFeel()
{
    if constexpr (HalvornProduct::houseSliderPopups)
    {
        setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (HalvornPalette::dark));
        setColour (juce::BubbleComponent::outlineColourId, juce::Colour (HalvornPalette::cream));
    }
}

juce::Font HalvornLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return getDefaultFont().withHeight ((float) (buttonHeight / textButtonHeightDivisor));
}

void HalvornLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (HalvornPalette::darker));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, fieldCornerRadius);
    g.setColour (juce::Colour (HalvornPalette::cream));
}

void HalvornLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto outline = editor.hasKeyboardFocus (true) ? HalvornPalette::cream : HalvornPalette::dimCream;
    g.setColour (juce::Colour (outline));
    g.drawRoundedRectangle (fieldInset, fieldInset,
                            (float) width - 2.0f * fieldInset, (float) height - 2.0f * fieldInset,
                            fieldCornerRadius, textEditorOutlineThickness);
    g.setColour (juce::Colour (HalvornPalette::cream));
}

juce::Font HalvornLookAndFeel::getPopupMenuFont()
{
    return getDefaultFont().withHeight (popupMenuFontHeight);
}

void HalvornLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                       int, int, int, int, juce::ComboBox& box)
{
    const auto boxWidth = (double) box.getWidth();
    const auto boxHeight = (double) box.getHeight();
    const auto w = (float) width;
    const auto h = (float) height;

    g.setFont (getDefaultFont().withPointHeight ((float) (boxHeight * comboBoxTextPointsPerPixel)));

    g.setColour (juce::Colour (box.isMouseOver (false) ? HalvornPalette::dark : HalvornPalette::darker));
    g.fillRoundedRectangle (fieldInset, fieldInset, w - 2.0f * fieldInset, h - 2.0f * fieldInset, fieldCornerRadius);

    // The box's own label is never laid out (see positionComboBoxText), so this
    // is the only place its text appears.
    g.setColour (juce::Colour (HalvornPalette::cream));
    const auto text = box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected();
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);

    g.drawRoundedRectangle (fieldInset, fieldInset, w - 2.0f * fieldInset, h - 2.0f * fieldInset,
                            fieldCornerRadius, comboBoxOutlineThickness);

    const auto right = (float) (boxWidth - arrowRightMargin);
    const auto left = (float) (boxWidth - arrowWidthPerHeight * boxHeight - arrowRightMargin);
    const auto tipX = (float) (boxWidth - 0.5 * arrowWidthPerHeight * boxHeight - arrowRightMargin);
    const auto top = (float) (arrowTopPerHeight * boxHeight);
    const auto bottom = (float) (arrowBottomPerHeight * boxHeight);

    juce::Path arrow;
    arrow.startNewSubPath (left, top);
    arrow.lineTo (right, top);
    arrow.lineTo (tipX, bottom);
    arrow.closeSubPath();
    g.fillPath (arrow);
}

juce::Font HalvornLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getDefaultFont().withPointHeight (comboBoxFontPoints);
}

void HalvornLookAndFeel::positionComboBoxText (juce::ComboBox&, juce::Label&)
{
    // Deliberately empty: the label keeps zero size and drawComboBox draws the text.
}

juce::Font HalvornLookAndFeel::getLabelFont (juce::Label&)
{
    // Every label reads in the house face at the default size, whatever font
    // its owner set on it.
    return getDefaultFont();
}

juce::Font HalvornLookAndFeel::getSliderPopupFont (juce::Slider& slider)
{
    if constexpr (HalvornProduct::houseSliderPopups)
        return getDefaultFont();
    else
        return juce::LookAndFeel_V4::getSliderPopupFont (slider);
}

int HalvornLookAndFeel::getSliderPopupPlacement (juce::Slider& slider)
{
    // Beside a knob the bubble would cover the neighbouring knobs; above or
    // below it lands in the gaps between rows.
    if constexpr (HalvornProduct::houseSliderPopups)
        return juce::BubbleComponent::above | juce::BubbleComponent::below;
    else
        return juce::LookAndFeel_V4::getSliderPopupPlacement (slider);
}
