#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  A knob picture sheet: frames of equal size laid out row by row, ten to a
    row and ten rows, so frame 0 is top left, frame 9 top right and frame 99
    bottom right. Frames share the sheet's pixels; nothing is copied.
*/
class FilmStrip final
{
public:
    /** Keeps the sheet and works out the frame size (zero for an empty image). */
    void setImage (const juce::Image& strip);

    /** The frame's part of the sheet, clipped to it. */
    juce::Image getFrame (int index) const;

    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    static constexpr int gridSize = 10;
    static constexpr int numFrames = gridSize * gridSize;

private:
    juce::Image image;
    int frameWidth = 0;
    int frameHeight = 0;
    int columns = gridSize;
    int rows = gridSize;
};

/*  The pedal's gain knob, drawn from a film strip instead of vector graphics:
    one frame per 1/99 of the travel. It carries two strips, one for the pedal
    switched on and a dimmed one for the pedal bypassed, and the editor picks
    between them as the footswitch changes.

    Dragging or hovering shows the value, with two decimals, in a bubble on
    the desktop that stays while the mouse is over the knob.
*/
class ImageRotary final : public juce::Slider
{
public:
    ImageRotary (const juce::Image& onStrip, const juce::Image& offStrip);

    void paint (juce::Graphics&) override;
    juce::String getTextFromValue (double value) override;

    /** The frame shown for the current value: 0 at the start of the travel, 99 at the end. */
    int getFrameIndex();

    /** True draws the "on" strip, false the bypassed one. Set by the owner; it
        takes effect at the next paint. */
    bool useFirstStrip = true;

private:
    FilmStrip onFilmStrip;
    FilmStrip offFilmStrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageRotary)
};
