#include "AmplifierToggleButton.h"

AmplifierToggleButton::AmplifierToggleButton (const juce::Image& onPicture, const juce::Image& offPicture,
                                              const juce::Image& secondOnPicture, const juce::Image& secondOffPicture)
    : onImage (onPicture),
      offImage (offPicture),
      secondOnImage (secondOnPicture),
      secondOffImage (secondOffPicture)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setToggleState (true, juce::dontSendNotification);
}

void AmplifierToggleButton::paint (juce::Graphics& g)
{
    // The picture is the whole button: hover and press change nothing, only
    // the switch's position does.
    const auto& picture = getToggleState() ? onImage : offImage;
    g.drawImage (picture, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
