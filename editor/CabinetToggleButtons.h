#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The picture toggles of a cabinet slot: on/off, polarity and raw capture.
    Each shows one embedded picture, opaque while the toggle is on and
    translucent while it is off; hovering and pressing change nothing on
    screen. A click flips the toggle as JUCE's toggle button does; the
    editor's button attachments bind them to the slot's parameters.

    A new button starts switched on, until its attachment sets the
    parameter's state.
*/

/** Slot on/off ("cab1_active", "cab2_active"). */
class CabinetActiveButton final : public juce::ToggleButton
{
public:
    CabinetActiveButton();
    void paint (juce::Graphics&) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabinetActiveButton)
};

/** Slot polarity ("cab1_phase", "cab2_phase"). */
class CabinetPhaseButton final : public juce::ToggleButton
{
public:
    CabinetPhaseButton();
    void paint (juce::Graphics&) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabinetPhaseButton)
};

/** Slot raw capture ("cab1_raw", "cab2_raw"). */
class CabinetRawButton final : public juce::ToggleButton
{
public:
    CabinetRawButton();
    void paint (juce::Graphics&) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabinetRawButton)
};
