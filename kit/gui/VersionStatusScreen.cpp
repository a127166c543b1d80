#include "VersionStatusScreen.h"

#include <algorithm>
#include <cmath>

#include <HalvornProduct.h>
#include <KitData.h>

#include <kit/core/UserFolders.h>
#include <kit/core/WebHelper.h>

namespace
{
const juce::String titleText ("A new version is available!");

// Layout, in pixels, relative to a third of the screen's height (the optical
// centre the notice hangs from). Everything shares one centred column whose
// width follows the headline, but keeps 5 px off each edge in narrow windows.
constexpr int columnMargin = 10;
constexpr int titleHeight = 40;
constexpr int titleTopAboveThird = 40;
constexpr int messageBaselineBelowThird = 40;
constexpr int okTopBelowThird = 180;
constexpr int buttonHeight = 40;
constexpr int logoSize = 90;
constexpr int logoTopAboveThird = 150;

constexpr float titleFontHeight = 40.0f;
constexpr float messageFontHeight = 22.0f;

// How often the screen looks for a pending notice; short enough that the
// notice appears as the reply lands.
constexpr int pollIntervalMs = 10;

constexpr int skipTopBelowThird = 240;

constexpr const char* makerFolderName = "Halvorn";
constexpr const char* productFolderName = HalvornProduct::name;
constexpr const char* skipFileName = "version.skip";

juce::File getSkipFile()
{
    const auto applicationData = UserFolders::getUserApplicationDataFolder();

    // Without a per-user folder there is nowhere safe to remember a choice: a
    // path built from the names alone would land relative to whatever folder
    // the host runs in. No file means the notice simply shows each time.
    if (applicationData == juce::File())
        return {};

    return applicationData.getChildFile (makerFolderName)
        .getChildFile (productFolderName)
        .getChildFile (skipFileName);
}

juce::String buildMessage (const juce::String& latestVersion)
{
    const auto webSiteHost = WebHelper::getServiceRoot().getDomain();

    return "You are currently running version " + juce::String (VersionStatus::builtInVersion)
        + ", but version " + latestVersion + " is now available.\n\n"
        + "Please visit the download section on " + webSiteHost
        + "/software to download te latest version.";
}
} // namespace

//==============================================================================
VersionStatusScreen::VersionStatusScreen (VersionStatus& versionStatus)
    : skipFile (HalvornProduct::offersSkipVersion ? getSkipFile() : juce::File()),
      logo (juce::ImageFileFormat::loadFrom (KitData::logo_png, (size_t) KitData::logo_pngSize)),
      status (versionStatus)
{
    addButton (okButton, "Ok");

    // Without the offer the skip button is never shown, so it is never clicked.
    if constexpr (HalvornProduct::offersSkipVersion)
        addButton (skipButton, "Skip this version");

    // The headline keeps the look-and-feel of wherever the screen lives; only
    // its face and size are the house's.
    addAndMakeVisible (title);
    title.setText (titleText, juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setFont (getDefaultFont().withHeight (titleFontHeight));

    status.listeners.push_back (this);

    startTimer (pollIntervalMs);
}

VersionStatusScreen::~VersionStatusScreen()
{
    title.setLookAndFeel (nullptr);
    okButton.setLookAndFeel (nullptr);
    skipButton.setLookAndFeel (nullptr);

    auto& listeners = status.listeners;
    const VersionStatus::Listener* const self = this;
    listeners.erase (std::remove (listeners.begin(), listeners.end(), self), listeners.end());
}

void VersionStatusScreen::addButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.addListener (this);
    button.setLookAndFeel (&lookAndFeel);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (HalvornPalette::darker));
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (HalvornPalette::darker));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (HalvornPalette::cream));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (HalvornPalette::cream));
    addAndMakeVisible (button);
}

//==============================================================================
#if HALVORN_PRODUCT_PEDAL
void VersionStatusScreen::newVersionAvailable()
{
    takeNotice (status.latestVersion);
}
#else
void VersionStatusScreen::newVersionAvailable (juce::String newVersion)
{
    takeNotice (newVersion);
}
#endif

void VersionStatusScreen::takeNotice (const juce::String& newVersion)
{
    const juce::MessageManagerLock lock;

    // Case is ignored but nothing else is: a hand-edited file with a line end
    // no longer matches, and the notice shows. Where nothing can be skipped,
    // no file is read.
    if constexpr (HalvornProduct::offersSkipVersion)
        pendingNotice = ! skipFile.existsAsFile()
            || ! skipFile.loadFileAsString().equalsIgnoreCase (newVersion);
    else
        pendingNotice = true;
}

void VersionStatusScreen::rememberSkippedVersion()
{
    if (skipFile == juce::File())
        return;

    // Failures (read-only folder, a folder in the file's place) are not
    // reported: the notice closes anyway and simply shows again next run.
    if (! skipFile.existsAsFile())
        skipFile.create();

    // The version is stored exactly as the service named it, line ends
    // included, so that the same reply matches it on the next run.
    skipFile.replaceWithText (status.latestVersion, false, false, nullptr);
}

void VersionStatusScreen::timerCallback()
{
    // The listener call only raises the flag; showing happens here so that it
    // never happens from inside the version check's notification loop.
    if (pendingNotice && ! isVisible())
        setVisible (true);
}

void VersionStatusScreen::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        const juce::MessageManagerLock lock;
        close();
    }
    else if (button == &skipButton)
    {
        const juce::MessageManagerLock lock;
        rememberSkippedVersion();
        close();
    }
}

void VersionStatusScreen::close()
{
    setVisible (false);
    stopTimer();
    pendingNotice = false;
}

//==============================================================================
int VersionStatusScreen::getColumnWidth() const
{
    const auto titleWidth = (int) std::ceil (title.getFont().getStringWidthFloat (title.getText()));
    return std::min (getWidth() - columnMargin, titleWidth);
}

void VersionStatusScreen::resized()
{
    const auto width = getWidth();
    const auto third = getHeight() / 3;
    const auto column = getColumnWidth();
    const auto columnX = width / 2 - column / 2;

    title.setBounds (0, third - titleTopAboveThird, width, titleHeight);
    okButton.setBounds (columnX, third + okTopBelowThird, column, buttonHeight);

    if constexpr (HalvornProduct::offersSkipVersion)
        skipButton.setBounds (columnX, third + skipTopBelowThird, column, buttonHeight);
}

void VersionStatusScreen::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto third = getHeight() / 3;

    g.setColour (juce::Colour (HalvornPalette::veil));
    g.fillAll();

    g.setColour (juce::Colour (HalvornPalette::dark));
    g.drawImageWithin (logo, width / 2 - logoSize / 2, third - logoTopAboveThird, logoSize, logoSize,
                       juce::RectanglePlacement::centred, false);

    g.setColour (juce::Colour (HalvornPalette::cream));
    const auto column = getColumnWidth();

    g.setFont (getDefaultFont().withHeight (messageFontHeight));
    g.drawMultiLineText (buildMessage (status.latestVersion),
                         width / 2 - column / 2, third + messageBaselineBelowThird, column,
                         juce::Justification::centred);
}
