#pragma once

#include <MessagePump.h>

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/*  Small helpers shared by the kit's GUI tests: running the message loop for
    a bounded time, comparing rendered images, and (where a display exists)
    putting a component on screen so hover and focus can be exercised.
*/
namespace KitTest
{
using TestSupport::runMessagesFor;
using TestSupport::runMessagesUntil;

/** The component rendered alone at scale 1, as ARGB. */
juce::Image snapshot (juce::Component&);

/** True when both images have the same size and identical pixels. */
bool samePixels (const juce::Image& a, const juce::Image& b);

/** True when every channel differs by at most the tolerance. */
bool nearColour (juce::Colour actual, juce::Colour expected, int tolerance = 2);

/** What an opaque colour looks like after painting a translucent one over it. */
juce::Colour over (juce::uint32 backgroundArgb, juce::uint32 foregroundArgb);

/** True when a window system is reachable, so components can go on screen. */
bool hasDisplay();

/** Puts a component on the desktop for the life of this object. */
class OnScreen
{
public:
    explicit OnScreen (juce::Component& component);
    ~OnScreen();

    /** Feeds the window a mouse move to the given point of a component inside
        it, as the window system would when the pointer arrives there. */
    void moveMouseTo (juce::Component& target, juce::Point<int> localPosition);

private:
    juce::Component& component;
};
} // namespace KitTest
