// The pictures of both products, grouped by where they are embedded.
#pragma once

#include "ArtworkCommon.h"

namespace artwork
{
/** The seven picture-button icons and the maker's logo (kit). */
std::vector<Picture> drawKitPictures (const Typefaces& type);

/** The cabinet editor's background, its three toggles and the microphone handle. */
std::vector<Picture> drawCabinetPictures (const Typefaces& type);

/** The pedal's faces, knob film strips and footswitch states. */
std::vector<Picture> drawPedalPictures (const Typefaces& type);

/** One picture holding every other, scaled down, with their names: for review only. */
juce::Image drawContactSheet (const std::vector<Picture>& pictures, const Typefaces& type);
} // namespace artwork

namespace artwork
{
/** The pictures composed as the editors lay them out (cabinet window, pedal
    window), with stand-ins for the live controls: for checking that the art
    lines up with the controls. Review only, never embedded. */
std::vector<Picture> drawEditorPreviews (const std::vector<Picture>& pictures, const Typefaces& type);
} // namespace artwork
