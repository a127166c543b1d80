// render_editors <output folder>
//
// Presets, impulse folders and the skipped-version file all live under the
// home folder, and the products work out those folders when the program
// loads. So the program first starts itself again with HOME pointing at a
// fresh scratch folder: the pictures never show the user's own presets, and
// nothing is written into the user's folders. The scratch folder is removed
// at the end.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <vector>

#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "EditorRenders.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Set in the restarted program: the scratch home it runs in.
constexpr const char* scratchHomeVariable = "HALVORN_RENDER_HOME";

// Points the version check at a closed local port: no network, no notice.
constexpr const char* offlineServiceRoot = "http://127.0.0.1:9";

struct EditorRender
{
    const char* fileName;
    std::function<juce::Image()> render;
};

// Add a product's editor here.
const std::vector<EditorRender> editorRenders {
    { "cabinet-editor.png", renderCabinetEditor },
};

int restartInScratchHome (char** argv)
{
    char scratchTemplate[] = "/tmp/halvorn-render-XXXXXX";

    if (::mkdtemp (scratchTemplate) == nullptr)
    {
        std::cerr << "render_editors: cannot make a scratch folder in /tmp\n";
        return 1;
    }

    const std::string home (scratchTemplate);
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv (scratchHomeVariable, home.c_str(), 1);
    ::setenv ("HALVORN_SERVICE_ROOT", offlineServiceRoot, 1);

    ::execv ("/proc/self/exe", argv);
    std::cerr << "render_editors: cannot restart itself\n";
    return 1;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

namespace RenderSupport
{
void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace RenderSupport

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: render_editors <output folder>\n";
        return 2;
    }

    const auto* scratchHome = std::getenv (scratchHomeVariable);

    if (scratchHome == nullptr)
        return restartInScratchHome (argv);

    // The output folder is taken as given, relative to where the user started.
    const auto outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    auto failed = ! outputFolder.createDirectory().wasOk();

    {
        const juce::ScopedJuceInitialiser_GUI juce;

        for (const auto& r : editorRenders)
        {
            if (failed)
                break;

            const auto file = outputFolder.getChildFile (r.fileName);
            failed = ! writePng (r.render(), file);
            std::cout << (failed ? "could not write " : "wrote ") << file.getFullPathName() << "\n";
        }
    }

    juce::File (scratchHome).deleteRecursively();
    return failed ? 1 : 0;
}
