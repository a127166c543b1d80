#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The maker's colours, as ARGB. Every editor and widget draws with these so
    that the products read as one family.
*/
namespace HalvornPalette
{
constexpr juce::uint32 dark = 0xff1a1a1a;      // bubble background, hovered combo box
constexpr juce::uint32 darker = 0xff0a0a0a;    // text fields, combo boxes, notice buttons
constexpr juce::uint32 cream = 0xfff9f5ee;     // all text, outlines, arrows and icons
constexpr juce::uint32 dimCream = 0xaaf9f5ee;  // off/inactive pictures, unfocused outlines
constexpr juce::uint32 veil = 0xdd1a1a1a;      // update-notice overlay: the editor shows faintly
constexpr juce::uint32 black = 0xff000000;     // combo-box and menu backgrounds in the editors
constexpr juce::uint32 trackGrey = 0xff2a2a2a; // knob track
} // namespace HalvornPalette

/** A new font on the embedded "Prime" typeface, at JUCE's default height of 14.

    The typeface is made from the embedded font data on the first call (from
    any thread) and shared for the rest of the process, so fonts are cheap to
    ask for while painting. Each call returns a separate font value.
*/
juce::Font getDefaultFont();

/*  The maker's look: everything set in "Prime", combo boxes and text editors
    as dark rounded fields with cream outlines and text, and, in the products
    whose data asks for it (HalvornProduct::houseSliderPopups, the cabinet), a
    dark slider bubble that opens above or below its slider; elsewhere slider
    popups are JUCE's own.

    Owners keep their instance alive for as long as any component uses it and
    reset their children's look-and-feel before it goes.
*/
class HalvornLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    HalvornLookAndFeel();
    ~HalvornLookAndFeel() override = default;

    //==============================================================================
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornLookAndFeel)
};
