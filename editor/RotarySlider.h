#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The cabinet editor's knob: a rotary, vertical-drag slider that draws
    itself completely: a 270-degree track with the value arc over it, a thumb
    dot at the value, the value as text in the middle and a caption in the
    gap at the bottom.

    Range, skew, default and value come from the parameter attachment bound
    to it; the knob only formats and draws. There is no text box, so clicks
    never open a text editor.
*/
class RotarySlider : public juce::Slider
{
public:
    RotarySlider();
    ~RotarySlider() override;

    /** Unit appended to the value text, such as " dB" or " Hz". Set before the
        knob is first shown; no repaint is asked for. */
    void setSuffix (const juce::String& newSuffix);

    /** Text under the knob, such as "Gain". Set before the knob is first shown. */
    void setCaption (const juce::String& newCaption);

    void paint (juce::Graphics&) override;

    /** The value text the knob shows for a value on a range starting at
        minimum: one decimal, a plus sign for zero and above only when the
        range reaches below zero, and magnitudes above 1000 in thousands with
        "k" before the trimmed unit (1500 Hz reads "1.5 kHz"). */
    static juce::String formatValue (double value, double minimum, const juce::String& suffix);

private:
    juce::Font font;
    juce::String suffix;
    juce::String caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySlider)
};
