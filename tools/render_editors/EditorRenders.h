#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  One function per product editor: builds its processor in a representative
    state, opens the editor and returns it drawn at scale 1. They run on the
    message thread, in a process whose home folder is a scratch folder, so
    they may create presets and impulse files freely.
*/

/** The cabinet editor: slot 1 on the speaker view with the microphone moved,
    slot 2 on a list of impulse files, a preset selected, knobs part way. */
juce::Image renderCabinetEditor();

namespace RenderSupport
{
/** Dispatches the messages that arrive during the given time (modal loops,
    and with them JUCE's own dispatch loop, are compiled out). */
void runMessagesFor (int milliseconds);
} // namespace RenderSupport
