#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The pedal's footswitch: a toggle drawn only as a picture of the switch,
    pressed in or standing up, with no text and no tick box. It starts on, as
    a pedal does when it leaves the factory.

    It takes two pairs of pictures (on, off, second on, second off); only the
    first pair is drawn, the second is kept for a switch with a second look.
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
