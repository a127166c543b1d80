// generate_artwork <output folder> <typeface folder>
//
// Draws every picture the two products embed and writes it, in the format and
// pixel size the products decode, into the output folder, together with
// review sheets that are never embedded: contact_sheet.png (all pictures
// scaled down on one sheet), preview_cabinet.png and preview_pedal.png (the
// pictures laid out as the editors place them, with stand-ins for the controls).
// The typeface folder holds the Open Sans family used for lettering.
//
// Output is byte-identical from run to run: every texture comes from a fixed
// seed and nothing reads the clock except the timing line on stdout.
#include "Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: generate_artwork <output folder> <typeface folder>\n";
        return 2;
    }

    // Fonts and the image cache are JUCE singletons that expect an initialised
    // GUI layer; no display is needed for drawing into images.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outputFolder = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto typefaceFolder = cwd.getChildFile (juce::String::fromUTF8 (argv[2]));

    // Each group of pictures is drawn on its own thread with its own copy of
    // the typefaces (a FreeType face must not be shared between threads). The
    // pictures do not depend on one another, so the output does not depend on
    // the scheduling.
    using Group = std::vector<artwork::Picture> (*) (const artwork::Typefaces&);
    const Group groups[] = { artwork::drawKitPictures, artwork::drawCabinetPictures, artwork::drawPedalPictures };
    constexpr auto groupCount = std::size (groups);

    std::array<artwork::Typefaces, groupCount + 1> type; // the last for the review sheets
    for (auto& t : type)
    {
        if (! t.load (typefaceFolder))
        {
            std::cerr << "generate_artwork: the Open Sans family is missing from "
                      << typefaceFolder.getFullPathName() << " (Debian package fonts-open-sans)\n";
            return 1;
        }
    }

    if (! outputFolder.createDirectory())
    {
        std::cerr << "generate_artwork: cannot create " << outputFolder.getFullPathName() << "\n";
        return 1;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();

    std::array<std::vector<artwork::Picture>, groupCount> drawn;
    {
        std::vector<std::thread> workers;
        for (size_t i = 0; i < groupCount; ++i)
            workers.emplace_back ([&, i] { drawn[i] = groups[i](type[i]); });
        for (auto& w : workers)
            w.join();
    }

    std::vector<artwork::Picture> pictures;
    for (auto& group : drawn)
        for (auto& picture : group)
            pictures.push_back (std::move (picture));

    auto sheets = artwork::drawEditorPreviews (pictures, type.back());
    sheets.push_back ({ "contact_sheet.png", artwork::FileKind::pngRgb, artwork::drawContactSheet (pictures, type.back()) });

    // Compression dominates what is left; every file is encoded on its own thread.
    std::vector<const artwork::Picture*> files;
    for (const auto* list : { &pictures, &sheets })
        for (const auto& p : *list)
            files.push_back (&p);

    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    {
        const auto threads = juce::jlimit (1u, 8u, std::thread::hardware_concurrency());
        std::vector<std::thread> writers;
        for (unsigned t = 0; t < threads; ++t)
            writers.emplace_back ([&] {
                for (auto i = next++; i < files.size(); i = next++)
                    if (! artwork::writePicture (*files[i], outputFolder))
                    {
                        std::cerr << "generate_artwork: cannot write " << files[i]->fileName << "\n";
                        failed = true;
                    }
            });
        for (auto& w : writers)
            w.join();
    }
    if (failed)
        return 1;

    std::cout << "generate_artwork: " << pictures.size() << " pictures in "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 2) << " s\n";
    return 0;
}
