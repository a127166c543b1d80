#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/*  Tells an LV2 host every parameter's current value after instantiation and
    after each state restore.

    JUCE's LV2 wrapper sends a value to the host (patch:Set) only when it hears
    the parameter change from the plug-in's side; a value the plug-in starts
    with, or one a restore leaves as it was, never reaches the host, which then
    shows a value of its own (0 in Ardour). Telling the processor's listeners
    each parameter's value marks them all, and the wrapper's next run() sends
    them. A parameter's own listeners hear the unchanged value too: the tree
    state's adapters ignore it, editor attachments show what they already show.

    Only the LV2 build reports: the VST3 wrapper would take the same message
    for an edit made in the plug-in and pass it on to the host as one, and the
    other formats read values back themselves.

    Neither call is for the audio thread: both take the parameters' listener
    locks, and an editor attachment may post a message. The wrapper prepares
    the processor as it instantiates it, on the host's instantiating thread,
    and a host restores state outside run().
*/
class Lv2ParameterReport
{
public:
    explicit Lv2ParameterReport (juce::AudioProcessor& processorToReport) : processor (processorToReport) {}

    /** Call at the end of prepareToPlay. Reports at the first preparation
        only, the one that instantiation makes, so a processor that prepares
        itself again from processBlock reports nothing there. */
    void prepared();

    /** Call at the end of setStateInformation: every restore reports. */
    void restored();

private:
    void report();

    juce::AudioProcessor& processor;
    std::atomic<bool> reportedOnPreparation { false };

    JUCE_DECLARE_NON_COPYABLE (Lv2ParameterReport)
};
