/*
 * Renders review images from a list of named pictures. It makes a contact sheet showing every
 * picture with its file name and pixel size, and editor previews that lay the pictures out as
 * approximations of the cabinet and pedal windows. Preview helpers look pictures up by file name
 * through find and each draw into a fresh RGB image from makeImage. drawEditorPreviews puts the
 * pedal in both states side by side and returns both previews as Picture entries with their file
 * names.
 */
#include "Artwork.h"

#include <CabinetProduct.h>
#include <PedalProduct.h>

namespace artwork
{
// Lays the pictures out row by row, six per row, in 300-pixel cells with a 28-pixel caption strip
// under each; 13 pictures give (13 + 5) / 6 = 3 rows, so an 1800 x 984 sheet.
juce::Image drawContactSheet (const std::vector<Picture>& pictures, const Typefaces& type)
{
    // Cells on a dark ground like the products' windows; transparent pictures
    // sit on a checkerboard so their alpha is visible.
    constexpr int cell = 300;
    constexpr int label = 28;
    constexpr int columns = 6;
    const int rows = ((int) pictures.size() + columns - 1) / columns;

    auto sheet = makeImage (FileKind::pngRgb, columns * cell, rows * (cell + label));
    juce::Graphics g (sheet);
    g.fillAll (colour (palette::darker));

    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const auto& picture = pictures[i];
        // Picture i goes in column i % 6 and row i / 6; picture 7 lands at column 1, row 1, so its
        // cell starts at (300, 328) and is 328 pixels tall including the caption.
        const auto area = juce::Rectangle<int> ((int) (i % columns) * cell, (int) (i / columns) * (cell + label), cell, cell + label);
        auto frame = area.withTrimmedBottom (label).reduced (8);

        // Scales the picture to fit the 284 x 284 frame left after trimming the caption and an
        // 8-pixel margin, keeping its aspect ratio and centring it; rounding outward to whole
        // pixels gives the checkerboard and the image the same rectangle.
        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                .appliedTo (picture.image.getBounds().toFloat(), frame.toFloat())
                                .getSmallestIntegerContainer();

        if (picture.kind == FileKind::pngRgba)
        {
            constexpr int checker = 8;
            // The saved state restores the clip when this block ends, so only the checkerboard is
            // limited to the placed rectangle and the picture and caption draw unclipped.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (placed);
            g.fillCheckerBoard (placed.toFloat(), (float) checker, (float) checker,
                                colour (palette::dark), juce::Colour (0xff262626));
        }

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture.image, placed.toFloat(), juce::RectanglePlacement::stretchToFit);

        g.setColour (colour (palette::cream));
        g.setFont (Typefaces::font (type.regular, 15.0f));
        g.drawText (picture.fileName + "  " + juce::String (picture.image.getWidth()) + " x " + juce::String (picture.image.getHeight()),
                    area.withTop (area.getBottom() - label), juce::Justification::centred);
    }
    return sheet;
}
} // namespace artwork

namespace artwork
{
namespace
{
// Returns the first picture whose file name matches exactly, or one shared static empty image when
// none does; the reference points into pictures and is only valid while that vector is.
const juce::Image& find (const std::vector<Picture>& pictures, const juce::String& name)
{
    for (const auto& p : pictures)
        if (p.fileName == name)
            return p.image;
    static const juce::Image none;
    return none;
}

/** A stand-in for the cabinet's rotary knob: track, value arc, thumb, text. */
void drawKnobStandIn (juce::Graphics& g, juce::Rectangle<int> r, float proportion, const juce::String& text,
                      const juce::String& caption, const juce::Font& font)
{
    // Proportion picks a point linearly between start and end, so 0.5 ends the value arc at start
    // + 0.5 * (end - start) = 4.712389 radians.
    const auto c = r.getCentre().toFloat();
    constexpr float radius = 45.0f, start = 2.3561945f, end = 7.0685835f;
    juce::Path track;
    track.addCentredArc (c.x, c.y, radius, radius, 1.570795f, start, end, true);
    g.setColour (juce::Colour (0xff2a2a2a));
    g.strokePath (track, juce::PathStrokeType (5.0f));
    const auto angle = start + (end - start) * proportion;
    juce::Path value;
    value.addCentredArc (c.x, c.y, radius, radius, 1.570795f, start, angle, true);
    g.setColour (colour (palette::cream));
    g.strokePath (value, juce::PathStrokeType (5.0f));
    // The thumb gets the same extra rotation that addCentredArc was given as the ellipse's
    // rotation, so it sits on the end of the value arc.
    g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (c.getPointOnCircumference (radius, angle + 1.570795f)));
    g.setFont (font);
    g.drawText (text, r, juce::Justification::centred);
    g.drawText (caption, r.withTrimmedTop (r.getHeight() - 40).withHeight (30), juce::Justification::centred);
}

juce::Image cabinetPreview (const std::vector<Picture>& pictures, const Typefaces& type)
{
    constexpr int width = 1120, height = 620;
    auto image = makeImage (FileKind::pngRgb, width, height);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The background is fitted into an area that begins 80 pixels above the image, so the top of
    // the fitted picture falls outside the preview.
    g.drawImageWithin (find (pictures, "background.png"), 0, -80, width, height + 80, juce::RectanglePlacement::centred);

    const auto font = Typefaces::font (type.regular, 18.0f);
    struct Knob
    {
        int x, y;
        float p;
        const char* text;
        const char* caption;
    };
    for (auto k : { Knob { 20, 135, 0.5f, "+0.0 dB", "Gain" }, Knob { 20, 255, 0.5f, "+0.0", "Pan" },
                    Knob { 160, 135, 1.0f, "20.0 kHz", "LPF" }, Knob { 160, 255, 0.0f, "20.0 Hz", "HPF" },
                    Knob { 980, 135, 0.62f, "+3.0 dB", "Gain" }, Knob { 980, 255, 0.3f, "-0.4", "Pan" },
                    Knob { 840, 135, 0.8f, "8.2 kHz", "LPF" }, Knob { 840, 255, 0.2f, "80.0 Hz", "HPF" } })
        drawKnobStandIn (g, { k.x, k.y, 120, 120 }, k.p, k.text, k.caption, font);

    struct Toggle
    {
        int x;
        const char* name;
        bool on;
    };
    for (auto t : { Toggle { 35, "active.png", true }, Toggle { 125, "phase.png", false }, Toggle { 215, "raw.png", true },
                    Toggle { 855, "active.png", true }, Toggle { 945, "phase.png", true }, Toggle { 1035, "raw.png", false } })
    {
        // Switched-off toggles are drawn at 0xaa / 255, about 0.667 opacity.
        g.setOpacity (t.on ? 1.0f : (float) 0xaa / 255.0f);
        g.drawImageWithin (find (pictures, t.name), t.x, 70, 50, 58, juce::RectanglePlacement::centred);
    }

    // Microphone handles placed as the speaker view places them.
    struct Mic
    {
        int viewX;
        float position, distance;
        bool active;
    };
    for (auto m : { Mic { 378, 0.35f, 0.5f, true }, Mic { 596, 0.0f, 1.0f, false } })
    {
        // For the first handle: distance 0.5 gives zoom 1.25, a 20 x 94 handle, centre (105, 172)
        // in the view and top-left corner (473, 200); the second, at distance 1.0, gives zoom 1,
        // 16 x 75 and corner (666, 200).
        const auto zoom = 1.0 + (1.0 - m.distance) * 0.5;
        const auto w = (int) (zoom * 16.5), h = (int) (zoom * 75.75);
        const auto cx = (int) (78 * m.position + 78), cy = (int) (125 + zoom * 75.75 * 0.5);
        g.setOpacity (m.active ? 1.0f : (float) 0xaa / 255.0f);
        g.drawImageWithin (find (pictures, "mic_handle.png"), m.viewX + cx - w / 2, 75 + cy - h / 2, w, h, juce::RectanglePlacement::centred);
    }
    // Resets the opacity left by the last handle so that nothing drawn later is dimmed.
    g.setOpacity (1.0f);

    g.setColour (colour (palette::cream));
    g.setFont (Typefaces::font (type.regular, 14.0f));
    g.drawText ("Speaker 1", 20, 390, 200, 30, juce::Justification::centredLeft);
    g.drawText ("Speaker 2", 900, 390, 200, 30, juce::Justification::centredRight);
    g.drawMultiLineText (juce::String ("Developed by Halvorn\nVersion: ") + CabinetProduct::version, 560, 24, 500, juce::Justification::right);
    for (auto box : { juce::Rectangle<float> (20, 420, 260, 30), juce::Rectangle<float> (840, 420, 260, 30), juce::Rectangle<float> (44, 8, 211, 29) })
    {
        g.setColour (colour (palette::darker));
        // Each box is shrunk by one pixel before filling and outlining so the 1-pixel outline
        // stays inside it; the texts below are drawn into the same three rectangles.
        g.fillRoundedRectangle (box.reduced (1.0f), 5.0f);
        g.setColour (colour (palette::cream));
        g.drawRoundedRectangle (box.reduced (1.0f), 5.0f, 1.0f);
    }
    g.setFont (Typefaces::font (type.regular, 15.0f));
    g.drawText ("Tamber 88", 20, 420, 260, 30, juce::Justification::centred);
    g.drawText ("Tamber 88", 840, 420, 260, 30, juce::Justification::centred);
    g.drawText ("No Preset Selected", 44, 8, 211, 29, juce::Justification::centred);
    for (auto [name, x] : { std::pair { "arrow_back_ios.png", 8 }, std::pair { "arrow_forward_ios.png", 263 },
                            std::pair { "save.png", 299 }, std::pair { "delete_outline.png", 335 } })
        g.drawImageWithin (find (pictures, name), x + 20 + 1, 5 + 8 + 1, 26, 27, juce::RectanglePlacement::centred);
    g.drawImageWithin (find (pictures, "resize_icon.png"), 1071, 581, 28, 28, juce::RectanglePlacement::centred);
    return image;
}

juce::Image pedalPreview (const std::vector<Picture>& pictures, const Typefaces& type, bool active, int frame)
{
    constexpr int width = 297, height = 540;
    auto image = makeImage (FileKind::pngRgb, width, height);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.fillAll (colour (palette::dark));
    g.drawImageWithin (find (pictures, active ? "pellam_background_active.png" : "pellam_background_bypass.png"),
                       0, 0, width, height, juce::RectanglePlacement::centred);

    const auto& strip = find (pictures, active ? "gain_active.jpg" : "gain_bypass.jpg");
    // The strip is a 10 x 10 grid of equal frames read row by row: frame 72 is column 72 % 10 = 2
    // of row 72 / 10 = 7, at (2 * fw, 7 * fh).
    const auto fw = strip.getWidth() / 10, fh = strip.getHeight() / 10;
    g.drawImage (strip.getClippedImage ({ (frame % 10) * fw, (frame / 10) * fh, fw, fh }), { 75.0f, 126.0f, 150.0f, 140.0f },
                 juce::RectanglePlacement::centred);
    g.drawImageWithin (find (pictures, active ? "bypass_switch_active.png" : "bypass_switch_bypassed.png"), 115, 370, 65, 70,
                       juce::RectanglePlacement::centred);

    g.setColour (juce::Colours::white);
    g.setFont (Typefaces::font (type.regular, 14.0f));
    g.drawText ("Oversampling", 0, 5, width, 20, juce::Justification::centred);
    g.drawMultiLineText (juce::String ("Developed by Halvorn\nVersion: ") + PedalProduct::version, 0, height - 34, width, juce::Justification::centred);
    g.setColour (colour (palette::darker));
    g.fillRoundedRectangle (119.0f, 31.0f, 58.0f, 18.0f, 5.0f);
    g.setColour (colour (palette::cream));
    g.drawRoundedRectangle (119.0f, 31.0f, 58.0f, 18.0f, 5.0f, 1.0f);
    g.drawText ("x1", 118, 30, 60, 20, juce::Justification::centred);
    return image;
}
} // namespace

std::vector<Picture> drawEditorPreviews (const std::vector<Picture>& pictures, const Typefaces& type)
{
    // The pedal twice: on with the knob near the top of its travel, bypassed at its start.
    constexpr int activeFrame = 72, bypassFrame = 0;
    // Both states sit side by side, 297 + 20 + 297 = 614 pixels wide, with a 20-pixel gap; the
    // Graphics lives in its own block so it is gone before the image is returned.
    auto pedal = makeImage (FileKind::pngRgb, 297 * 2 + 20, 540);
    {
        juce::Graphics g (pedal);
        g.fillAll (colour (palette::darker));
        g.drawImageAt (pedalPreview (pictures, type, true, activeFrame), 0, 0);
        g.drawImageAt (pedalPreview (pictures, type, false, bypassFrame), 297 + 20, 0);
    }
    return {
        { "preview_cabinet.png", FileKind::pngRgb, cabinetPreview (pictures, type) },
        { "preview_pedal.png", FileKind::pngRgb, pedal },
    };
}
} // namespace artwork
