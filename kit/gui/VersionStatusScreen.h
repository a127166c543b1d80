#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "HalvornLookAndFeel.h"
#include <kit/core/VersionStatus.h>

/*  The update notice: a translucent overlay over the whole editor with the
    maker's logo, a headline, which version runs and which is available, and
    "Ok" (cabinet also "Skip this version").

    The owning editor constructs it with its processor's VersionStatus, adds it
    as its last (topmost) child without making it visible and gives it the
    editor's full bounds in every layout. The screen then decides on its own
    when to show: a 10 ms timer makes it visible once a differing version has
    been announced (and, in the cabinet, not skipped before). Once closed it
    stays closed for the rest of its life.

    The cabinet remembers a skipped version in "version.skip" in the per-user
    application-data folder, shared by all its builds; the pedal keeps no file.
*/
class VersionStatusScreen final : public juce::Component,
                                  public VersionStatus::Listener,
                                  private juce::Button::Listener,
                                  private juce::Timer
{
public:
    /** Registers with the version check; the check must outlive the screen. */
    explicit VersionStatusScreen (VersionStatus& versionStatus);
    ~VersionStatusScreen() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    // The one place the products' notices differ in signature: the pedal's
    // listener is told no text and reads the check's result instead.
#if HALVORN_PRODUCT_PEDAL
    void newVersionAvailable() override;
#else
    void newVersionAvailable (juce::String newVersion) override;
#endif

private:
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    void addButton (juce::TextButton& button, const juce::String& text);
    void close();
    int getColumnWidth() const;

    void takeNotice (const juce::String& newVersion);
    void rememberSkippedVersion();

    //==============================================================================
    // The skip file and button take part only where the product offers to skip
    // a version (HalvornProduct::offersSkipVersion); elsewhere the file stays
    // empty and the button is never added.
    bool pendingNotice = false;
    juce::File skipFile;
    juce::Image logo;
    VersionStatus& status;
    juce::TextButton okButton;
    juce::TextButton skipButton;
    juce::Label title;
    HalvornLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionStatusScreen)
};
