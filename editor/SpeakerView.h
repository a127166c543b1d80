#pragma once

#include <atomic>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/*  Microphone placement over the speaker drawn in the editor's background.

    The handle's horizontal place is the microphone position (0: centred on
    the view's vertical centre line, 1: centred on its right edge) and its
    size is the distance (1: farthest, base size; 0: closest, half as large
    again). Dragging sideways moves the microphone; dragging up or down
    brings it closer or farther.

    Both values live in hidden sliders that are never shown, so the editor's
    slider attachments can bind them to the slot's position and distance
    parameters. A parameter change from anywhere (automation, state restore,
    preset load) moves and resizes the handle; a drag writes the parameters.
*/

/** A slider that only carries a value between a view and a parameter
    attachment; it is never added to a parent. */
class SpeakerSlider final : public juce::Slider
{
public:
    SpeakerSlider();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeakerSlider)
};

/** The draggable microphone picture. Horizontal drags move it (inside its
    parent); vertical movement is handed to the owner through onVerticalDrag. */
class MicHandle final : public juce::Component
{
public:
    MicHandle();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** Opaque when true, about two thirds opaque when false. The owner may set
        it from whichever thread changes the slot's on/off parameter; only
        paint reads it. */
    std::atomic<bool> active { true };

    /** Called on each drag event with the vertical mouse movement since the
        previous event, in pixels (positive downwards). */
    std::function<void (double)> onVerticalDrag;

private:
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    double lastMouseY = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicHandle)
};

class SpeakerView final : public juce::Component,
                          private juce::Slider::Listener
{
public:
    SpeakerView();
    ~SpeakerView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    MicHandle handle;

    /** Microphone position, 0 to 1; bound by the owner to the slot's position parameter. */
    SpeakerSlider positionSlider;

    /** Microphone distance, 0 (closest) to 1 (farthest); bound by the owner to
        the slot's distance parameter. */
    SpeakerSlider distanceSlider;

private:
    void sliderValueChanged (juce::Slider*) override;
    void handleVerticalDrag (double deltaY);

    // The handle grows by this fraction of its base size between distance 1
    // and distance 0.
    double zoomRange = 0.5;
    double zoom = 1.0;

    // Handle size at zoom 1: 0.375 of the 44 x 202 picture, so it keeps the
    // picture's proportions.
    double baseWidth = 16.5;
    double baseHeight = 75.75;

    // Current handle size, zoom times the base size, kept unrounded.
    double handleWidth = 16.5;
    double handleHeight = 75.75;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeakerView)
};
