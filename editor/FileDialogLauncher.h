#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/*  How the editor's views open their file and folder dialogs.

    A launcher opens the given chooser without blocking, with JUCE's
    FileBrowserComponent flags, and later calls onResult on the message
    thread with the chosen file or folder, or with an empty File when the
    dialog was cancelled. The views own their chooser; the launcher only
    opens it. Tests swap in a launcher that answers at once, so no real
    dialog opens.
*/
using FileDialogLauncher = std::function<void (juce::FileChooser& chooser, int flags,
                                               std::function<void (const juce::File&)> onResult)>;

/** Opens JUCE's chooser as it is: on Linux a native helper such as zenity
    when one is installed, else JUCE's own dialog. */
void launchFileDialog (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> onResult);
