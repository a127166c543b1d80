#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The pedal's footswitch: a toggle drawn only as a picture of the switch,
    pressed in or standing up, with no text and no tick box. It starts on, as
    a pedal does when it leaves the factory.

    It takes two pairs of pictures (on, off, second on, second off) but draws
    only the first pair; the editor passes the same switch pictures for both.
*/
class AmplifierToggleButton final : public juce::ToggleButton
{
public:
    AmplifierToggleButton (const juce::Image& onPicture, const juce::Image& offPicture,
                           const juce::Image& secondOnPicture, const juce::Image& secondOffPicture);

    void paint (juce::Graphics&) override;

private:
    juce::Image onImage;
    juce::Image offImage;
    juce::Image secondOnImage;
    juce::Image secondOffImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmplifierToggleButton)
};
