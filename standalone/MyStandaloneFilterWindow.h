#pragma once

#include "MyStandalonePluginHolder.h"

#include <kit/gui/SimpleImageButton.h>

namespace juce
{

/*  The standalone program's main window. It owns the plug-in holder, shows the
    processor's editor as its content, remembers where it was last closed, and
    adds one control of its own: the settings button in its top-right corner,
    which opens the audio settings dialog.

    While the audio input is muted a 30-pixel notice above the editor says so,
    and the window is that much taller.
*/
class MyStandaloneFilterWindow : public DocumentWindow,
                                 private Button::Listener
{
public:
    using PluginInOuts = MyStandalonePluginHolder::PluginInOuts;

    /** Builds the window, its holder (processor, devices, saved state) and its
        content, and places it where it was last closed, or centred. */
    MyStandaloneFilterWindow (const String& title,
                              Colour backgroundColour,
                              PropertySet* settingsToUse,
                              bool takeOwnershipOfSettings,
                              const String& preferredDefaultDeviceName = String(),
                              const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions = nullptr,
                              const Array<PluginInOuts>& constrainToConfiguration = {});

    /** Remembers the window's position, stops the audio, deletes the editor and
        then the holder. */
    ~MyStandaloneFilterWindow() override;

    void resized() override;

    /** Saves the processor state and asks the application to quit. */
    void closeButtonPressed() override;

    virtual MyStandalonePluginHolder* getPluginHolder();

    //==============================================================================
    class MainContentComponent;

    /*  Keeps a resizable editor's own size limits when the user drags the
        window's edges: the window's borders (and the notice while it shows)
        are taken off before the editor's constrainer sees the size.
    */
    class DecoratorConstrainer final : public ComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (DocumentWindow& windowToConstrain) : window (windowToConstrain) {}

        void checkBounds (Rectangle<int>& bounds,
                          const Rectangle<int>& previousBounds,
                          const Rectangle<int>& limits,
                          bool isStretchingTop,
                          bool isStretchingLeft,
                          bool isStretchingBottom,
                          bool isStretchingRight) override;

        void setMainContentComponent (MainContentComponent* content) noexcept { contentComponent = content; }

    private:
        DocumentWindow& window;
        MainContentComponent* contentComponent = nullptr;
    };

    /** The content component, or null before it exists and after it is gone. */
    MainContentComponent* getMainContentComponent() const;

    /** The settings button in the window's top-right corner. */
    Button& getSettingsButton() noexcept { return settingsButton; }

private:
    void buttonClicked (Button*) override;

    /** Where the window opens: its saved position, kept on a display, or the
        centre of the primary display. */
    Rectangle<int> getInitialBounds() const;

    std::unique_ptr<MyStandalonePluginHolder> pluginHolder;
    SettingsButton settingsButton;
    DecoratorConstrainer decoratorConstrainer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyStandaloneFilterWindow)
};

//==============================================================================
/*  The window's content: the processor's editor, with the muting notice above
    it while the input is muted. The content follows the editor's size (which
    includes the editor's own scale transform), and the window follows the
    content.
*/
class MyStandaloneFilterWindow::MainContentComponent final : public Component,
                                                             private Value::Listener,
                                                             private ComponentListener
{
public:
    /** Height of the muting notice, in pixels. */
    static constexpr int notificationHeight = 30;

    explicit MainContentComponent (MyStandaloneFilterWindow& filterWindow);
    ~MainContentComponent() override;

    void resized() override;

    bool isShowingNotification() const noexcept { return showNotification; }
    AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    /** The editor's bounds as they appear in this component, scale included;
        empty without an editor. */
    Rectangle<int> getEditorArea() const;

    //==============================================================================
    /*  "Audio input is muted to avoid feedback loop", on the window's dark
        background with a cream line beneath.
    */
    class NotificationArea final : public Component
    {
    public:
        NotificationArea();

        void paint (Graphics&) override;
        void resized() override;

        const Label& getNotificationLabel() const noexcept { return notification; }

    private:
        Label notification { "notification", "Audio input is muted to avoid feedback loop" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationArea)
    };

    const NotificationArea& getNotificationArea() const noexcept { return notification; }

private:
    void valueChanged (Value&) override;
    void componentMovedOrResized (Component&, bool wasMoved, bool wasResized) override;

    void inputMutedChanged (bool newInputMutedValue);
    void handleMovedOrResized();

    bool showNotification = false;
    MyStandaloneFilterWindow& owner;
    NotificationArea notification;
    std::unique_ptr<AudioProcessorEditor> editor;
    Value inputMutedValue;
    bool keepEditorSize = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};

} // namespace juce
