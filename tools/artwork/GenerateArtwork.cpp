// generate_artwork <output folder> <typeface folder>
//
// Draws every picture the two products embed and writes it, in the format and
// pixel size the products decode, into the output folder, together with
// contact_sheet.png (all pictures scaled down on one sheet, for review only).
// The typeface folder holds the Open Sans family used for lettering.
//
// Output is byte-identical from run to run: every texture comes from a fixed
// seed and nothing reads the clock except the timing line on stdout.
#include "Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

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

    artwork::Typefaces type;
    if (! type.load (typefaceFolder))
    {
        std::cerr << "generate_artwork: the Open Sans family is missing from "
                  << typefaceFolder.getFullPathName() << " (Debian package fonts-open-sans)\n";
        return 1;
    }

    if (! outputFolder.createDirectory())
    {
        std::cerr << "generate_artwork: cannot create " << outputFolder.getFullPathName() << "\n";
        return 1;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();

    std::vector<artwork::Picture> pictures;
    for (auto group : { artwork::drawKitPictures, artwork::drawCabinetPictures, artwork::drawPedalPictures })
        for (auto& picture : group (type))
            pictures.push_back (std::move (picture));

    for (const auto& picture : pictures)
    {
        if (! artwork::writePicture (picture, outputFolder))
        {
            std::cerr << "generate_artwork: cannot write " << picture.fileName << "\n";
            return 1;
        }
    }

    const artwork::Picture sheet { "contact_sheet.png", artwork::FileKind::pngRgb,
                                   artwork::drawContactSheet (pictures, type) };
    if (! artwork::writePicture (sheet, outputFolder))
    {
        std::cerr << "generate_artwork: cannot write the contact sheet\n";
        return 1;
    }

    std::cout << "generate_artwork: " << pictures.size() << " pictures in "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 2) << " s\n";
    return 0;
}
