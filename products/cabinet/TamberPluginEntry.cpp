// The cabinet product's plug-in entry point and its editor choice. This file is
// compiled into the product (and into the programs that test the processor),
// not into the engine library, so the engine never depends on the editor.
#include <engine/TamberAudioProcessor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <editor/TamberAudioProcessorEditor.h>

juce::AudioProcessorEditor* TamberAudioProcessor::createEditor()
{
    auto* editor = new TamberAudioProcessorEditor (*this, parameters);

    // The standalone program's main window is the only top-level window while
    // its content asks for the editor: it gets the native title bar, centred at
    // its current size. With any other window open, windows are left alone.
    if (wrapperType == juce::AudioProcessor::wrapperType_Standalone
        && juce::TopLevelWindow::getNumTopLevelWindows() == 1)
    {
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
        {
            window->setUsingNativeTitleBar (true);
            window->centreWithSize (window->getWidth(), window->getHeight());
        }
    }

    return editor;
}

// The plug-in wrappers and the standalone holder create the processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TamberAudioProcessor();
}
