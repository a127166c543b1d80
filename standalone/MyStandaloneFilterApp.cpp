#include "MyStandaloneFilterApp.h"

#include <CabinetProduct.h>
#include <kit/core/UserFolders.h>

namespace juce
{

namespace
{
constexpr const char* productName = CabinetProduct::name;

// Settings changes reach the disk this long after the last change, so a burst
// of changes costs one write.
constexpr int settingsSaveDelayMs = 3000;

// How long a quit request waits for cancelled dialogs to go before it asks again.
constexpr int quitRetryDelayMs = 100;
} // namespace

//==============================================================================
MyStandaloneFilterApp::MyStandaloneFilterApp()
{
    PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = PropertiesFile::storeAsXML;

#if JUCE_LINUX || JUCE_BSD
    // JUCE would put the file in a hidden folder of the home folder here; the
    // program keeps it where the other per-user application data lives.
    options.folderName = getSettingsFolder().getFullPathName();
#endif

    appProperties.setStorageParameters (options);
}

MyStandaloneFilterApp::~MyStandaloneFilterApp() = default;

const String MyStandaloneFilterApp::getApplicationName()
{
    return productName;
}

const String MyStandaloneFilterApp::getApplicationVersion()
{
    return CabinetProduct::version;
}

bool MyStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    return true;
}

File MyStandaloneFilterApp::getSettingsFolder()
{
    return UserFolders::getUserApplicationDataFolder().getChildFile (productName);
}

//==============================================================================
MyStandaloneFilterWindow* MyStandaloneFilterApp::createWindow()
{
    // The device is asked for the first configuration: one input, because the
    // processor sums its input to mono anyway, and a stereo pair out.
    const Array<MyStandaloneFilterWindow::PluginInOuts> channelConfigurations {
        MyStandaloneFilterWindow::PluginInOuts { 1, 2 },
        MyStandaloneFilterWindow::PluginInOuts { 1, 1 },
        MyStandaloneFilterWindow::PluginInOuts { 2, 2 }
    };

    return new MyStandaloneFilterWindow (getApplicationName(),
                                         LookAndFeel::getDefaultLookAndFeel().findColour (ResizableWindow::backgroundColourId),
                                         appProperties.getUserSettings(),
                                         false,
                                         String(),
                                         nullptr,
                                         channelConfigurations);
}

void MyStandaloneFilterApp::initialise (const String&)
{
    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);
}

void MyStandaloneFilterApp::shutdown()
{
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void MyStandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();

    if (ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Cancelled dialogs close asynchronously; ask again once they are gone.
        Timer::callAfterDelay (quitRetryDelayMs, [] {
            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

} // namespace juce
