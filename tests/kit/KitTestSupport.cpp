/*
 * Helpers for the kit's GUI tests. A component is rendered alone into an ARGB image, and two
 * images match only if their bounds and every pixel are equal. Colours are compared per channel
 * within a tolerance, and the expected colour of a translucent colour painted over an opaque one
 * can be worked out. A display is reported only when DISPLAY is set and non-empty and JUCE sees a
 * primary display. OnScreen keeps a component on the desktop for its own lifetime, and its mouse
 * moves both move the real pointer and feed the event to that component's peer.
 */
#include "KitTestSupport.h"

#include <cstdlib>

namespace KitTest
{
juce::Image snapshot (juce::Component& component)
{
    // Converting to ARGB lets images rendered in different pixel formats be compared pixel by
    // pixel; `true` includes the children in the rendering.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
        .convertedToFormat (juce::Image::ARGB);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes never match, so the pixel loop only ever reads coordinates present
    // in both.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

bool nearColour (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The difference is taken as an int, so channels 3 and 5 give abs(-2) = 2, which the default
    // tolerance of 2 accepts.
    const auto close = [tolerance] (juce::uint8 p, juce::uint8 q) { return std::abs ((int) p - (int) q) <= tolerance; };

    // Alpha is compared as well, so a translucent pixel does not match its opaque counterpart.
    return close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue());
}

juce::Colour over (juce::uint32 backgroundArgb, juce::uint32 foregroundArgb)
{
    return juce::Colour (backgroundArgb).overlaidWith (juce::Colour (foregroundArgb));
}

bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    // An unset or empty DISPLAY answers false before JUCE is asked about displays.
    return display != nullptr && *display != 0
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

OnScreen::OnScreen (juce::Component& c) : component (c)
{
    // Zero style flags: the component goes on the desktop as a bare window, then is made visible
    // so it can get input and focus.
    component.addToDesktop (0);
    component.setVisible (true);
}

OnScreen::~OnScreen()
{
    component.removeFromDesktop();
}

void OnScreen::moveMouseTo (juce::Component& target, juce::Point<int> localPosition)
{
    // A peer exists only while the component is on the desktop, so the OnScreen object must still
    // be alive when this is called.
    auto* peer = component.getPeer();
    jassert (peer != nullptr);

    // JUCE asks the window system where the pointer really is when it decides
    // what lies under the mouse, so the pointer is moved as well as reported.
    juce::Desktop::setMousePosition (target.localPointToGlobal (localPosition));

    // The peer expects a position relative to the window, so the target's local point is converted
    // into the on-screen component's coordinates.
    const auto inWindow = component.getLocalPoint (&target, localPosition).toFloat();
    // A plain mouse move with no buttons or modifiers, time-stamped now.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}
} // namespace KitTest
