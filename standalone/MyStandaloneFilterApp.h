#pragma once

#include "MyStandaloneFilterWindow.h"

#include <juce_data_structures/juce_data_structures.h>

namespace juce
{

/*  The cabinet product's standalone program: it owns the settings file and the
    main window, and saves the processor state before it quits.

    Several instances may run at once; they share the settings file, and the
    one that quits last writes last.
*/
class MyStandaloneFilterApp : public JUCEApplication
{
public:
    /** Sets up the settings file; nothing is opened or read yet. */
    MyStandaloneFilterApp();
    ~MyStandaloneFilterApp() override;

    const String getApplicationName() override;
    const String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Creates the main window (holder, processor, devices, state, editor) and shows it. */
    void initialise (const String& commandLine) override;

    /** Deletes the main window, which saves its position and the device
        set-up, then writes the settings file if anything changed. */
    void shutdown() override;

    /** Saves the processor state, closes any open dialog, and quits once none
        is left, looking again every 100 ms. */
    void systemRequestedQuit() override;

    virtual MyStandaloneFilterWindow* createWindow();

    /** The main window; null before initialise and after shutdown. */
    MyStandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** The folder the settings file lives in. */
    static File getSettingsFolder();

protected:
    ApplicationProperties appProperties;
    std::unique_ptr<MyStandaloneFilterWindow> mainWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyStandaloneFilterApp)
};

} // namespace juce
