#pragma once

#include <GuiTestSupport.h>
#include <MessagePump.h>

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/*  Helpers shared by the pedal editor's test programs: driving JUCE's message
    queue (modal loops are compiled out), drawing components off screen and
    comparing pictures.
*/
namespace PedalEditorTest
{
using TestSupport::runMessagesFor;
using TestSupport::runMessagesUntil;

/** The component and its children drawn into a transparent ARGB image at scale 1. */
juce::Image render (juce::Component& component);

/** A picture drawn the way the editor draws its pictures: within the whole
    area, centred, keeping its proportions, over an opaque background. */
juce::Image drawFitted (const juce::Image& picture, int width, int height, juce::Colour background);

/** Mean absolute difference per channel over all pixels (0 = identical, 255 = opposite). */
double meanDifference (const juce::Image& a, const juce::Image& b);

using TestSupport::hasDisplay;
using TestSupport::mouseEvent;
} // namespace PedalEditorTest
