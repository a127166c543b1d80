#pragma once

#include <GuiTestSupport.h>
#include <MessagePump.h>

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

/*  Helpers shared by the editor's test programs: driving JUCE's message queue
    (modal loops are compiled out), finding children by type, synthetic mouse
    events and off-screen rendering.
*/
namespace EditorTest
{
using TestSupport::runMessagesFor;
using TestSupport::runMessagesUntil;

/** The direct children of the given type, bottom to top. */
template <typename Type>
std::vector<Type*> childrenOfType (juce::Component& parent)
{
    std::vector<Type*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<Type*> (child))
            found.push_back (typed);

    return found;
}

using TestSupport::mouseEvent;

/** Presses, drags through the given offsets (each relative to the press point)
    and releases, delivering the events straight to the component. */
void drag (juce::Component& component, juce::Point<float> pressAt, const std::vector<juce::Point<float>>& offsets);

/** Clicks a row of a list box the way a mouse press on it does. */
void clickRow (juce::ListBox& listBox, int row);

/** The component and its children drawn into a transparent ARGB image at scale 1. */
juce::Image render (juce::Component& component);

/** The largest alpha of any pixel in the image. */
int maxAlpha (const juce::Image& image);

/** A fresh, empty folder of that name inside the test program's own home folder. */
juce::File makeEmptyFolder (const juce::String& name);

/** A mono 48 kHz, 24-bit WAV file holding one unit impulse at the given sample. */
void writeImpulseWav (const juce::File& file, int impulseSample, int lengthInSamples);
} // namespace EditorTest
