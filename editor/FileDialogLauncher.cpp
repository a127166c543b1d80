#include "FileDialogLauncher.h"

void launchFileDialog (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> onResult)
{
    // A cancelled dialog has no results, and getResult then gives an empty File.
    chooser.launchAsync (flags, [onResult = std::move (onResult)] (const juce::FileChooser& finished) {
        onResult (finished.getResult());
    });
}
