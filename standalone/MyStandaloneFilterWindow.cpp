/*
 * A standalone window that owns the plug-in holder and shows the processor's editor inside a
 * content component, with an optional mute notice above it and a settings button in the corner.
 * The window's position is written to the holder's settings when the window is destroyed and read
 * back, clamped to a display, when it is built. DecoratorConstrainer turns window bounds into
 * editor bounds by removing the frame, the content border and the notice, lets the editor's
 * constrainer decide, then adds them back. Construction needs the holder before the content, and
 * destruction removes the content before the holder.
 */
#include "MyStandaloneFilterWindow.h"

#include <kit/gui/HalvornLookAndFeel.h>
#include <KitData.h>

namespace juce
{

namespace
{
// Keys of the window's position in the settings file, and the value that
// means "never saved": the window is then centred.
constexpr const char* windowXKey = "windowX";
constexpr const char* windowYKey = "windowY";
// A saved position counts only when neither coordinate equals this value.
constexpr int unsetWindowPosition = -100;

// The settings button: a 30-pixel square 5 pixels in from the top-right
// corner, below the notice while it shows, and above every other child.
constexpr int settingsButtonSize = 30;
constexpr int settingsButtonMargin = 5;
constexpr int settingsButtonZOrder = 100;

// Inside the notice: a margin on every side, and room on the right that the
// label leaves free.
constexpr int notificationMargin = 5;
constexpr int notificationRightSpace = 70;

// The cream line along the notice's bottom edge, in pixels.
constexpr float notificationLineThickness = 1.0f;

// Built on first use and shared by every notice.
Typeface::Ptr getNotificationTypeface()
{
    // Made once from the embedded data and kept for the life of the program.
    static const Typeface::Ptr typeface =
        Typeface::createSystemTypefaceFor (KitData::prime_regular_ttf, (size_t) KitData::prime_regular_ttfSize);
    return typeface;
}
} // namespace

//==============================================================================
MyStandaloneFilterWindow::MyStandaloneFilterWindow (const String& title,
                                                    Colour backgroundColour,
                                                    PropertySet* settingsToUse,
                                                    bool takeOwnershipOfSettings,
                                                    const String& preferredDefaultDeviceName,
                                                    const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                    const Array<PluginInOuts>& constrainToConfiguration)
    : DocumentWindow (title, backgroundColour, DocumentWindow::minimiseButton | DocumentWindow::closeButton)
{
    // Until content with an editor constrainer exists, checkBounds falls back to the plain base
    // behaviour.
    setConstrainer (&decoratorConstrainer);

    // The window's own title bar is never seen: the processor's editor switches
    // the window to the platform's title bar when the content asks for it.
    setTitleBarHeight (0);
    setTitleBarButtonsRequired (DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);

    // A z-order of 100 keeps the button above the content component, which is added later.
    Component::addAndMakeVisible (settingsButton, settingsButtonZOrder);
    settingsButton.addListener (this);
    settingsButton.setTriggeredOnMouseDown (true);

    // The holder must exist before the content: the MainContentComponent constructor reads its
    // processor, shouldMuteInput and feedbackLoopPossible.
    pluginHolder = std::make_unique<MyStandalonePluginHolder> (settingsToUse,
                                                               takeOwnershipOfSettings,
                                                               preferredDefaultDeviceName,
                                                               preferredSetupOptions,
                                                               constrainToConfiguration);

    auto* content = new MainContentComponent (*this);
    // The constrainer is given the content before setContentOwned, so any resize during that call
    // already sees the editor.
    decoratorConstrainer.setMainContentComponent (content);
    setContentOwned (content, true);

    // getInitialBounds keeps the current width and height, which setContentOwned has just set from
    // the content.
    setBoundsConstrained (getInitialBounds());

    if (auto* editor = pluginHolder->processor->getActiveEditor())
        setResizable (editor->isResizable(), false);
}

MyStandaloneFilterWindow::~MyStandaloneFilterWindow()
{
    // The settings belong to the holder, so the position is written before the holder is released.
    if (auto* props = pluginHolder->settings.get())
    {
        props->setValue (windowXKey, getX());
        props->setValue (windowYKey, getY());
    }

    // Audio stops before the editor and content are deleted.
    pluginHolder->stopPlaying();

    // The constrainer's pointer is cleared first so that it never refers to deleted content.
    decoratorConstrainer.setMainContentComponent (nullptr);
    clearContentComponent();

    // The holder goes last, because the content's destructor reaches the processor through it.
    pluginHolder = nullptr;
}

Rectangle<int> MyStandaloneFilterWindow::getInitialBounds() const
{
    const auto width = getWidth();
    const auto height = getHeight();

    auto x = unsetWindowPosition;
    auto y = unsetWindowPosition;

    // Without settings, x and y stay unset and the window is centred on the primary display.
    if (auto* props = pluginHolder->settings.get())
    {
        x = props->getIntValue (windowXKey, unsetWindowPosition);
        y = props->getIntValue (windowYKey, unsetWindowPosition);
    }

    const auto& displays = Desktop::getInstance().getDisplays();

    if (x != unsetWindowPosition && y != unsetWindowPosition)
    {
        const Rectangle<int> saved (x, y, width, height);

        // With a user area spanning x 0 to 1920 and a width of 800, a saved x of 1500 is limited
        // to [0, 1120] and becomes 1120. With a width of 2000, jmax gives [0, 0] and x becomes 0.
        if (const auto* display = displays.getDisplayForRect (saved))
        {
            // A window larger than the display keeps its left or top edge on it.
            const auto area = display->userArea;
            return saved.withPosition (jlimit (area.getX(), jmax (area.getX(), area.getRight() - width), x),
                                       jlimit (area.getY(), jmax (area.getY(), area.getBottom() - height), y));
        }

        // A saved rectangle that lies on no display is used unchanged.
        return saved;
    }

    if (const auto* primary = displays.getPrimaryDisplay())
    {
        const auto area = primary->userArea;
        return { area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height };
    }

    // Without a primary display the window keeps its current bounds.
    return getBounds();
}

void MyStandaloneFilterWindow::resized()
{
    DocumentWindow::resized();

    const auto* content = getMainContentComponent();
    const auto showsNotice = content != nullptr && content->isShowingNotification();
    // While the notice shows, the button moves down by the notice's height.
    const auto top = settingsButtonMargin + (showsNotice ? MainContentComponent::notificationHeight : 0);

    settingsButton.setBounds (getWidth() - settingsButtonSize - settingsButtonMargin, top,
                              settingsButtonSize, settingsButtonSize);
}

void MyStandaloneFilterWindow::closeButtonPressed()
{
    // The processor's state is saved before quit starts the shutdown.
    pluginHolder->savePluginState();
    JUCEApplicationBase::quit();
}

void MyStandaloneFilterWindow::buttonClicked (Button*)
{
    pluginHolder->showAudioSettingsDialog();
}

MyStandalonePluginHolder* MyStandaloneFilterWindow::getPluginHolder()
{
    return pluginHolder.get();
}

MyStandaloneFilterWindow::MainContentComponent* MyStandaloneFilterWindow::getMainContentComponent() const
{
    return dynamic_cast<MainContentComponent*> (getContentComponent());
}

//==============================================================================
void MyStandaloneFilterWindow::DecoratorConstrainer::checkBounds (Rectangle<int>& bounds,
                                                                  const Rectangle<int>& previousBounds,
                                                                  const Rectangle<int>& limits,
                                                                  bool isStretchingTop,
                                                                  bool isStretchingLeft,
                                                                  bool isStretchingBottom,
                                                                  bool isStretchingRight)
{
    // Without an editor, or an editor without a constrainer, the ordinary constraint rules apply.
    auto* editor = contentComponent != nullptr ? contentComponent->getEditor() : nullptr;
    auto* editorConstrainer = editor != nullptr ? editor->getConstrainer() : nullptr;

    if (editorConstrainer == nullptr)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                 isStretchingTop, isStretchingLeft,
                                                 isStretchingBottom, isStretchingRight);
        return;
    }

    // The border gathers the native frame (when a peer reports one), the content border and the
    // notice height. This lets the editor's constrainer judge only the editor's own area.
    BorderSize<int> border;

    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = border.addedTo (*frame);

    border = border.addedTo (window.getContentComponentBorder());

    if (contentComponent->isShowingNotification())
        border.setTop (border.getTop() + MainContentComponent::notificationHeight);

    // The requested position is kept while the size comes from the editor. For example, when the
    // top edge is dragged with a previous bottom of 600 and the constrained height is 400, y
    // becomes 600 - 400 = 200.
    const auto requestedPosition = bounds.getPosition();
    auto editorBounds = border.subtractedFrom (bounds);
    const auto previousEditorBounds = border.subtractedFrom (previousBounds);

    editorConstrainer->checkBounds (editorBounds, previousEditorBounds, limits,
                                    isStretchingTop, isStretchingLeft,
                                    isStretchingBottom, isStretchingRight);

    bounds = border.addedTo (editorBounds).withPosition (requestedPosition);

    // A drag of one edge must not move the opposite one.
    if (isStretchingTop && ! isStretchingBottom)
        bounds.setY (previousBounds.getBottom() - bounds.getHeight());
    else if (isStretchingBottom && ! isStretchingTop)
        bounds.setY (previousBounds.getY());

    if (isStretchingLeft && ! isStretchingRight)
        bounds.setX (previousBounds.getRight() - bounds.getWidth());
    else if (isStretchingRight && ! isStretchingLeft)
        bounds.setX (previousBounds.getX());
}

//==============================================================================
MyStandaloneFilterWindow::MainContentComponent::MainContentComponent (MyStandaloneFilterWindow& filterWindow)
    : owner (filterWindow)
{
    auto& holder = *owner.getPluginHolder();
    auto& processor = *holder.processor;

    // Processors without their own editor get a generic parameter editor.
    editor.reset (processor.hasEditor() ? processor.createEditorIfNeeded()
                                        : new GenericAudioProcessorEditor (processor));

    inputMutedValue.referTo (holder.shouldMuteInput);

    if (editor != nullptr)
    {
        editor->addComponentListener (this);
        // The content takes the editor's size before the editor is added as a child.
        handleMovedOrResized();
        addAndMakeVisible (editor.get());
    }

    addChildComponent (notification);

    // The mute value is only listened to when a feedback loop is possible; otherwise the notice
    // stays hidden.
    if (holder.feedbackLoopPossible)
    {
        inputMutedValue.addListener (this);
        showNotification = inputMutedValue.getValue();
    }

    // Applies the first notice state and sizes the content to match it.
    inputMutedChanged (showNotification);
}

MyStandaloneFilterWindow::MainContentComponent::~MainContentComponent()
{
    inputMutedValue.removeListener (this);

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);

        // The processor is told before the editor is deleted, while the editor still exists.
        if (auto* processor = owner.getPluginHolder()->processor.get())
            processor->editorBeingDeleted (editor.get());

        editor = nullptr;
    }
}

Rectangle<int> MyStandaloneFilterWindow::MainContentComponent::getEditorArea() const
{
    if (editor == nullptr)
        return {};

    // The area is mapped into this component's coordinates, so an editor transform such as scaling
    // is included.
    return getLocalArea (editor.get(), editor->getLocalBounds());
}

void MyStandaloneFilterWindow::MainContentComponent::resized()
{
    auto r = getLocalBounds();

    // The notice takes the top notificationHeight pixels, and the editor gets what is left.
    if (showNotification)
        notification.setBounds (r.removeFromTop (notificationHeight));

    if (editor == nullptr)
        return;

    // The editor's position lives in its own (possibly scaled) coordinates.
    const auto newPos = r.getTopLeft().toFloat().transformedBy (editor->getTransform().inverted());

    // When the editor itself caused the resize, it is only moved; resizing it again would feed
    // back into its own size change.
    if (keepEditorSize)
        editor->setTopLeftPosition (newPos.roundToInt());
    else
        editor->setBoundsConstrained (editor->getLocalArea (this, r.toFloat()).withPosition (newPos).toNearestInt());
}

void MyStandaloneFilterWindow::MainContentComponent::valueChanged (Value& value)
{
    inputMutedChanged (value.getValue());
}

void MyStandaloneFilterWindow::MainContentComponent::componentMovedOrResized (Component&, bool, bool)
{
    handleMovedOrResized();
}

void MyStandaloneFilterWindow::MainContentComponent::inputMutedChanged (bool newInputMutedValue)
{
    showNotification = newInputMutedValue;
    notification.setVisible (showNotification);

    if (editor != nullptr)
    {
        const auto area = getEditorArea();
        // Content height is the editor's height plus the notice's height while the notice shows.
        setSize (area.getWidth(), area.getHeight() + (showNotification ? notificationHeight : 0));
    }
}

void MyStandaloneFilterWindow::MainContentComponent::handleMovedOrResized()
{
    // The flag is true only during this call, which marks the resize that follows as coming from
    // the editor.
    const ScopedValueSetter<bool> scope (keepEditorSize, true);

    const auto area = getEditorArea();
    setSize (area.getWidth(), area.getHeight() + (showNotification ? notificationHeight : 0));
}

//==============================================================================
MyStandaloneFilterWindow::MainContentComponent::NotificationArea::NotificationArea()
{
    setOpaque (true);

    notification.setColour (Label::textColourId, Colour (HalvornPalette::cream));
    notification.setFont (Font (getNotificationTypeface()));
    addAndMakeVisible (notification);
}

void MyStandaloneFilterWindow::MainContentComponent::NotificationArea::paint (Graphics& g)
{
    auto r = getLocalBounds().toFloat();

    g.setColour (Colour (HalvornPalette::cream));
    // The bottom pixel row is a cream line, and the rest of the area is filled dark.
    g.fillRect (r.removeFromBottom (notificationLineThickness));

    g.setColour (Colour (HalvornPalette::dark));
    g.fillRect (r);
}

void MyStandaloneFilterWindow::MainContentComponent::NotificationArea::resized()
{
    auto r = getLocalBounds().reduced (notificationMargin);
    // The label stops 70 pixels short of the inner right edge.
    r.removeFromRight (notificationRightSpace);
    notification.setBounds (r);
}

} // namespace juce
